#include "UBrioTypes.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(BrioTypes, ProjectParsesNestedAppSets) {
  const json element = json::parse(R"({
    "name": "Set", "_id": "s1", "isAppSet": true,
    "appSets": [
      {"name": "A", "_id": "a1"},
      {"name": "Inner", "_id": "s2", "isAppSet": true, "appSets": [{"name": "B", "_id": "b1"}]}
    ]})");
  TBrioOlProject p;
  p.ParseFromJson(element);
  EXPECT_EQ(p.Name, QStringLiteral("Set"));
  EXPECT_EQ(p.ID, QStringLiteral("s1"));
  EXPECT_TRUE(p.IsAppSet);
  EXPECT_TRUE(p.Collapse);
  ASSERT_EQ(p.AppSets().size(), 2u);
  EXPECT_EQ(p.AppSets()[0]->ID, QStringLiteral("a1"));
  EXPECT_FALSE(p.AppSets()[0]->IsAppSet);
  ASSERT_EQ(p.AppSets()[1]->AppSets().size(), 1u);
  EXPECT_EQ(p.AppSets()[1]->AppSets()[0]->Name, QStringLiteral("B"));

  // A second parse replaces the children when the element lists them ...
  p.ParseFromJson(json::parse(R"({"name":"Set","_id":"s1","isAppSet":true,"appSets":[{"_id":"c1"}]})"));
  ASSERT_EQ(p.AppSets().size(), 1u);
  EXPECT_EQ(p.AppSets()[0]->ID, QStringLiteral("c1"));
  // ... and keeps them when it does not.
  p.ParseFromJson(json::parse(R"({"name":"Set2","_id":"s1","isAppSet":true})"));
  EXPECT_EQ(p.Name, QStringLiteral("Set2"));
  ASSERT_EQ(p.AppSets().size(), 1u);
  EXPECT_EQ(p.AppSets()[0]->ID, QStringLiteral("c1"));
}

TEST(BrioTypes, ProjectIgnoresAppSetsOfPlainProjectAndWrongKinds) {
  TBrioOlProject p;
  p.ParseFromJson(json::parse(R"({"name":"P","_id":"p1","isAppSet":false,"appSets":[{"_id":"x"}]})"));
  EXPECT_FALSE(p.IsAppSet);
  EXPECT_TRUE(p.AppSets().empty());

  // Members of the wrong kind read as defaults instead of throwing.
  TBrioOlProject q;
  q.ParseFromJson(json::parse(R"({"name":5,"_id":null,"isAppSet":"yes","appSets":[{"_id":"x"}]})"));
  EXPECT_TRUE(q.Name.isEmpty());
  EXPECT_TRUE(q.ID.isEmpty());
  EXPECT_FALSE(q.IsAppSet);
  TBrioOlProject r;
  r.ParseFromJson(json::parse(R"({"name":"S","isAppSet":true,"appSets":{"_id":"x"}})"));
  EXPECT_TRUE(r.IsAppSet);
  EXPECT_TRUE(r.AppSets().empty());
  TBrioOlProject s;
  s.ParseFromJson(json::parse(R"([1,2])"));
  EXPECT_TRUE(s.Name.isEmpty());
}

TEST(BrioTypes, UserInfoKeepsOnlyValidEmail) {
  const QString valid50 = QString(38, QLatin1Char('a')) + QStringLiteral("@example.com");
  ASSERT_EQ(valid50.length(), 50);
  TUserInfo u;
  u.SetEmail(valid50);
  EXPECT_EQ(u.Email(), valid50);
  u.SetEmail(QLatin1Char('a') + valid50);
  EXPECT_TRUE(u.Email().isEmpty());
  u.SetEmail(QStringLiteral("13800000000"));
  EXPECT_TRUE(u.Email().isEmpty());

  u.SetEmail(QStringLiteral("demo@example.com"));
  u.SetPassword(QStringLiteral("secret1"));
  u.SetToken(QStringLiteral("tok"));
  TUserInfo copy;
  copy.Assign(u);
  EXPECT_EQ(copy.Email(), u.Email());
  EXPECT_EQ(copy.Password(), u.Password());
  EXPECT_EQ(copy.Token(), u.Token());

  copy.ClearKeepEmail();
  EXPECT_EQ(copy.Email(), QStringLiteral("demo@example.com"));
  EXPECT_TRUE(copy.Password().isEmpty());
  EXPECT_TRUE(copy.Token().isEmpty());
  u.Clear();
  EXPECT_TRUE(u.Email().isEmpty());
  EXPECT_TRUE(u.Password().isEmpty());
  EXPECT_TRUE(u.Token().isEmpty());
}

TEST(BrioTypes, JsonRenderingLeavesPasswordOut) {
  TUserInfo u;
  u.SetEmail(QStringLiteral("demo@example.com"));
  u.SetPassword(QStringLiteral("secret1"));
  EXPECT_FALSE(u.AsJSON().contains(QStringLiteral("secret1")));
  TBrioUserInfo b;
  b.ID = 7;
  b.DefaultBrioTeamID = QStringLiteral("t1");
  EXPECT_EQ(b.AsJSONObject()["ID"], 7);
}
