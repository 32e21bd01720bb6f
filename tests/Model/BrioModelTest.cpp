// The service model against the in-process stand-in service.
#include "Model.Brio.h"

#include "DevServer.h"
#include "DevSignature.h"

#include "BrioConfig.h"
#include "Tessel.HttpUtils.h"
#include "TestLanguage.h"
#include "TestSupport.h"
#include "UAppOptions.h"
#include "ULanguageManager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <thread>

using BrioDev::TFault;
using BrioDev::TFaultKind;
namespace Demo = BrioDev::Demo;

// GoogleTest looks for PrintTo through argument-dependent lookup, so it has to sit in the global
// namespace beside QString; inside the anonymous namespace below it would not be found. The quotes
// make an empty string or a trailing space visible when a comparison fails.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace {
// Decodes the literal as UTF-8, so a name such as "Café & Co" reaches the model with the right
// characters.
QString Q(const char *AText) { return QString::fromUtf8(AText); }

// A zip archive with one entry, built in memory.
QByteArray MakeZip(const char *AName, const QByteArray &AContent) {
  zip_error_t err;
  zip_error_init(&err);
  // A buffer source that starts with no data takes the role of the output file: libzip writes the
  // finished archive into it.
  zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t *z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  // The last argument of zip_source_buffer is 0, so libzip does not take ownership of the bytes.
  // They are read when the archive is closed, which means AContent has to stay alive and unchanged
  // until zip_close returns.
  zip_file_add(z, AName, zip_source_buffer(z, AContent.constData(), zip_uint64_t(AContent.size()), 0), 0);
  // zip_close gives up the archive's reference to the source. This extra reference keeps the
  // written buffer alive so that it can be read back, and the zip_source_free further down
  // releases it.
  zip_source_keep(src);
  zip_close(z);
  zip_source_open(src);
  // Seeking to the end and asking for the position gives the archive's size, which the result
  // needs before anything can be read into it. The source must then go back to the start, or the
  // read would return nothing.
  zip_source_seek(src, 0, SEEK_END);
  QByteArray out(qsizetype(zip_source_tell(src)), '\0');
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), zip_uint64_t(out.size()));
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

// What an operation reported.
struct TOutcome {
  // The counters are atomic because Wait polls them while a callback may be adding to them from
  // another thread. They also make the struct impossible to copy, so it is passed by reference
  // throughout.
  std::atomic<int> Successes{0};
  std::atomic<int> Failures{0};
  QString FailText;
  // Tells a failure reported with an empty text from one reported through the callback that takes
  // no text; FailText alone is empty in both cases.
  bool FailHadText = false;
  int Total() const { return Successes + Failures; }
  // The returned callback holds a pointer to this object, so the outcome has to outlive the
  // request it was given to.
  TTextProc FailWithText() {
    return [this](const QString &AText) {
      // The text is stored before the counter goes up. A test that waits for the count can
      // therefore read FailText as soon as the wait ends.
      FailText = AText;
      FailHadText = true;
      ++Failures;
    };
  }
  TNoArgProc FailWithoutText() {
    return [this] { ++Failures; };
  }
};

// Gives every test its own service and its own model pointed at that service, so tokens, lists and
// injected faults do not pass from one test to the next.
class BrioModelTest : public ::testing::Test {
protected:
  // The texts are loaded once for the suite. The tests compare failure messages with their English
  // wording, such as "Login failed", so this has to happen before any of them runs.
  static void SetUpTestSuite() {
    TestSupport::LoadEnglishTexts();
  }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void SetUp() override {
    BrioDev::TDevServerOptions o;
    o.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    // The remembered ids live in the application options, outside the model. An id left by an
    // earlier test would steer which team or project the next load selects, so both are cleared
    // before the model is made.
    AppOptions()->Team()->TeamID.clear();
    AppOptions()->Project()->ProjectID.clear();
    FModel = std::make_unique<TBrioModel>();
    // The stand-in serves the private-deployment form of the addresses too,
    // which lets the model reach it on its ephemeral port.
    FModel->SetPrivateDeploymentApi(Web());
  }

  void TearDown() override {
    // The model goes first, which cancels requests still running, and only then does the service
    // stop. A test that has already destroyed the model is no problem, since resetting an empty
    // pointer does nothing.
    FModel.reset();
    FServer->Stop();
  }

  QString Web() const { return QString::fromStdString(FServer->WebAddress()); }

  // Counts successes and failures together, so a test expecting a success does not sit out the
  // whole timeout when the operation fails. The caller has to check afterwards which of the two it
  // was. Returns false if too few callbacks arrive in time.
  bool Wait(const TOutcome &AOutcome, int ACount = 1) {
    return TestSupport::WaitUntil([&] { return AOutcome.Total() >= ACount; });
  }

  // Leaves the model with a token issued by the service, which the tests of protected operations
  // start from. The ASSERT macros return from this helper only: after a failed sign-in the calling
  // test is marked as failed but keeps running.
  void SignInDemo() {
    TOutcome o;
    FModel->SignIn(
        Q(Demo::Email), Q(Demo::Password()), [&](std::unique_ptr<TBrioUserInfo>) { ++o.Successes; }, o.FailWithText());
    ASSERT_TRUE(Wait(o));
    ASSERT_EQ(o.Successes, 1) << o.FailText.toStdString();
  }

  // Arranges one abnormal reply for a request whose path matches APath; the request after it is
  // served normally again. AValue and AMessage depend on the kind: Status takes an HTTP status in
  // AValue, Code takes an envelope code and its message, and Body takes the whole reply text in
  // AMessage. For example, Code with 5 and "team service down" produces a refusal carrying that
  // message.
  void Fault(TFaultKind AKind, const char *APath, int AValue = 0, const char *AMessage = "refused") {
    FServer->AddFault(TFault{AKind, APath, AValue, AMessage, 1});
  }

  // With no request recorded, this marks the test as failed and returns an empty request, so the
  // caller's comparisons fail in turn instead of reading an empty optional.
  BrioDev::TCapturedRequest Last() {
    auto r = FServer->LastRequest();
    EXPECT_TRUE(r.has_value());
    return r ? *r : BrioDev::TCapturedRequest();
  }

  // Requires the nonce and the signature to be the last two parameters, in that order, and then
  // has the service's own check confirm that the signature fits the pairs. The patterns test only
  // the shape: ten letters or digits, and 32 upper-case hex digits.
  static void ExpectSigned(const BrioDev::TPairs &APairs) {
    const QRegularExpression nonce(QStringLiteral("^[A-Za-z0-9]{10}$"));
    const QRegularExpression sign(QStringLiteral("^[0-9A-F]{32}$"));
    // Must stop the check here, because size() is unsigned: with fewer than two pairs, size() - 2
    // would wrap around to a huge index.
    ASSERT_GE(APairs.size(), 2u);
    EXPECT_EQ(APairs[APairs.size() - 2].first, "nonceStr");
    EXPECT_TRUE(nonce.match(QString::fromStdString(APairs[APairs.size() - 2].second)).hasMatch());
    EXPECT_EQ(APairs.back().first, "sign");
    EXPECT_TRUE(sign.match(QString::fromStdString(APairs.back().second)).hasMatch());
    EXPECT_EQ(BrioDev::CheckSignature(APairs), BrioDev::TSignCheck::Ok);
  }

  // Declared before the model so that it is destroyed after it; members are destroyed in reverse
  // order of declaration.
  std::unique_ptr<BrioDev::TDevServer> FServer;
  std::unique_ptr<TBrioModel> FModel;
};
} // namespace

// Needs no service, since it only compares the addresses the model composes. The locale passed to
// the constructor chooses the public deployment, and a private address then overrides that choice.
TEST(BrioModelAddresses, PublicDeploymentsAndPrivateAddress) {
  TBrioModel english(TOrcaLanguageLocale::oslEnglish);
  EXPECT_EQ(english.Token(), Q(BrioConfig::DefaultToken));
  EXPECT_EQ(english.Token().size(), 48);
  EXPECT_EQ(english.WebSite(), Q(BrioConfig::ServiceWeb));
  EXPECT_EQ(english.Homepage(), Q(BrioConfig::ServiceWeb) + Q("/?home=1"));
  EXPECT_EQ(english.ApiBase(), Q(BrioConfig::ServiceApi) + Q("/v1/"));
  EXPECT_EQ(english.FeedbackError(), english.ApiBase() + Q("plugin/addLog"));
  EXPECT_EQ(english.SupportURL(), Q(BrioConfig::ServiceWeb) + Q("/support"));
  EXPECT_EQ(english.SupportEmail(), Q(BrioConfig::SupportEmail));
  EXPECT_EQ(english.RegisterURL(),
            Q(BrioConfig::ServiceAccount) + Q("/signup?next=") + Q(BrioConfig::ServiceWeb) + Q("/app"));
  EXPECT_EQ(english.ForgotPasswordURL(),
            Q(BrioConfig::ServiceAccount) + Q("/forgotpassword?next=") + Q(BrioConfig::ServiceWeb) + Q("/app"));
  // The tutorial page depends on the deployment: page 323 for the English model and page 234 for
  // the Chinese one. The "hmsr" parameter is likewise expected only in the Chinese sign-up
  // address.
  EXPECT_TRUE(english.TutorialURL().endsWith(Q("/p/323")));
  EXPECT_FALSE(english.RegisterURL().contains(Q("hmsr")));
  EXPECT_TRUE(english.CurrentProject() != nullptr);
  EXPECT_TRUE(english.CurrentProject()->ID.isEmpty());

  TBrioModel chinese(TOrcaLanguageLocale::oslChinese);
  EXPECT_EQ(chinese.WebSite(), Q(BrioConfig::ServiceCnWeb));
  EXPECT_EQ(chinese.ApiBase(), Q(BrioConfig::ServiceCnApi) + Q("/v1/"));
  EXPECT_TRUE(chinese.TutorialURL().endsWith(Q("/p/234")));
  EXPECT_TRUE(chinese.RegisterURL().endsWith(Q("/app?hmsr=brio-axure")));
  EXPECT_EQ(chinese.SupportEmail(), Q(BrioConfig::SupportEmailCn));

  // One private address replaces the web, API and account addresses together. It also overrides
  // the locale for the rest: this model was built for English, yet it now gives the Chinese
  // support address and tutorial page 234.
  english.SetPrivateDeploymentApi(Q("https://brio.intra/"));
  EXPECT_EQ(AppOptions()->BrioData()->PrivateAddress(), Q("https://brio.intra/"));
  EXPECT_EQ(english.ApiBase(), Q("https://brio.intra//apiforapp/v1/"));
  EXPECT_EQ(english.WebSite(), Q("https://brio.intra/"));
  EXPECT_EQ(english.Homepage(), Q("https://brio.intra/"));
  EXPECT_EQ(english.RegisterURL(), Q("https://brio.intra//signup?/next=/app"));
  EXPECT_EQ(english.ForgotPasswordURL(), Q("https://brio.intra//forgotpassword?/next=/app"));
  EXPECT_EQ(english.TutorialURL(), Q("https://brio.intra//help/p/234"));
  EXPECT_EQ(english.SupportEmail(), Q(BrioConfig::SupportEmailCn));
  // An empty address returns the model to the deployment of its locale, so page 323 is back.
  english.SetPrivateDeploymentApi(QString());
  EXPECT_EQ(english.ApiBase(), Q(BrioConfig::ServiceApi) + Q("/v1/"));
  EXPECT_TRUE(english.TutorialURL().endsWith(Q("/p/323")));
}

// Takes sign-in through its three endings: accepted, refused by the service, and failed in
// transport. Each ending has its own source for what the caller is told.
TEST_F(BrioModelTest, SignIn) {
  std::unique_ptr<TBrioUserInfo> user;
  TOutcome o;
  FModel->SignIn(
      Q(Demo::Email), Q(Demo::Password()),
      [&](std::unique_ptr<TBrioUserInfo> AUser) {
        // The user arrives as a unique_ptr and has to be moved out to survive the callback.
        // Counting comes after the move, so the test never sees the success before the user is in
        // place.
        user = std::move(AUser);
        ++o.Successes;
      },
      o.FailWithText());
  ASSERT_TRUE(Wait(o));
  ASSERT_EQ(o.Successes, 1);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->ID, Demo::UserID);
  EXPECT_EQ(user->DefaultBrioTeamID, Q(Demo::TeamID));
  EXPECT_EQ(user->Token.size(), 48);
  // A successful sign-in also replaces the model's own token, and later requests send that one.
  EXPECT_EQ(FModel->Token(), user->Token);

  // Neither token nor signature; the form is URL-encoded.
  const auto seen = Last();
  EXPECT_EQ(seen.Method, "POST");
  EXPECT_EQ(seen.Path, "/apiforapp/v1/user/signin");
  EXPECT_FALSE(seen.HasHeader("Authorization"));
  EXPECT_EQ(seen.Header("X-ORCALINE-APP"), "brio-for-axure|1.0.0.6|windows");
  // The "@" of the address has to appear as %40. The password is compared as it is, so the demo
  // password may contain only characters that form encoding leaves unchanged.
  EXPECT_EQ(seen.Body, std::string("email=demo%40example.com&password=") + Demo::Password());
  EXPECT_FALSE(seen.HasForm("nonceStr"));
  EXPECT_FALSE(seen.HasForm("sign"));
  EXPECT_TRUE(seen.RawQuery.empty());

  // Refused: the service's message; the token stays.
  const QString token = FModel->Token();
  TOutcome refused;
  FModel->SignIn(
      Q(Demo::Email), Q("wrong-password"), [&](std::unique_ptr<TBrioUserInfo>) { ++refused.Successes; },
      refused.FailWithText());
  ASSERT_TRUE(Wait(refused));
  EXPECT_EQ(refused.Failures, 1);
  EXPECT_EQ(refused.FailText, Q("wrong account or password"));
  EXPECT_EQ(FModel->Token(), token);

  // Transport failure: the language's text.
  Fault(TFaultKind::Status, "signin", 500);
  TOutcome failed;
  FModel->SignIn(
      Q(Demo::Email), Q(Demo::Password()), [&](std::unique_ptr<TBrioUserInfo>) { ++failed.Successes; },
      failed.FailWithText());
  ASSERT_TRUE(Wait(failed));
  EXPECT_EQ(failed.Failures, 1);
  // The injected fault carries the default message "refused", but an HTTP status of 500 is not an
  // envelope the model takes a message from. The caller gets the operation's own text.
  EXPECT_EQ(failed.FailText, Q("Login failed"));
}

TEST_F(BrioModelTest, TeamsAndTheirSelection) {
  // Before any sign-in the default token is sent and refused.
  TOutcome anonymous;
  FModel->LoadTeams([&](const std::vector<TTeam> &) { ++anonymous.Successes; }, anonymous.FailWithText());
  ASSERT_TRUE(Wait(anonymous));
  EXPECT_EQ(anonymous.Failures, 1);
  EXPECT_EQ(Last().Header("Authorization"), std::string("Bearer ") + BrioConfig::DefaultToken);
  EXPECT_TRUE(FModel->TeamList().empty());

  SignInDemo();
  // Returns 1 for a successful load and 0 for a failed one, and comes back only after the reply
  // has been handled, so the list and the selection can be checked right away.
  auto load = [&] {
    TOutcome o;
    FModel->LoadTeams(
        [&](const std::vector<TTeam> &ATeams) {
          // Comparing addresses proves that the callback receives the model's own list and not a
          // copy. Code that keeps the reference will see later loads change it.
          EXPECT_EQ(&ATeams, &FModel->TeamList());
          ++o.Successes;
        },
        o.FailWithText());
    EXPECT_TRUE(Wait(o));
    return o.Successes.load();
  };
  ASSERT_EQ(load(), 1);
  const auto seen = Last();
  EXPECT_EQ(seen.Method, "GET");
  EXPECT_EQ(seen.Path, "/apiforapp/v1/team");
  EXPECT_EQ(seen.Header("Authorization"), "Bearer " + FModel->Token().toStdString());
  // rfind with position 0 is a "starts with" test, so a charset after the media type is accepted.
  EXPECT_EQ(seen.Header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  ExpectSigned(seen.QueryParams);
  ASSERT_EQ(FModel->TeamList().size(), 2u);
  EXPECT_EQ(FModel->TeamList()[1], (TTeam{Q(Demo::StudioTeamName), Q(Demo::StudioTeamID)}));
  EXPECT_EQ(FModel->CurrentTeam().ID, Q(Demo::TeamID));

  // Storing the id is only half of it: the load that follows looks it up in the reply and moves
  // the selection.
  AppOptions()->Team()->TeamID = Q(Demo::StudioTeamID);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentTeam().ID, Q(Demo::StudioTeamID));
  // The last team with the remembered id wins.
  FServer->AddFault({TFaultKind::Body, "team", 0,
                     R"({"code":0,"message":"","payload":[{"id":"a","name":"A1"},{"id":"b"},{"id":"a","name":"A2"}]})",
                     1});
  // The reply lists the ids a, b, a. Both the first and the third entry match, and the name "A2"
  // shows that the third was taken. The entry without a name does not make the load fail.
  AppOptions()->Team()->TeamID = Q("a");
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentTeam().Name, Q("A2"));

  // An empty list is a success, not a failure. The selection becomes a default-made team even
  // though the id "a" is still remembered, so no team from the previous list lingers.
  Fault(TFaultKind::Body, "team", 0, R"({"code":0,"message":"","payload":[]})");
  ASSERT_EQ(load(), 1);
  EXPECT_TRUE(FModel->TeamList().empty());
  EXPECT_EQ(FModel->CurrentTeam(), TTeam());

  // A refusal empties the list and reports the message; a transport failure
  // leaves everything as it was.
  ASSERT_EQ(load(), 1);
  // The list was refilled just before, so finding it empty below is the work of the refusal and
  // not a leftover from the empty reply.
  Fault(TFaultKind::Code, "team", 5, "team service down");
  TOutcome refused;
  FModel->LoadTeams([&](const std::vector<TTeam> &) { ++refused.Successes; }, refused.FailWithText());
  ASSERT_TRUE(Wait(refused));
  EXPECT_EQ(refused.FailText, Q("team service down"));
  EXPECT_TRUE(FModel->TeamList().empty());
  ASSERT_EQ(load(), 1);
  // A dropped connection says nothing about the teams, so the two already loaded have to survive
  // it.
  Fault(TFaultKind::Drop, "team");
  TOutcome dropped;
  FModel->LoadTeams([&](const std::vector<TTeam> &) { ++dropped.Successes; }, dropped.FailWithText());
  ASSERT_TRUE(Wait(dropped));
  EXPECT_EQ(dropped.FailText, Q("Failed to fetch team data."));
  EXPECT_EQ(FModel->TeamList().size(), 2u);
}

TEST_F(BrioModelTest, ProjectsExampleRequestAndSelection) {
  SignInDemo();
  // Same contract as the helper in the team test: 1 or 0, returned once the list and the selection
  // are settled.
  auto load = [&](const char *ATeam = Demo::TeamID) {
    TOutcome o;
    FModel->LoadProjects(
        Q(ATeam), [&](const TBrioOlProject::TList &) { ++o.Successes; }, o.FailWithText());
    EXPECT_TRUE(Wait(o));
    return o.Successes.load();
  };
  ASSERT_EQ(load(), 1);
  const auto seen = Last();
  EXPECT_EQ(seen.Method, "GET");
  EXPECT_EQ(seen.Path, std::string("/apiforapp/v1/app/all/") + Demo::TeamID);
  const QRegularExpression query(
      QStringLiteral("^source=axure&needAppSet=true&nonceStr=[A-Za-z0-9]{10}&sign=[0-9A-F]{32}$"));
  // Checks the order in which the parameters travel: source, needAppSet, nonceStr, sign.
  EXPECT_TRUE(query.match(QString::fromStdString(seen.RawQuery)).hasMatch()) << seen.RawQuery;
  // The signed text differs from the query as sent: the keys are sorted and the signature itself
  // is left out. Here "source" is first in the query but last in the signed text.
  EXPECT_EQ(BrioDev::SignedText(seen.QueryParams),
            "needAppSet=true&nonceStr=" + seen.Query("nonceStr") + "&source=axure");
  ExpectSigned(seen.QueryParams);

  ASSERT_EQ(FModel->ProjectList().size(), 2u);
  EXPECT_TRUE(FModel->ProjectList()[1]->IsAppSet);
  EXPECT_EQ(FModel->ProjectList()[1]->AppSets().size(), 2u);
  EXPECT_EQ(FModel->CurrentProject()->ID, Q(Demo::ProjectID));

  // A remembered member of an app set is chosen; an app set itself never is.
  AppOptions()->Project()->ProjectID = Q(Demo::SetMember2ID);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentProject()->ID, Q(Demo::SetMember2ID));
  // The selection points at the member object inside the list, not at a copy. This is why a load
  // that frees the list must also replace the selection.
  EXPECT_EQ(FModel->CurrentProject(), FModel->ProjectList()[1]->AppSets()[1].get());
  // The remembered id now names the set itself. It is in the list but is not a candidate, so the
  // choice falls back to the ordinary project.
  AppOptions()->Project()->ProjectID = Q(Demo::AppSetID);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentProject()->ID, Q(Demo::ProjectID));

  // A reply whose only project is an app set selects its first member.
  AppOptions()->Project()->ProjectID.clear();
  const char *onlySet = R"({"code":0,"message":"","payload":[{"_id":"s","name":"Set","isAppSet":true,
      "appSets":[{"_id":"m1","name":"One"},{"_id":"m2","name":"Two"}]}]})";
  Fault(TFaultKind::Body, "app/all", 0, onlySet);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentProject()->ID, Q("m1"));
  // With "m2" remembered the second member has to win, which shows that the remembered id is
  // looked up among the members before the first one is taken as a default. The reply is injected
  // again because each fault serves a single request.
  AppOptions()->Project()->ProjectID = Q("m2");
  Fault(TFaultKind::Body, "app/all", 0, onlySet);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(FModel->CurrentProject()->ID, Q("m2"));

  // No candidates at all, a payload of the wrong kind: an empty project outside the list.
  Fault(TFaultKind::Body, "app/all", 0, R"({"code":0,"message":"","payload":[{"_id":"e","isAppSet":true}]})");
  ASSERT_EQ(load(), 1);
  // The set without members stays in the list; it just offers nothing to select.
  EXPECT_EQ(FModel->ProjectList().size(), 1u);
  EXPECT_TRUE(FModel->CurrentProject()->ID.isEmpty());
  // Here the payload is an object where an array belongs. The code is 0, so the load still counts
  // as a success and yields no projects.
  Fault(TFaultKind::Body, "app/all", 0, R"({"code":0,"message":"","payload":{"_id":"x"}})");
  ASSERT_EQ(load(), 1);
  EXPECT_TRUE(FModel->ProjectList().empty());
  EXPECT_TRUE(FModel->CurrentProject()->ID.isEmpty());

  // Refused: the list is emptied and the selection is a fresh empty project
  // (never one of the freed ones).
  ASSERT_EQ(load(), 1);
  // Makes sure something is selected beforehand; otherwise the empty selection after the refusal
  // would prove nothing.
  ASSERT_FALSE(FModel->CurrentProject()->ID.isEmpty());
  TOutcome refused;
  FModel->LoadProjects(
      Q(Demo::OtherTeamID), [&](const TBrioOlProject::TList &) { ++refused.Successes; }, refused.FailWithText());
  ASSERT_TRUE(Wait(refused));
  EXPECT_EQ(refused.Failures, 1);
  EXPECT_TRUE(refused.FailText.startsWith(Q("no team with the id")));
  EXPECT_TRUE(FModel->ProjectList().empty());
  EXPECT_TRUE(FModel->CurrentProject()->ID.isEmpty());
  EXPECT_TRUE(FModel->CurrentProject()->Name.isEmpty());

  ASSERT_EQ(load(), 1);
  Fault(TFaultKind::Status, "app/all", 502);
  TOutcome failed;
  FModel->LoadProjects(
      Q(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++failed.Successes; }, failed.FailWithText());
  ASSERT_TRUE(Wait(failed));
  EXPECT_EQ(failed.FailText, Q("Failed to fetch project data."));
  // Unlike the refusal above, a 502 leaves the loaded projects in place.
  EXPECT_EQ(FModel->ProjectList().size(), 2u);
}

// A reply nesting app sets far deeper than any real one (it once overflowed
// the stack) is an unreadable reply: a failure, no projects kept.
TEST_F(BrioModelTest, DeeplyNestedAppSetsAreAnUnreadableReply) {
  SignInDemo();
  // Wraps one leaf in the given number of app sets. With ALevels of 2 the payload is a set holding
  // a set holding the leaf: two openings, the leaf, then two "]}" closings. The last "]}" closes
  // the payload array and the envelope.
  const auto nested = [](int ALevels) {
    std::string body = R"({"code":0,"message":"","payload":[)";
    for (int i = 0; i < ALevels; ++i)
      body += R"({"_id":"s","isAppSet":true,"appSets":[)";
    body += R"({"_id":"leaf"})";
    for (int i = 0; i < ALevels; ++i)
      body += "]}";
    return body + "]}";
  };
  // The first depth is far past the bound, the second exceeds it by one. Together with the read at
  // exactly MaxAppSetDepth below, this pins the limit from both sides.
  for (int levels : {50000, TBrioOlProject::MaxAppSetDepth + 1}) {
    const std::string body = nested(levels);
    Fault(TFaultKind::Body, "app/all", 0, body.c_str());
    TOutcome o;
    FModel->LoadProjects(Q(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++o.Successes; }, o.FailWithText());
    ASSERT_TRUE(Wait(o)) << levels;
    EXPECT_EQ(o.Failures, 1) << levels;
    EXPECT_EQ(o.FailText, Q("Failed to fetch project data.")) << levels;
    EXPECT_TRUE(FModel->ProjectList().empty());
    EXPECT_TRUE(FModel->CurrentProject()->ID.isEmpty());
  }
  // At the bound the reply is read in full.
  const std::string body = nested(TBrioOlProject::MaxAppSetDepth);
  Fault(TFaultKind::Body, "app/all", 0, body.c_str());
  TOutcome o;
  FModel->LoadProjects(Q(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++o.Successes; }, o.FailWithText());
  ASSERT_TRUE(Wait(o));
  EXPECT_EQ(o.Successes, 1);
  ASSERT_EQ(FModel->ProjectList().size(), 1u);
  // Walks down one set per step, expecting a single member each time. After MaxAppSetDepth steps
  // the pointer must stand on the leaf, so no level was cut off or skipped. The pointer belongs to
  // the model's list and is good only while that list is kept.
  const TBrioOlProject *p = FModel->ProjectList()[0].get();
  for (int i = 0; i < TBrioOlProject::MaxAppSetDepth; ++i) {
    ASSERT_EQ(p->AppSets().size(), 1u) << i;
    p = p->AppSets()[0].get();
  }
  EXPECT_EQ(p->ID, Q("leaf"));
}

// Follows a creation from the form that is sent to the new id, then checks the refused and the
// dropped request. The model reports the id but leaves its lists alone; a caller that wants to see
// the project there has to load again.
TEST_F(BrioModelTest, CreateProject) {
  SignInDemo();
  QString id;
  TOutcome o;
  FModel->CreateProject(
      Q("Café & Co"), Q("web"), Q(Demo::TeamID), false,
      [&](const QString &AID) {
        id = AID;
        ++o.Successes;
      },
      o.FailWithText());
  ASSERT_TRUE(Wait(o));
  ASSERT_EQ(o.Successes, 1) << o.FailText.toStdString();
  EXPECT_EQ(id.size(), 24);
  const auto seen = Last();
  EXPECT_EQ(seen.Method, "PUT");
  EXPECT_EQ(seen.Path, "/apiforapp/v1/app/");
  // Shows the form encoding at work: "é" is the two UTF-8 bytes %C3%A9, each space becomes "+",
  // and "&" becomes %26. Left as it is, the "&" would end the name field early.
  EXPECT_EQ(seen.Body,
            "name=Caf%C3%A9+%26+Co&appType=web&teamID=" + std::string(Demo::TeamID) + "&source=axure&isPublic=false");
  // Only the query (the nonce) is signed.
  ASSERT_EQ(seen.QueryParams.size(), 2u);
  ExpectSigned(seen.QueryParams);
  EXPECT_FALSE(seen.HasForm("sign"));
  // The lists are not changed by a creation.
  EXPECT_TRUE(FModel->ProjectList().empty());

  TOutcome refused;
  FModel->CreateProject(
      Q(" "), Q("web"), Q(Demo::TeamID), true, [&](const QString &) { ++refused.Successes; }, refused.FailWithText());
  ASSERT_TRUE(Wait(refused));
  EXPECT_EQ(refused.FailText, Q("the project needs a name"));
  Fault(TFaultKind::Drop, "app/");
  TOutcome failed;
  FModel->CreateProject(
      Q("X"), Q("web"), Q(Demo::TeamID), true, [&](const QString &) { ++failed.Successes; }, failed.FailWithText());
  ASSERT_TRUE(Wait(failed));
  EXPECT_EQ(failed.FailText, Q("Failed to create a new project"));
}

// These two operations differ from the others: they block, and they report on the thread that
// called them. The test runs them on a worker thread to show that they need neither the interface
// thread nor an event loop of their own.
TEST_F(BrioModelTest, ChangeCheckAndUploadRunOnTheCallersThread) {
  SignInDemo();
  const QString archive = TestSupport::MakeTempDir() + QStringLiteral("/brio_axure_pack_test_.zip");
  const QByteArray zip = MakeZip("start.html", "<html>hi</html>");
  TestSupport::WriteAll(archive, zip);

  // Plain counters are enough here: only the worker writes them, and the test reads them after
  // join.
  struct TRun {
    bool ShouldUpdate = false;
    QString Reply, FailText;
    int Successes = 0, Failures = 0;
    std::vector<int> Progress;
    // Starts as true and is combined with each comparison, so one callback on a foreign thread
    // turns it false for good.
    bool OnCaller = true;
  } run;
  const QString project = Q(Demo::ProjectID);
  std::thread worker([&] {
    QThread *self = QThread::currentThread();
    auto here = [&] { run.OnCaller = run.OnCaller && QThread::currentThread() == self; };
    FModel->CheckShouldUpdate(
        project, Q("HASH1"),
        [&](bool AValue) {
          here();
          run.ShouldUpdate = AValue;
          ++run.Successes;
        },
        [&](const QString &) { ++run.Failures; });
    FModel->UploadProject(
        project, archive, Q("HASH1"),
        [&](const QString &AReply) {
          here();
          run.Reply = AReply;
          ++run.Successes;
        },
        [&](int APercent) {
          here();
          run.Progress.push_back(APercent);
        },
        [&] { ++run.Failures; });
    // Repeats the check with the hash that was just uploaded, so the answer must be "no update".
    // It overwrites the first answer, which means the expectation on ShouldUpdate below judges
    // this second check.
    FModel->CheckShouldUpdate(
        project, Q("HASH1"),
        [&](bool AValue) {
          run.ShouldUpdate = AValue;
          ++run.Successes;
        },
        [&](const QString &) { ++run.Failures; });
  });
  worker.join(); // synchronous: everything has been reported when the calls return
  // One success each for the first check, the upload and the second check.
  EXPECT_EQ(run.Successes, 3);
  EXPECT_EQ(run.Failures, 0);
  EXPECT_TRUE(run.OnCaller);
  EXPECT_FALSE(run.ShouldUpdate);
  EXPECT_EQ(nlohmann::json::parse(run.Reply.toStdString())["code"], 0);
  // Progress has to be reported at least once, since back() needs an element; the last report must
  // be 100.
  ASSERT_FALSE(run.Progress.empty());
  EXPECT_EQ(run.Progress.back(), 100);
  EXPECT_EQ(FServer->LastClientHash(Demo::ProjectID), "HASH1");

  const auto requests = FServer->Requests();
  // The worker's requests were check, upload, check, so the upload is the last but one and the
  // repeated check is the last.
  const auto &upload = requests[requests.size() - 2];
  EXPECT_EQ(upload.Method, "POST");
  EXPECT_EQ(upload.Path, std::string("/apiforapp/v1/app/") + Demo::ProjectID + "/importFromAxureHTML");
  EXPECT_EQ(upload.Header("Authorization"), "Bearer " + FModel->Token().toStdString());
  ASSERT_EQ(upload.Files.size(), 1u);
  EXPECT_EQ(upload.Files[0].Field, "file");
  EXPECT_EQ(upload.Files[0].Content, zip.toStdString());
  EXPECT_EQ(upload.Form("clientHash"), "HASH1");
  // The upload carries the token but no signature, neither in the form nor in the query. The check
  // next to it is signed.
  EXPECT_FALSE(upload.HasForm("sign"));
  EXPECT_FALSE(upload.HasQuery("sign"));
  const auto &check = requests.back();
  EXPECT_EQ(check.Path, std::string("/apiforapp/v1/app/") + Demo::ProjectID + "/shouldUpdate");
  EXPECT_EQ(check.Query("clientHash"), "HASH1");
  EXPECT_EQ(check.Query("source"), "axure");
  ExpectSigned(check.QueryParams);

  // Refusals and transport failures.
  TOutcome refusedCheck;
  // No wait is needed here: the call returns only after its callback has run, so the counters are
  // already final.
  FModel->CheckShouldUpdate(
      Q("ffffffffffffffffffffffff"), Q("H"), [&](bool) { ++refusedCheck.Successes; }, refusedCheck.FailWithText());
  EXPECT_EQ(refusedCheck.Failures, 1);
  EXPECT_TRUE(refusedCheck.FailText.startsWith(Q("no project with the id")));
  Fault(TFaultKind::Status, "shouldUpdate", 500);
  TOutcome failedCheck;
  FModel->CheckShouldUpdate(
      project, Q("H"), [&](bool) { ++failedCheck.Successes; }, failedCheck.FailWithText());
  EXPECT_EQ(failedCheck.FailText, Q("Failed to check for updates"));
  // A refused upload is still a delivered reply: the caller reads the envelope.
  QString refusedReply;
  // Passing nullptr for the progress callback is allowed; the upload then runs without reports.
  FModel->UploadProject(
      Q(Demo::AppSetID), archive, Q("H"), [&](const QString &AReply) { refusedReply = AReply; }, nullptr,
      [] { ADD_FAILURE() << "transport failure"; });
  EXPECT_EQ(nlohmann::json::parse(refusedReply.toStdString())["code"], 400);
  Fault(TFaultKind::Status, "importFromAxureHTML", 500);
  TOutcome failedUpload;
  FModel->UploadProject(
      project, archive, Q("H"), [&](const QString &) { ++failedUpload.Successes; }, nullptr,
      failedUpload.FailWithoutText());
  EXPECT_EQ(failedUpload.Failures, 1);
  EXPECT_EQ(failedUpload.Successes, 0);
  // Both later uploads sent the hash "H" and neither was accepted. The service must still hold the
  // hash of the last good upload, or the next check would compare against content it never stored.
  EXPECT_EQ(FServer->LastClientHash(Demo::ProjectID), "HASH1");
}

TEST_F(BrioModelTest, QRCodeSignIn) {
  // The ticket ties the steps together: GetQRCode returns it with the address of the picture, the
  // picture is downloaded, and CheckWeChatLogin then asks with the ticket whether the sign-in was
  // confirmed.
  QString ticket, image;
  TOutcome got;
  FModel->GetQRCode(
      [&](const QString &ATicket, const QString &AURL) {
        ticket = ATicket;
        image = AURL;
        ++got.Successes;
      },
      got.FailWithoutText());
  ASSERT_TRUE(Wait(got));
  ASSERT_EQ(got.Successes, 1);
  EXPECT_EQ(Last().Header("Authorization"), std::string("Bearer ") + BrioConfig::DefaultToken);
  ExpectSigned(Last().QueryParams);
  EXPECT_EQ(image, Web() + Q("/qrcode/") + ticket + Q(".png"));

  QByteArray picture;
  TOutcome downloaded;
  FModel->DownloadQRCode(
      image,
      [&](QBuffer *AImage) {
        // The bytes are taken inside the callback, so the test does not depend on how long the
        // buffer lives afterwards.
        picture = AImage->data();
        ++downloaded.Successes;
      },
      downloaded.FailWithoutText());
  ASSERT_TRUE(Wait(downloaded));
  // Compares the first four bytes of the PNG signature. The hex escape ends at "P" because that is
  // not a hex digit.
  EXPECT_TRUE(picture.startsWith("\x89PNG"));
  const auto seen = Last();
  // The picture is fetched without token or signature, though the application header is still
  // sent.
  EXPECT_FALSE(seen.HasHeader("Authorization"));
  EXPECT_TRUE(seen.RawQuery.empty());
  EXPECT_EQ(seen.Header("User-Agent"), HttpClientUserAgent);
  EXPECT_EQ(seen.Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
  EXPECT_EQ(seen.Header("X-ORCALINE-APP"), "brio-for-axure|1.0.0.6|windows");

  // Not confirmed yet ("wxCode" 0): nothing is called.
  TOutcome waiting;
  // Taken before the call. An unconfirmed ticket triggers no callback, so the growing request
  // count is the only sign that the question has reached the service.
  const std::size_t before = FServer->RequestCount();
  FModel->CheckWeChatLogin(
      ticket, [&](const TUserInfo &) { ++waiting.Successes; }, waiting.FailWithoutText());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->RequestCount() > before; }));
  EXPECT_EQ(Last().Query("ticket"), ticket.toStdString());
  // The condition is never true, so this waits out the full time and gives a wrongly sent callback
  // the chance to show up.
  TestSupport::WaitUntil([] { return false; }, 300);
  EXPECT_EQ(waiting.Total(), 0);

  ASSERT_TRUE(FServer->ConfirmQRCode(ticket.toStdString(), Demo::Email));
  QString email, token;
  TOutcome confirmed;
  const QString modelToken = FModel->Token();
  FModel->CheckWeChatLogin(
      ticket,
      [&](const TUserInfo &AUser) {
        email = AUser.Email();
        token = AUser.Token();
        ++confirmed.Successes;
      },
      confirmed.FailWithoutText());
  ASSERT_TRUE(Wait(confirmed));
  EXPECT_EQ(confirmed.Successes, 1);
  EXPECT_EQ(email, Q(Demo::Email));
  EXPECT_EQ(token.size(), 48);
  // The check hands the confirmed user's token to the caller but does not sign the model in; its
  // own token stays the same.
  EXPECT_EQ(FModel->Token(), modelToken);

  // Refused (used ticket) and failed transports report without text.
  TOutcome used;
  // The ticket was used up by the confirmed check above, so asking again is a refusal and not a
  // second sign-in.
  FModel->CheckWeChatLogin(
      ticket, [&](const TUserInfo &) { ++used.Successes; }, used.FailWithoutText());
  ASSERT_TRUE(Wait(used));
  EXPECT_EQ(used.Failures, 1);
  Fault(TFaultKind::Code, "getQRCode", 9);
  TOutcome refusedQR;
  FModel->GetQRCode([&](const QString &, const QString &) { ++refusedQR.Successes; }, refusedQR.FailWithoutText());
  ASSERT_TRUE(Wait(refusedQR));
  EXPECT_EQ(refusedQR.Failures, 1);
  Fault(TFaultKind::Status, "qrcode/", 404);
  TOutcome failedImage;
  FModel->DownloadQRCode(
      image, [&](QBuffer *) { ++failedImage.Successes; }, failedImage.FailWithoutText());
  ASSERT_TRUE(Wait(failedImage));
  EXPECT_EQ(failedImage.Failures, 1);
}

TEST_F(BrioModelTest, PluginUpdateCheck) {
  struct TResult {
    bool HasUpdate = false;
    QString Page, Message;
    TOutcome O;
  };
  auto check = [&](TResult &R) {
    FModel->CheckPluginUpldate(
        [&](bool AHas, const QString &APage, const QString &AMessage) {
          R.HasUpdate = AHas;
          R.Page = APage;
          R.Message = AMessage;
          ++R.O.Successes;
        },
        R.O.FailWithText());
    EXPECT_TRUE(Wait(R.O));
  };
  TResult current;
  check(current);
  EXPECT_EQ(current.O.Successes, 1);
  EXPECT_FALSE(current.HasUpdate);
  EXPECT_TRUE(current.Page.isEmpty());
  EXPECT_EQ(current.Message, Q("You are using the latest version."));
  const auto seen = Last();
  EXPECT_EQ(seen.Path, "/apiforapp/v1/software/checkUpdateForBrioPlugin");
  // Only the part up to the nonce is fixed; the nonce and the signature after it change from
  // request to request.
  EXPECT_TRUE(QString::fromStdString(seen.RawQuery)
                  .startsWith(Q("name=brio-for-axure&version=1.0.0.6&platform=windows&nonceStr=")));
  ExpectSigned(seen.QueryParams);

  FServer->SetLatestPluginVersion("1.0.1.0");
  TResult newer;
  check(newer);
  EXPECT_TRUE(newer.HasUpdate);
  EXPECT_EQ(newer.Page.toStdString(), FServer->PluginPageURL());
  EXPECT_EQ(newer.Message, Q("Version 1.0.1.0 is available."));

  // For this operation the code 1 means "an update exists" and counts as a success, while 0 means
  // up to date and 2 is a refusal. The reply has no payload, so the page stays empty but the
  // update is still reported.
  Fault(TFaultKind::Body, "checkUpdate", 0, R"({"code":1,"message":"new"})");
  TResult noPage;
  check(noPage);
  EXPECT_TRUE(noPage.HasUpdate);
  EXPECT_TRUE(noPage.Page.isEmpty());

  Fault(TFaultKind::Code, "checkUpdate", 2, "no such plug-in");
  TResult refused;
  check(refused);
  EXPECT_EQ(refused.O.Failures, 1);
  EXPECT_EQ(refused.O.FailText, Q("no such plug-in"));

  Fault(TFaultKind::Drop, "checkUpdate");
  TResult failed;
  check(failed);
  EXPECT_EQ(failed.O.FailText, Q("Failed to check for updates"));
}


namespace {
// Every operation that reads the envelope, with the path the stand-in knows
// it by and its own failure text (nullptr: its failure takes no text).
struct TCase {
  const char *Name;
  const char *Path;
  // Starts the operation and lets it report into the outcome it is given. The callbacks keep a
  // reference to that outcome, so it must live until they have run.
  std::function<void(TOutcome &)> Run;
  const char *Text;
};

// The entries hold a plain pointer to the model and must not be used after it is gone.
// UploadProject is left out because it passes the reply on unread instead of judging the envelope.
std::vector<TCase> EnvelopeOperations(TBrioModel &AModel) {
  TBrioModel *model = &AModel;
  return {
      {"SignIn", "signin",
       [model](TOutcome &o) {
         model->SignIn(
             Q(Demo::Email), Q(Demo::Password()), [&](std::unique_ptr<TBrioUserInfo>) { ++o.Successes; },
             o.FailWithText());
       },
       "Login failed"},
      {"LoadTeams", "team",
       [model](TOutcome &o) { model->LoadTeams([&](const std::vector<TTeam> &) { ++o.Successes; }, o.FailWithText()); },
       "Failed to fetch team data."},
      {"LoadProjects", "app/all",
       [model](TOutcome &o) {
         model->LoadProjects(
             Q(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++o.Successes; }, o.FailWithText());
       },
       "Failed to fetch project data."},
      {"CreateProject", "app/",
       [model](TOutcome &o) {
         model->CreateProject(
             Q("n"), Q("web"), Q(Demo::TeamID), true, [&](const QString &) { ++o.Successes; }, o.FailWithText());
       },
       "Failed to create a new project"},
      {"CheckShouldUpdate", "shouldUpdate",
       [model](TOutcome &o) {
         model->CheckShouldUpdate(
             Q(Demo::ProjectID), Q("h"), [&](bool) { ++o.Successes; }, o.FailWithText());
       },
       "Failed to check for updates"},
      {"GetQRCode", "getQRCode",
       [model](TOutcome &o) {
         model->GetQRCode([&](const QString &, const QString &) { ++o.Successes; }, o.FailWithoutText());
       },
       nullptr},
      {"CheckWeChatLogin", "user/wx",
       [model](TOutcome &o) {
         model->CheckWeChatLogin(
             Q("t"), [&](const TUserInfo &) { ++o.Successes; }, o.FailWithoutText());
       },
       nullptr},
      {"CheckPluginUpldate", "checkUpdate",
       [model](TOutcome &o) {
         model->CheckPluginUpldate([&](bool, const QString &, const QString &) { ++o.Successes; }, o.FailWithText());
       },
       "Failed to check for updates"},
  };
}
} // namespace

// A reply that is not JSON ends every operation in exactly one failure call.
TEST_F(BrioModelTest, NonJsonReplyFailsEveryOperationOnce) {
  SignInDemo();
  const QString archive = TestSupport::MakeTempDir() + QStringLiteral("/a.zip");
  TestSupport::WriteAll(archive, "PK");
  const std::vector<TCase> cases = EnvelopeOperations(*FModel);
  for (const TCase &c : cases) {
    for (TFaultKind kind : {TFaultKind::NonJson, TFaultKind::NotObject}) {
      Fault(kind, c.Path);
      TOutcome o;
      c.Run(o);
      ASSERT_TRUE(Wait(o)) << c.Name;
      // The wait above ends with the first callback. This extra time lets a second one arrive, so
      // that the count of 1 below really means once.
      TestSupport::WaitUntil([] { return false; }, 50);
      EXPECT_EQ(o.Successes, 0) << c.Name;
      EXPECT_EQ(o.Failures, 1) << c.Name;
      // An operation listed without a text has to fail through the callback that takes none, and
      // the others through the one that does.
      EXPECT_EQ(o.FailHadText, c.Text != nullptr) << c.Name;
      if (c.Text) {
        EXPECT_EQ(o.FailText, Q(c.Text)) << c.Name;
      }
    }
  }
  // The upload hands the text over as it came; reading it is the caller's part.
  Fault(TFaultKind::NonJson, "importFromAxureHTML");
  QString reply;
  FModel->UploadProject(
      Q(Demo::ProjectID), archive, Q("h"), [&](const QString &AReply) { reply = AReply; }, nullptr,
      [] { ADD_FAILURE(); });
  EXPECT_TRUE(reply.startsWith(Q("<html>")));
  // The injected reply took the place of the normal handling, so the service has not counted an
  // upload.
  EXPECT_EQ(FServer->UploadCount(Demo::ProjectID), 0);
}

// Only an integer "code" of 0 is success: every other envelope is a refusal
// that carries its message, or the operation's own text when it has none.
TEST_F(BrioModelTest, EnvelopesWithoutNumericZeroCodeAreRefusals) {
  SignInDemo();
  struct TReply {
    const char *Body;
    const char *Message; // nullptr: the operation's own failure text
  };
  // The first seven replies have a usable message, which must reach the caller. In the last three
  // it is missing, empty or a number, so the operation's own text is used. The 0.0 entry also has
  // a usable payload, so a reader that accepted any zero would report a success. The integer 1
  // must not be added here, because the plug-in check accepts it.
  const TReply replies[] = {
      {R"({"code":"401","message":"sign in again"})", "sign in again"},
      {R"({"code":"0","message":"text zero"})", "text zero"},
      {R"({"code":0.0,"message":"fraction zero","payload":{"shouldUpdate":true}})", "fraction zero"},
      {R"({"code":0.5,"message":"half"})", "half"},
      {R"({"code":null,"message":"null code"})", "null code"},
      {R"({"code":false,"message":"false code"})", "false code"},
      {R"({"message":"no code","payload":[]})", "no code"},
      {R"({"code":401})", nullptr},
      {R"({"code":"401","message":""})", nullptr},
      {R"({"code":401,"message":7})", nullptr},
  };
  // Eight operations times ten replies make 80 rounds, which is why the extra wait for a second
  // callback is shorter here than in the test above.
  for (const TCase &c : EnvelopeOperations(*FModel)) {
    for (const TReply &r : replies) {
      Fault(TFaultKind::Body, c.Path, 0, r.Body);
      TOutcome o;
      c.Run(o);
      ASSERT_TRUE(Wait(o)) << c.Name << " " << r.Body;
      TestSupport::WaitUntil([] { return false; }, 20);
      EXPECT_EQ(o.Successes, 0) << c.Name << " " << r.Body;
      EXPECT_EQ(o.Failures, 1) << c.Name << " " << r.Body;
      if (c.Text) {
        EXPECT_EQ(o.FailText, r.Message ? Q(r.Message) : Q(c.Text)) << c.Name << " " << r.Body;
      }
    }
  }
}

TEST_F(BrioModelTest, DestroyingTheModelCancelsRunningRequests) {
  SignInDemo();
  // Holding the reply keeps the request running for as long as the test needs it.
  FServer->HoldRequests("team");
  TOutcome o;
  FModel->LoadTeams([&](const std::vector<TTeam> &) { ++o.Successes; }, o.FailWithText());
  // The model may be destroyed only once the request has arrived; before that, the test might
  // cancel something that was never sent.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
  FModel.reset();
  FServer->ReleaseHeld();
  // The reply is now free to go out. The full wait gives it time to arrive, and the outcome is
  // still alive, so a callback that slipped through would be counted.
  TestSupport::WaitUntil([] { return false; }, 800);
  EXPECT_EQ(o.Total(), 0);
}

// The first call may come from several threads at once: one model, owned by
// the interface thread.
TEST(BrioModelAccessor, FirstCallFromAnyThreadMakesOneModel) {
  // Removes a model made earlier; otherwise the threads would only fetch an existing one and never
  // compete to create it.
  FreeBrioModel();
  constexpr int Threads = 8;
  std::atomic<int> ready{0};
  // Sized in advance with one slot per thread, so the threads write to separate elements and need
  // no lock.
  std::vector<TBrioModel *> seen(Threads, nullptr);
  std::vector<std::thread> threads;
  // Each thread counts itself in and then spins until all eight have done so, which makes the
  // first calls fall as close together as possible. The index is captured by value because the
  // loop goes on changing it.
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < Threads) {
      }
      seen[i] = BrioModel();
    });
  for (auto &t : threads)
    t.join();
  for (TBrioModel *model : seen)
    EXPECT_EQ(model, seen[0]);
  EXPECT_EQ(BrioModel(), seen[0]);
  // Whichever thread came first, the model must belong to the application's thread, since Qt
  // delivers an object's queued calls and timers in the thread it belongs to.
  EXPECT_EQ(seen[0]->thread(), QCoreApplication::instance()->thread());
  FreeBrioModel();
}

TEST_F(BrioModelTest, AccessorCreatesOneModel) {
  TBrioModel *model = BrioModel();
  EXPECT_EQ(BrioModel(), model);
  FreeBrioModel();
  TBrioModel *again = BrioModel();
  // Checks only that there is a model again. Comparing it with the old pointer would prove
  // nothing, since a new object may be given the same address.
  EXPECT_NE(again, nullptr);
  FreeBrioModel();
}
