#include "Tessel.Exceptions.h"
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

TEST(BrioTypes, EnvelopeReader) {
  struct TCase {
    const char *Reply;
    bool IsEnvelope;
    bool Succeeded;
    const char *Message;
  };
  const TCase cases[] = {
      {R"({"code":0,"message":"ok","payload":{"a":1}})", true, true, "ok"},
      {R"({"code":-0,"message":""})", true, true, ""},
      {R"({"code":"0"})", true, false, ""},
      {R"({"code":0.0})", true, false, ""},
      {R"({"code":null,"message":"m"})", true, false, "m"},
      {R"({"code":[0]})", true, false, ""},
      {R"({"code":18446744073709551615,"message":"big"})", true, false, "big"},
      {R"({"message":{"text":"x"}})", true, false, ""},
      {R"([{"code":0}])", false, false, ""},
      {R"("code")", false, false, ""},
      {"{\"code\":0", false, false, ""},
      {"", false, false, ""},
  };
  for (const TCase &c : cases) {
    const auto envelope = ReadBrioEnvelope(QString::fromUtf8(c.Reply));
    ASSERT_EQ(envelope.has_value(), c.IsEnvelope) << c.Reply;
    if (!envelope)
      continue;
    EXPECT_EQ(envelope->Succeeded(), c.Succeeded) << c.Reply;
    EXPECT_EQ(envelope->Message, QString::fromUtf8(c.Message)) << c.Reply;
    EXPECT_EQ(envelope->FailureText(QStringLiteral("fallback")),
              c.Message[0] ? QString::fromUtf8(c.Message) : QStringLiteral("fallback"))
        << c.Reply;
  }
  const auto withPayload = ReadBrioEnvelope(QStringLiteral(R"({"code":1,"payload":{"pageURL":"u"}})"));
  ASSERT_TRUE(withPayload);
  EXPECT_TRUE(withPayload->HasCode(1));
  EXPECT_EQ(JsonRead::Text(withPayload->Payload, "pageURL"), QStringLiteral("u"));
}

TEST(BrioTypes, ProjectNestingIsBounded) {
  json element = {{"_id", "leaf"}};
  for (int i = 0; i < TBrioOlProject::MaxAppSetDepth; ++i)
    element = {{"_id", "set"}, {"isAppSet", true}, {"appSets", json::array({element})}};
  TBrioOlProject atBound;
  atBound.ParseFromJson(element);
  const TBrioOlProject *p = &atBound;
  for (int i = 0; i < TBrioOlProject::MaxAppSetDepth; ++i) {
    ASSERT_EQ(p->AppSets().size(), 1u);
    p = p->AppSets()[0].get();
  }
  EXPECT_EQ(p->ID, QStringLiteral("leaf"));
  element = {{"_id", "set"}, {"isAppSet", true}, {"appSets", json::array({element})}};
  TBrioOlProject deeper;
  EXPECT_THROW(deeper.ParseFromJson(element), ETesselError);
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
