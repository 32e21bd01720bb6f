// The user manager's sign-in flows against the in-process stand-in service,
// with the profile in a real file.
#include "AccountsTestSupport.h"
#include "DevServer.h"
#include "Model.Brio.h"
#include "Tessel.Clock.h"
#include "Tessel.HttpUtils.h"
#include "UAppOptions.h"
#include "TestLanguage.h"
#include "ULanguageManager.h"
#include "UUserManager.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace AccountsTest;
namespace Demo = BrioDev::Demo;

namespace {
QString Q(const char *AText) { return QString::fromUtf8(AText); }

// What one call reported.
struct TOutcome {
  int Successes = 0;
  int Failures = 0;
  QString Message;
  // The callbacks returned here and by Fail hold a pointer to this object, so it must stay in
  // place until the reply has come. Login and Check therefore wait before they return it.
  TUserManager::TSuccessProc Success() {
    return [this] { ++Successes; };
  }
  TUserManager::TFailProc Fail() {
    return [this](const QString &AMessage) {
      Message = AMessage;
      ++Failures;
    };
  }
  // Looks at the counts and not at an event, so a callback that ran before Wait was called is seen
  // too.
  bool Wait() {
    return TestSupport::WaitUntil([this] { return Successes + Failures > 0; });
  }
};

// Gives each test its own service, data folders and fixed time. A test imitates a restart of the
// program by destroying one manager and making another, since both read the profile in the same
// FDir.
class UserManagerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TestSupport::LoadEnglishTexts();
  }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void SetUp() override {
    TClock::SetNowForTesting([] { return QDateTime(QDate(2019, 10, 18), QTime(12, 30)); });
    BrioDev::TDevServerOptions o;
    o.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(FServer->WebAddress()));
    FDir = TestSupport::MakeTempDir(QStringLiteral("data"));
    FFile = FDir + QStringLiteral("/BrioForAxure.dat");
  }
  void TearDown() override {
    // The shared model is freed before the service it talks to stops, and the next test starts
    // with a new one.
    FreeBrioModel();
    FServer->Stop();
    TClock::SetNowForTesting(nullptr);
  }

  std::unique_ptr<TUserManager> NewManager() { return std::make_unique<TUserManager>(nullptr, FDir); }

  TOutcome Login(TUserManager &AManager, const QString &AEmail, const QString &APassword) {
    TOutcome outcome;
    AManager.Login(nullptr, AEmail, APassword, outcome.Success(), outcome.Fail());
    EXPECT_TRUE(outcome.Wait());
    return outcome;
  }
  TOutcome LoginDemo(TUserManager &AManager) {
    TOutcome outcome = Login(AManager, Q(Demo::Email), Q(Demo::Password()));
    EXPECT_EQ(outcome.Successes, 1) << outcome.Message.toStdString();
    return outcome;
  }
  TOutcome Check(TUserManager &AManager) {
    TOutcome outcome;
    AManager.CheckOnlineLogin(nullptr, outcome.Success(), outcome.Fail());
    EXPECT_TRUE(outcome.Wait());
    return outcome;
  }

  // The remembered accounts as the file holds them: e-mail, password, token.
  std::vector<std::array<QString, 3>> StoredAccounts() const {
    // Reads the file anew at each call, so the result shows what has been saved and not what the
    // manager holds in memory.
    std::vector<std::array<QString, 3>> out;
    const TJson doc = ReadDocument(FFile);
    for (const TJson &user : doc.value("users", TJson::array()))
      out.push_back({Unfield(user["email"]), Unfield(user["password"]), Unfield(user["token"])});
    return out;
  }
  QString StoredLastUser() const {
    const TJson doc = ReadDocument(FFile);
    // The marker keeps a missing lastUser apart from one stored as an empty text.
    return doc.contains("lastUser") ? Unfield(doc["lastUser"]) : QStringLiteral("<none>");
  }

  std::unique_ptr<BrioDev::TDevServer> FServer;
  QString FDir;
  QString FFile;
};
} // namespace

TEST_F(UserManagerTest, FirstStartWithoutProfile) {
  auto manager = NewManager();
  EXPECT_EQ(manager->CurrentUser(), nullptr);
  EXPECT_EQ(manager->LastUserEmail(), QString());
  // Creating the manager is enough to write the profile; no sign-in is needed.
  EXPECT_TRUE(QFileInfo::exists(FFile));
  // Without an account the failure comes at once, with the empty text.
  TOutcome outcome;
  manager->CheckOnlineLogin(nullptr, outcome.Success(), outcome.Fail());
  // There is no Wait here on purpose: the failure must be reported before CheckOnlineLogin
  // returns, and without a request to the service.
  EXPECT_EQ(outcome.Failures, 1);
  EXPECT_EQ(outcome.Message, QString());
  EXPECT_EQ(FServer->RequestCount(), 0u);
}

TEST_F(UserManagerTest, StartAfterSignInSignsInAgainAndReplacesTheToken) {
  QString firstToken;
  {
    // The scope destroys this manager before the next one is made, as closing the program would.
    auto manager = NewManager();
    LoginDemo(*manager);
    ASSERT_NE(manager->CurrentUser(), nullptr);
    EXPECT_EQ(manager->CurrentUser()->Email(), Q(Demo::Email));
    EXPECT_EQ(manager->CurrentUser()->Password(), Q(Demo::Password()));
    firstToken = manager->CurrentUser()->Token();
    EXPECT_FALSE(firstToken.isEmpty());
    // Remembered at once, not only at the end.
    ASSERT_EQ(StoredAccounts().size(), 1u);
    EXPECT_EQ(StoredAccounts()[0][2], firstToken);
    EXPECT_EQ(StoredLastUser(), Q(Demo::Email));
  }
  auto manager = NewManager();
  ASSERT_NE(manager->CurrentUser(), nullptr);
  EXPECT_EQ(manager->CurrentUser()->Email(), Q(Demo::Email));
  EXPECT_EQ(manager->CurrentUser()->Password(), Q(Demo::Password()));
  EXPECT_EQ(manager->CurrentUser()->Token(), firstToken);
  EXPECT_EQ(manager->LastUserEmail(), Q(Demo::Email));

  // Forgets the first sign-in, so LastRequest below can only be the one sent by the check.
  FServer->ClearRequests();
  const TOutcome outcome = Check(*manager);
  EXPECT_EQ(outcome.Successes, 1) << outcome.Message.toStdString();
  const auto request = FServer->LastRequest();
  ASSERT_TRUE(request.has_value());
  // The check signs in with the stored e-mail and password instead of presenting the old token,
  // which is why a new token comes back.
  EXPECT_EQ(request->Form("email"), Demo::Email);
  EXPECT_EQ(request->Form("password"), Demo::Password());
  const QString newToken = manager->CurrentUser()->Token();
  EXPECT_NE(newToken, firstToken);
  EXPECT_FALSE(newToken.isEmpty());
  // The new token reaches the file at the next save.
  EXPECT_EQ(StoredAccounts()[0][2], firstToken);
  // Destroying the manager saves the profile, and only then does the new token replace the first
  // one on disk.
  manager.reset();
  EXPECT_EQ(StoredAccounts()[0][2], newToken);
}

TEST_F(UserManagerTest, StartAfterSignOutFailsOverToTheLoginPath) {
  {
    auto manager = NewManager();
    LoginDemo(*manager);
    QObject *sender = nullptr;
    int events = 0;
    manager->SetOnLogout([&](QObject *ASender) {
      sender = ASender;
      ++events;
    });
    manager->Logout();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(sender, manager.get());
    EXPECT_EQ(manager->CurrentUser(), nullptr);
    EXPECT_EQ(manager->LastUserEmail(), Q(Demo::Email));
    const auto stored = StoredAccounts();
    // Logout keeps the entry and its e-mail but blanks the password and the token.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], Q(Demo::Email));
    EXPECT_EQ(stored[0][1], QString());
    EXPECT_EQ(stored[0][2], QString());
  }
  auto manager = NewManager();
  // The profile still names the account as the last one, so the new manager makes it current
  // although it has no password. The check therefore does send a request, and the service's
  // refusal leads to the login.
  ASSERT_NE(manager->CurrentUser(), nullptr);
  EXPECT_EQ(manager->CurrentUser()->Email(), Q(Demo::Email));
  EXPECT_EQ(manager->CurrentUser()->Password(), QString());
  const TOutcome outcome = Check(*manager);
  EXPECT_EQ(outcome.Failures, 1);
  EXPECT_FALSE(outcome.Message.isEmpty());
  const auto request = FServer->LastRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->Form("email"), Demo::Email);
  // Asks for the field itself first: it must be sent although it is empty.
  EXPECT_TRUE(request->HasForm("password"));
  EXPECT_EQ(request->Form("password"), "");
  // A failed check changes nothing: the account stays current.
  ASSERT_NE(manager->CurrentUser(), nullptr);
  EXPECT_EQ(manager->CurrentUser()->Email(), Q(Demo::Email));
}

TEST_F(UserManagerTest, SecondAccountMovesFirstAndSameEmailReplacesItsEntry) {
  auto manager = NewManager();
  LoginDemo(*manager);
  // A QR-code sign-in hands over a ready account.
  TUserInfo other;
  other.SetEmail(Q(Demo::OtherUserEmail));
  other.SetToken(QStringLiteral("qr-token"));
  manager->SetCurrentUser(&other);
  // The manager keeps an account object of its own, so the caller's need not live on after the
  // call.
  EXPECT_NE(manager->CurrentUser(), &other);
  EXPECT_EQ(manager->CurrentUser()->Email(), Q(Demo::OtherUserEmail));
  auto stored = StoredAccounts();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0][0], Q(Demo::OtherUserEmail));
  EXPECT_EQ(stored[0][2], QStringLiteral("qr-token"));
  EXPECT_EQ(stored[1][0], Q(Demo::Email));
  EXPECT_EQ(StoredLastUser(), Q(Demo::OtherUserEmail));

  // Signing in again as the first account moves it back to the front, once.
  LoginDemo(*manager);
  const QString token = manager->CurrentUser()->Token();
  stored = StoredAccounts();
  // Still two entries: the sign-in replaced the one with the same e-mail and moved it from second
  // place to first.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0][0], Q(Demo::Email));
  EXPECT_EQ(stored[0][2], token);
  EXPECT_EQ(stored[1][0], Q(Demo::OtherUserEmail));
  EXPECT_EQ(manager->LastUserEmail(), Q(Demo::Email));

  // Handing the current account itself over changes nothing but saves.
  manager->SetCurrentUser(manager->CurrentUser());
  EXPECT_EQ(StoredAccounts().size(), 2u);
  // None signs out without an event and remembers the account.
  int events = 0;
  manager->SetOnLogout([&](QObject *) { ++events; });
  manager->SetCurrentUser(nullptr);
  EXPECT_EQ(manager->CurrentUser(), nullptr);
  EXPECT_EQ(events, 0);
  // Unlike Logout, which blanks the stored token, this leaves the entry complete.
  EXPECT_EQ(StoredAccounts()[0][2], token);
}

TEST_F(UserManagerTest, MobileNumberSignInIsNotRemembered) {
  auto manager = NewManager();
  const TOutcome outcome = Login(*manager, Q(Demo::Mobile), Q(Demo::Password()));
  ASSERT_EQ(outcome.Successes, 1) << outcome.Message.toStdString();
  ASSERT_NE(manager->CurrentUser(), nullptr);
  // The sign-in succeeds and yields a token, but the account has no e-mail. It is then left out of
  // the file, and the next start has no current user.
  EXPECT_EQ(manager->CurrentUser()->Email(), QString());
  EXPECT_FALSE(manager->CurrentUser()->Token().isEmpty());
  manager.reset();
  EXPECT_TRUE(StoredAccounts().empty());
  EXPECT_EQ(StoredLastUser(), QStringLiteral("<none>"));
  auto again = NewManager();
  EXPECT_EQ(again->CurrentUser(), nullptr);
}

TEST_F(UserManagerTest, SigningOutAMobileAccountKeepsTheOtherAccountIntact) {
  auto manager = NewManager();
  LoginDemo(*manager);
  Login(*manager, Q(Demo::Mobile), Q(Demo::Password()));
  // Signs out the mobile account, which has no entry of its own. The stored e-mail account must
  // keep its password, which Logout would blank only if that account were the current one.
  manager->Logout();
  const auto stored = StoredAccounts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], Q(Demo::Email));
  EXPECT_EQ(stored[0][1], Q(Demo::Password()));
  // Signed out means no account is signed in again at the next start.
  EXPECT_EQ(StoredLastUser(), QStringLiteral("<none>"));
  manager.reset();
  auto again = NewManager();
  EXPECT_EQ(again->CurrentUser(), nullptr);
  // The e-mail account is known but not current: the user list and the last user are kept apart.
  EXPECT_EQ(again->UserProfile().UserList().size(), 1u);
}

// Closing the program while a mobile number is signed in must not leave the
// previous e-mail account as the last one: the next start would silently
// sign in someone else.
TEST_F(UserManagerTest, ClosingWhileAMobileAccountIsSignedInShowsTheLoginNextTime) {
  auto manager = NewManager();
  LoginDemo(*manager);
  Login(*manager, Q(Demo::Mobile), Q(Demo::Password()));
  ASSERT_TRUE(manager->CurrentUser()->Email().isEmpty());
  // The last user is dropped at the mobile sign-in already. The same check after the reset shows
  // that the save at the end doesn't bring it back.
  EXPECT_EQ(StoredLastUser(), QStringLiteral("<none>"));
  manager.reset();
  EXPECT_EQ(StoredLastUser(), QStringLiteral("<none>"));
  auto again = NewManager();
  EXPECT_EQ(again->CurrentUser(), nullptr);
  // The e-mail account itself is still known.
  ASSERT_EQ(again->UserProfile().UserList().size(), 1u);
  EXPECT_EQ(again->UserProfile().UserList()[0]->Email(), Q(Demo::Email));
}

TEST_F(UserManagerTest, FailedSignInLeavesEverythingUntouched) {
  auto manager = NewManager();
  LoginDemo(*manager);
  // A copy by value: a pointer would compare the account with itself after the failed attempt.
  const TUserInfo before = *manager->CurrentUser();
  const QByteArray file = TestSupport::ReadAll(FFile);
  const TOutcome outcome = Login(*manager, Q(Demo::OtherUserEmail), QStringLiteral("wrong-password"));
  EXPECT_EQ(outcome.Failures, 1);
  EXPECT_FALSE(outcome.Message.isEmpty());
  // Comparing the raw bytes also catches a change that the account fields checked below would not
  // show.
  EXPECT_EQ(TestSupport::ReadAll(FFile), file);
  ASSERT_NE(manager->CurrentUser(), nullptr);
  EXPECT_EQ(manager->CurrentUser()->Email(), before.Email());
  EXPECT_EQ(manager->CurrentUser()->Token(), before.Token());
}

TEST_F(UserManagerTest, ReplyAfterSignOutIsHarmless) {
  auto manager = NewManager();
  LoginDemo(*manager);
  FServer->AddFault({BrioDev::TFaultKind::Delay, "user/signin", 200, "", 1});
  TOutcome outcome;
  manager->CheckOnlineLogin(nullptr, outcome.Success(), outcome.Fail());
  manager->Logout();
  ASSERT_TRUE(outcome.Wait());
  EXPECT_EQ(outcome.Successes, 1);
  EXPECT_EQ(manager->CurrentUser(), nullptr);
  // The manager may go before the reply arrives: the reply is held until
  // it has gone, and once the request's thread has ended the reply has been
  // delivered, to nobody.
  FServer->HoldRequests("user/signin");
  TOutcome late;
  manager->Login(nullptr, Q(Demo::Email), Q(Demo::Password()), late.Success(), late.Fail());
  manager.reset();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
  FServer->ReleaseHeld();
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  EXPECT_EQ(late.Successes + late.Failures, 0);
}

TEST_F(UserManagerTest, AccessorCreatesOnceInTheDataFolder) {
  TUserManager *first = ::UserManager();
  EXPECT_EQ(::UserManager(), first);
  EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/BrioForAxure.dat")));
  // Frees the shared manager here so that its state doesn't carry over into another test.
  FreeUserManager();
}
