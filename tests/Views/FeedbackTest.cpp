// The error report page against the in-process stand-in service: what the
// service receives and stores, and what the user is told.
#include "View.FreedBack.h"

#include "DevServer.h"
#include "LSControls.h"
#include "LsImage.h"
#include "UBrioControls.h"

#include "BrioConfig.h"
#include "Model.Brio.h"
#include "Platform.h"
#include "TestLanguage.h"
#include "TestSupport.h"
#include "UModalDialogs.h"
#include "UUserManager.h"
#include "UViewManager.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

#include <QApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include <memory>
#include <mutex>
#include <thread>

// Drives a real feedback page on a 280 by 380 card and checks both ends of a report: the HTTP
// request that an in-process server captures and the dialog text the user gets. The fixture starts
// a server, points the process-wide model at it and builds the page. Most checks go through
// Submit(), which types, clicks and waits for the outcome dialog, and then read the captured
// request, the last message or FClosed. The model, user and dialog hooks outlive a test, so SetUp
// sets them again. The last two tests call static functions and need no page.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace {
using BrioDev::TCapturedRequest;

QString Q(const std::string &AText) { return QString::fromStdString(AText); }

// Binding to port 0 makes the system pick a free port; once the probe is closed, a connection to
// that number is refused. Nothing reserves the number afterwards, so call this right before the
// port is used.
int ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

class FeedbackTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }
  // The texts loaded in SetUpTestSuite serve the whole suite, so they are released here and not
  // after each test.
  static void TearDownTestSuite() {
    FreeUserManager();
    FreeBrioModel();
    FinalizeLanguageManager();
  }

  void SetUp() override {
    BrioDev::TDevServerOptions o;
    o.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    // ApiBase() has to end in a slash, because the path is appended as it stands; the request is
    // later expected at /api/v1/plugin/addLog.
    BrioModel()->SetFeedbackError(Q(FServer->ApiBase()) + QStringLiteral("plugin/addLog"));
    // Failure messages must show this address in place of their %s.
    BrioModel()->SetSupportEmail(QStringLiteral("help@brio.test"));
    // The current user is process-wide: one left by an earlier test would add an Email field to
    // the report.
    UserManager()->SetCurrentUser(nullptr);
    // Submit() recognises an outcome by ShownCount(), so this has to be on before a report is
    // sent.
    ModalDialogsForTesting::Enable();

    FCard = std::make_unique<QWidget>();
    FCard->setFixedSize(280, 380);
    // The card is the Qt parent and deletes the page, so FPage must stay a plain pointer and is
    // not valid after FCard.reset().
    FPage = new TFrame_Feedback(FCard.get());
    FPage->setGeometry(FCard->rect());
    // The callback counts and nothing more. The page stays alive and visible after it asks to be
    // closed, which lets one test submit several times.
    FPage->SetOnCloseProc([this] { ++FClosed; });
    FCard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FCard.get()));
    ViewManager()->SetAlertParent(FCard.get());
  }

  // The card goes first and takes the page with it, so the page is gone before the server it talks
  // to stops.
  void TearDown() override {
    ModalDialogsForTesting::Disable();
    UserManager()->SetCurrentUser(nullptr);
    FCard.reset();
    FServer->Stop();
  }

  // Types the text into the memo and presses Submit; true once the outcome
  // has been shown.
  bool Submit(const QString &AText) {
    // Submit() may run several times on one page, and keyClicks() adds to what is already there.
    FPage->Memo_Info->clear();
    QTest::keyClicks(FPage->Memo_Info, AText);
    EXPECT_EQ(FPage->Memo_Info->toPlainText(), AText);
    // Taken before the click: the outcome is recognised by the count growing, so dialogs from
    // earlier calls do not matter. The hold below acts on FServer alone; a test that points the
    // model at another address gets no such delay.
    const int shown = ModalDialogsForTesting::ShownCount();
    // The report's answer is held until the overlay has been seen.
    FServer->HoldRequests("plugin/addLog");
    QTest::mouseClick(FPage->Btn_Submit, Qt::LeftButton, {}, FPage->Btn_Submit->rect().center());
    EXPECT_NE(ViewManager()->Indicator(), nullptr) << "busy while the report is sent";
    FServer->ReleaseHeld();
    // The overlay must already be gone when the message appears, which the check after this wait
    // relies on.
    const bool told = TestSupport::WaitUntil([&] { return ModalDialogsForTesting::ShownCount() > shown; });
    EXPECT_EQ(ViewManager()->Indicator(), nullptr);
    return told;
  }

  std::unique_ptr<BrioDev::TDevServer> FServer;
  std::unique_ptr<QWidget> FCard;
  TFrame_Feedback *FPage = nullptr;
  int FClosed = 0;
};

// A loopback server that keeps the names of a multipart body's parts in the
// order they arrive (the stand-in service keeps the fields, not their order).
class TPartOrderServer {
public:
  // Binding comes before listening so that FPort is known at once. The accept loop blocks, so it
  // has its own thread, and the constructor waits until it runs: neither a request nor the
  // destructor's stop() can come too early. Any POST path is accepted.
  TPartOrderServer() {
    FServer.Post(".*",
                 [this](const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader) {
                   std::vector<std::string> names;
                   // The first callback runs once for each part and notes its name; the second
                   // throws the content away. Both return true, since false would break off the
                   // reading. A body that is not multipart leaves the list empty.
                   if (AReq.is_multipart_form_data())
                     AReader([&](const httplib::MultipartFormData &APart) { return names.push_back(APart.name), true; },
                             [](const char *, size_t) { return true; });
                   {
                     // The handler runs on a server thread while Names() is called from the test.
                     // The list is replaced, not extended, so it describes the latest request.
                     std::lock_guard g(FLock);
                     FNames = names;
                   }
                   // Code 0 is the success answer, in contrast to the 7 used for a refused report.
                   ARes.set_content(R"({"code":0,"message":"ok","payload":null})", "application/json");
                 });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running())
      std::this_thread::yield();
  }
  // stop() makes the accept loop return; the join must follow, because destroying a thread that is
  // still joinable terminates the program.
  ~TPartOrderServer() {
    FServer.stop();
    FThread.join();
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/v1/plugin/addLog").arg(FPort); }
  // Returns a copy, so the caller can compare it after the lock is released.
  std::vector<std::string> Names() {
    std::lock_guard g(FLock);
    return FNames;
  }

private:
  httplib::Server FServer;
  std::thread FThread;
  std::mutex FLock;
  std::vector<std::string> FNames;
  int FPort = 0;
};

// Null signs out. Otherwise the user carries an email and nothing else, which is the part the
// report depends on.
void SignIn(const char *AEmail) {
  if (!AEmail) {
    UserManager()->SetCurrentUser(nullptr);
    return;
  }
  TUserInfo user;
  user.SetEmail(QString::fromLatin1(AEmail));
  UserManager()->SetCurrentUser(&user);
}

} // namespace

TEST_F(FeedbackTest, TheReportReachesTheServiceAndIsStored) {
  struct TCase {
    const char *Name;
    const char *Email; // signed-in account, or none
  };
  for (const TCase &c : {TCase{"signed out", nullptr}, TCase{"signed in", "demo@example.com"}}) {
    SCOPED_TRACE(c.Name);
    // Both rounds share one server, so without this the second would count two requests; FClosed
    // is reset for the same reason.
    FServer->ClearRequests();
    SignIn(c.Email);
    FClosed = 0;
    // The blanks around the text tell two fields apart: "script" must arrive trimmed, "error" as
    // typed.
    ASSERT_TRUE(Submit(QStringLiteral("  abc  ")));
    EXPECT_EQ(ModalDialogsForTesting::LastMessageText(), CurrentMessages[TOrcaMessageID::msgFeedbackSucceedHint]);
    // The page may ask to be closed only after the message was counted, so this waits instead of
    // checking at once.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return FClosed == 1; }));

    ASSERT_EQ(FServer->RequestCount(), 1u);
    const TCapturedRequest r = *FServer->LastRequest();
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/api/v1/plugin/addLog");
    // Unsigned, no token: the query carries the client version only.
    EXPECT_EQ(r.QueryParams, (BrioDev::TPairs{{"clientversion", "1.0.0.6"}}));
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_TRUE(Q(r.Header("Content-Type")).startsWith(QStringLiteral("multipart/form-data")));

    // Presence is checked apart from the value, because an absent field and an empty one both read
    // as "" in the next check.
    EXPECT_EQ(r.HasForm("Email"), c.Email != nullptr);
    EXPECT_EQ(r.Form("Email"), c.Email ? c.Email : "");
    EXPECT_EQ(r.Form("version"), "1.0.0.6");
    EXPECT_EQ(r.Form("script"), "abc");
    // The two typed trailing blanks are followed by one more blank and a line end, hence three
    // blanks before the CR LF.
    EXPECT_EQ(r.Form("error"), "  abc   \r\n");
    EXPECT_EQ(r.Form("version-display"), "Brio 1.0.0.6");
    QScreen *screen = QGuiApplication::primaryScreen();
    // QScreen::size() is in device-independent pixels, while the report carries physical ones:
    // 1280 by 720 at a ratio of 1.5 gives (1920,1080).
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    EXPECT_EQ(Q(r.Form("screenSize")), QStringLiteral("(%1,%2)").arg(pixels.width()).arg(pixels.height()));
    EXPECT_EQ(r.Form("language"), "English");
    EXPECT_EQ(Q(r.Form("system")), TFrame_Feedback::SystemDescription());

    // What the service kept.
    const auto reports = FServer->FeedbackReports();
    ASSERT_FALSE(reports.empty());
    const nlohmann::json stored = nlohmann::json::parse(reports.back());
    // The "" defaults turn a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(stored.value("script", ""), "abc");
    EXPECT_EQ(stored.value("clientversion", ""), "1.0.0.6");
    EXPECT_EQ(stored.contains("Email"), c.Email != nullptr);
  }
}

TEST_F(FeedbackTest, FieldsGoInTheirOrder) {
  // This replaces the fixture's address for the one test; the next SetUp points the model back at
  // its own server.
  TPartOrderServer server;
  BrioModel()->SetFeedbackError(server.Url());
  for (const char *email : {static_cast<const char *>(nullptr), "demo@example.com"}) {
    SignIn(email);
    ASSERT_TRUE(Submit(QStringLiteral("abc")));
    std::vector<std::string> expected = {"version",  "script", "version-display", "screenSize",
                                         "language", "error",  "system"};
    // Signed in, the order becomes version, Email, script and so on; signed out, the field is left
    // out and not sent empty.
    if (email)
      expected.insert(expected.begin() + 1, "Email");
    EXPECT_EQ(server.Names(), expected);
  }
}

TEST_F(FeedbackTest, ARefusedReportKeepsThePageAndShowsTheServicesMessage) {
  // The final 1 limits the fault to one request, which is what lets the second Submit() below
  // succeed.
  FServer->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Code, "plugin/addLog", 7, "reports are closed", 1});
  ASSERT_TRUE(Submit(QStringLiteral("abc")));
  EXPECT_EQ(ModalDialogsForTesting::LastMessageText(), QStringLiteral("reports are closed"));
  // The condition never holds, so the wait runs its full length and gives a wrongly triggered
  // close time to show up.
  TestSupport::WaitUntil([] { return false; }, 40);
  EXPECT_EQ(FClosed, 0);
  EXPECT_TRUE(FPage->isVisible());

  // The page stays usable: the next try goes through.
  ASSERT_TRUE(Submit(QStringLiteral("abc")));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return FClosed == 1; }));
}

TEST_F(FeedbackTest, FailuresNameTheSupportAddress) {
  struct TCase {
    const char *Name;
    std::function<void()> Break;
  };
  const TCase cases[] = {
      {"no service",
       [] {
         BrioModel()->SetFeedbackError(QStringLiteral("http://127.0.0.1:") + QString::number(ClosedPort()) +
                                       QStringLiteral("/api/v1/plugin/addLog"));
       }},
      {"not the service's reply",
       [this] {
         FServer->AddFault(BrioDev::TFault{BrioDev::TFaultKind::NonJson, "plugin/addLog", 0, "", 1});
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Break();
    ASSERT_TRUE(Submit(QStringLiteral("abc")));
    // The text is a template; its %s has to be filled in before it can be compared with what was
    // shown.
    QString expected = CurrentMessages[TOrcaMessageID::msgFeedbackFailedHint];
    expected.replace(QStringLiteral("%s"), QStringLiteral("help@brio.test"));
    EXPECT_EQ(ModalDialogsForTesting::LastMessageText(), expected);
    // Not covered by the comparison above: if the template lost its %s, both sides would agree on
    // a text without an address.
    EXPECT_TRUE(ModalDialogsForTesting::LastMessageText().contains(QStringLiteral("help@brio.test")));
    TestSupport::WaitUntil([] { return false; }, 40);
    EXPECT_EQ(FClosed, 0);
  }
}

// The parts are centred on the 280 wide card: (280 - 100) / 2 = 90 for the logo and (280 - 180) /
// 2 = 50 for the button. The memo keeps 10 free on both sides.
TEST_F(FeedbackTest, PageLayoutAndTexts) {
  EXPECT_EQ(FPage->size(), QSize(280, 380));
  EXPECT_EQ(FPage->Img_Logo->geometry(), QRect(90, 40, 100, 35));
  EXPECT_EQ(FPage->Lay_ErrorHint->geometry(), QRect(0, 90, 280, 20));
  EXPECT_EQ(FPage->Lab_ErrorHint->text(), QStringLiteral("Whoops, something went wrong..."));
  EXPECT_EQ(FPage->Memo_Info->geometry(), QRect(10, 136, 260, 136));
  EXPECT_EQ(FPage->Lab_Support->pos(), QPoint(10, 277));
  EXPECT_EQ(FPage->Lab_Support->text(), QStringLiteral("Support"));
  EXPECT_EQ(FPage->Lab_Support->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(FPage->Btn_Submit->geometry(), QRect(50, 314, 180, 33));
  EXPECT_EQ(FPage->Btn_Submit->text(), QStringLiteral("Submit"));
  EXPECT_EQ(FPage->Lab_MemoPrompt->text(), CurrentMessages[TOrcaMessageID::msgErrorPrompt]);

  // Set twice to show that a new text replaces the earlier one and is not appended.
  FPage->SetErrorInfo(QStringLiteral("first"));
  FPage->SetErrorInfo(QStringLiteral("Access violation"));
  EXPECT_EQ(FPage->Memo_Info->toPlainText(), QStringLiteral("Access violation"));
}

TEST_F(FeedbackTest, ThePromptShowsExactlyWhileTheMemoHoldsNothingButBlanks) {
  QPlainTextEdit *memo = FPage->Memo_Info;
  EXPECT_TRUE(FPage->Lab_MemoPrompt->isVisible());
  struct TCase {
    QString Typed;
    bool Prompt;
  };
  for (const TCase &c : {TCase{QStringLiteral("   "), true}, TCase{QStringLiteral(" x "), false},
                         TCase{QStringLiteral("\t\r\n"), true}, TCase{QString(), true}}) {
    memo->clear();
    // Inserted as text, not typed, because a typed tab would move the focus instead of reaching
    // the memo.
    memo->insertPlainText(c.Typed);
    EXPECT_EQ(FPage->Lab_MemoPrompt->isVisible(), c.Prompt) << c.Typed.toStdString();
  }
  // The same rule once more through key events, including the way back to an empty memo.
  QTest::keyClicks(memo, QStringLiteral("abc"));
  EXPECT_FALSE(FPage->Lab_MemoPrompt->isVisible());
  memo->selectAll();
  QTest::keyClick(memo, Qt::Key_Backspace);
  EXPECT_TRUE(FPage->Lab_MemoPrompt->isVisible());
  // The prompt never takes a click from the memo.
  EXPECT_TRUE(FPage->Lab_MemoPrompt->testAttribute(Qt::WA_TransparentForMouseEvents));

  // Tab and Shift+Tab leave the memo as they leave any field; no tab is typed.
  FCard->activateWindow();
  // QApplication::focusWidget() is null while no window of the program is active, and the key
  // events below are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(FCard.get()));
  QTest::keyClicks(memo, QStringLiteral("text"));
  memo->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("text"));
  // Qt reports Shift+Tab as Key_Backtab. It goes to whichever widget Tab reached, and has to lead
  // straight back to the memo.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("text"));
}

// The limit is the character code: blank (32) and control characters go, while the no-break space
// (160) stays, although QString::trimmed() would remove it. Blanks between letters are kept, and a
// text of blanks alone becomes empty.
TEST(Feedback, TrimDropsOnlyCharactersBelow33AtBothEnds) {
  struct TCase {
    QString In, Out;
  };
  for (const TCase &c : {TCase{QStringLiteral(" \t\r\n abc \x01"), QStringLiteral("abc")},
                         TCase{QStringLiteral("a b"), QStringLiteral("a b")},
                         TCase{QStringLiteral("\u00A0abc\u00A0"), QStringLiteral("\u00A0abc\u00A0")},
                         TCase{QStringLiteral("   "), QString()}}) {
    EXPECT_EQ(TFrame_Feedback::TrimControls(c.In), c.Out);
  }
}

TEST(Feedback, SystemDescriptionHasNineLines) {
  const QString text = TFrame_Feedback::SystemDescription();
  ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
  // The last line ends in CR LF too; unless those two characters are cut off, split() would return
  // a tenth, empty entry.
  const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 9);
  int major = 0, minor = 0, build = 0;
  Platform::SplitVersionNumbers(QSysInfo::kernelVersion(), major, minor, build);
  // The report names x86_64 alone; on another processor, such as arm64, this fallback text is
  // expected.
  QString architecture = QStringLiteral("UNKNOWN OS architecture");
  if (QSysInfo::currentCpuArchitecture() == QStringLiteral("x86_64"))
    architecture = QStringLiteral("IntelX64");
#ifdef _WIN32
  const QString platform = QStringLiteral("Windows");
  EXPECT_TRUE(Platform::OSVersion().Name.startsWith(QStringLiteral("Windows "))) << Platform::OSVersion().Name.toStdString();
#else
  const QString platform = QStringLiteral("UNKNOWN OS Platform");
#endif
  const QStringList expected = {QSysInfo::prettyProductName(),
                                QStringLiteral("Architecture: ") + architecture,
                                QStringLiteral("Platform: ") + platform,
                                QStringLiteral("Build: ") + QString::number(build),
                                QStringLiteral("Major: ") + QString::number(major),
                                QStringLiteral("Minor: ") + QString::number(minor),
                                QStringLiteral("Name: ") + Platform::OSVersion().Name,
                                QStringLiteral("Service Pack - Major: ") + QString::number(Platform::OSVersion().ServicePackMajor),
                                QStringLiteral("Service Pack - Minor: ") + QString::number(Platform::OSVersion().ServicePackMinor)};
  // Comparing whole lists checks the order as well: Build comes before Major and Minor.
  EXPECT_EQ(lines, expected);
  // The expected name comes from the same call as the reported one, so an empty name would pass
  // the comparison above.
  EXPECT_FALSE(Platform::OSVersion().Name.isEmpty());
}
