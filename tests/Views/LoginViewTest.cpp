// The sign-in page against the in-process stand-in service, typed into and
// clicked like a person would.
#include "ViewsTestSupport.h"

#include "LSControls.h"
#include "LsImage.h"
#include "UrlCatcher.h"
#include "View.Login.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace ViewsTest;

namespace {
// The text expected when the view itself turns the input down and sends nothing. A refusal by the
// service must read differently, which is how the tests tell the two apart.
const char kRefused[] = "Incorrect account or password";

// Each test starts with a fresh view in FHost and pointers to its fields, found by object name.
// The pointers belong to that view, so a test that builds another one has to look them up again.
class LoginViewTest : public TServiceFixture {
protected:
  void SetUp() override {
    TServiceFixture::SetUp();
    FView = new TFrame_Login(FHost.get());
    FView->SetOnLoginStateChange([this] {
      ++FLoggedIn;
      FBusyAtLogin = Busy();
    });
    FView->show();
    FAccount = Find<QLineEdit>(FView, "Edt_Account");
    FPassword = Find<QLineEdit>(FView, "Edt_Password");
    FHint = Find<QLabel>(FView, "Lab_LoginHint");
  }

  // Replaces the field's content through key events. Typed keys go in at the cursor, so the old
  // text is selected and deleted first; an empty AText leaves the field empty.
  void Type(QLineEdit *AEdit, const QString &AText) {
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Delete);
    QTest::keyClicks(AEdit, AText);
  }
  enum class TSubmit { Button, EnterInAccount, EnterInPassword };
  // Returns without waiting for an answer, so a caller can look at the view while a request is
  // still under way, or submit a second time.
  void Submit(TSubmit AHow) {
    if (AHow == TSubmit::Button)
      Click(Find<QPushButton>(FView, "Btn_Login"));
    else
      QTest::keyClick(AHow == TSubmit::EnterInAccount ? FAccount : FPassword, Qt::Key_Return);
  }
  // Waits for the answer of a sign-in under way, if any.
  void Settle() {
    // Returns at once when nothing is under way, so it also suits input that was never sent. A
    // timeout here ends this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !Busy(); }));
  }
  int SignIns() const { return RequestsTo("user/signin"); }

  TFrame_Login *FView = nullptr;
  QLineEdit *FAccount = nullptr;
  QLineEdit *FPassword = nullptr;
  QLabel *FHint = nullptr;
  int FLoggedIn = 0;
  // Starts out true, so it can read false only after the callback has run at a moment when the
  // view was no longer busy.
  bool FBusyAtLogin = true;
};
} // namespace

TEST_F(LoginViewTest, BuiltWithItsTextsAndTheExtrasSwitchedOff) {
  EXPECT_EQ(FView->size(), QSize(280, 380));
  EXPECT_EQ(FAccount->placeholderText(), Q("Email"));
  EXPECT_EQ(FPassword->placeholderText(), Q("Password"));
  EXPECT_EQ(FPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QPushButton>(FView, "Btn_Login")->text(), Q("Log in"));
  EXPECT_EQ(Find<TLslabel>(FView, "Lab_Register")->text(), Q("Register"));
  EXPECT_EQ(Find<TLslabel>(FView, "Lab_ForgotPassword")->text(), Q("Forgot password?"));
  EXPECT_EQ(Find<TLslabel>(FView, "Lab_Tutorial")->text(), Q("Tutorials"));
  EXPECT_EQ(Find<TLslabel>(FView, "Lab_Register")->LinkColor(), QColor::fromRgba(0xFFFE4066));
  EXPECT_EQ(Find<TLslabel>(FView, "Lab_Register")->FontNormalColor(), QColor::fromRgba(0xFFAAAAAA));
  EXPECT_FALSE(FView->IsPrivateDeployment());
  // Neither the address field nor the QR link shows (nor exists yet).
  for (const char *name : {"Edt_Address", "Lay_WeChat"}) {
    // Absent and hidden both count as not showing. isHidden() tells whether the widget itself is
    // hidden, whatever the state of the widgets around it.
    const auto *widget = FView->findChild<QWidget *>(QLatin1String(name));
    EXPECT_TRUE(!widget || widget->isHidden()) << name;
  }
  EXPECT_TRUE(FHint->isHidden());
  EXPECT_FALSE(Find<QTimer>(FView, "Timer_Wechat")->isActive());
  // The column: 180 wide and centred, fields 32 high, the button 33.
  EXPECT_EQ(FAccount->mapTo(FView, QPoint(0, 0)), QPoint(50, 80));
  // The left edge follows from the width: (280 - 180) / 2 = 50. The password field starts at 80 +
  // 32 + 10 = 122, which leaves a gap of 10 between the two.
  EXPECT_EQ(FAccount->size(), QSize(180, 32));
  EXPECT_EQ(FPassword->mapTo(FView, QPoint(0, 0)), QPoint(50, 122));
  EXPECT_EQ(Find<QWidget>(FView, "Btn_Login")->geometry().size(), QSize(180, 33));
  EXPECT_EQ(Find<QWidget>(FView, "Img_Logo")->size(), QSize(38, 38));
  EXPECT_EQ(Find<QWidget>(FView, "Lab_Register")->mapTo(FView, QPoint(0, 0)).x(), 16);
  auto *tutorial = Find<QWidget>(FView, "Lab_Tutorial");
  // Mapping the point at x = width gives the edge just past the last pixel, so the link ends at
  // 264 and leaves the same 16 as on the left.
  EXPECT_EQ(tutorial->mapTo(FView, QPoint(tutorial->width(), 0)).x(), 280 - 16);

  // The account field has the focus once the view is in place.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return FAccount->hasFocus(); }));
  QTest::qWait(20);
  EXPECT_TRUE(TestSupport::SaveScreenshot(FHost->grab(), Q("login_empty")));

  Type(FAccount, Q("someone@example.com"));
  // The hint is checked without any wait, so the view has to show it while it handles the key
  // press.
  Submit(TSubmit::EnterInAccount); // empty password
  EXPECT_TRUE(FHint->isVisible());
  EXPECT_EQ(FHint->text(), Q(kRefused));
  EXPECT_EQ(SignIns(), 0);
  QTest::qWait(20);
  EXPECT_TRUE(TestSupport::SaveScreenshot(FHost->grab(), Q("login_hint")));
}

TEST_F(LoginViewTest, ChecksDecideWhetherAnythingIsSent) {
  const QString email50 = QString(39, QLatin1Char('a')) + Q("@exam.co.uk"); // 39 + 11 characters
  ASSERT_EQ(email50.size(), 50);
  struct TCase {
    QString Account;
    QString Password;
    TSubmit How;
    bool Sent;
  };
  // The cases sit on either side of each limit: 6 characters of password pass and 5 do not, 50 of
  // email pass and 51 do not, 11 digits of phone number pass while 10 and 12 do not. A space at
  // either end is refused, not trimmed away.
  const TCase cases[] = {
      {Q("someone@example.com"), Q("abcdef"), TSubmit::Button, true},
      {Q("someone@example.com"), Q("abcde"), TSubmit::EnterInPassword, false},
      {email50, Q("abcdef"), TSubmit::EnterInAccount, true},
      {Q("b") + email50, Q("abcdef"), TSubmit::Button, false},
      {Q("13800000000"), Q("abcdef"), TSubmit::EnterInPassword, true},
      {Q("1380000000"), Q("abcdef"), TSubmit::Button, false},
      {Q("138000000000"), Q("abcdef"), TSubmit::Button, false},
      {Q(" someone@example.com"), Q("abcdef"), TSubmit::Button, false},
      {Q("someone@example.com "), Q("abcdef"), TSubmit::EnterInAccount, false},
      {Q("not an account"), Q("abcdef"), TSubmit::Button, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Account.toStdString() + " / " + c.Password.toStdString());
    Type(FAccount, c.Account);
    Type(FPassword, c.Password);
    // Emptied so that the text left by the case before cannot pass for this one's.
    FHint->clear();
    const int before = SignIns();
    Submit(c.How);
    Settle();
    // The count runs on through the cases, so only the difference tells what this submit sent.
    EXPECT_EQ(SignIns() - before, c.Sent ? 1 : 0);
    if (c.Sent) {
      const auto seen = FServer->LastRequest();
      ASSERT_TRUE(seen.has_value());
      // A phone number travels in the same "email" field, and either kind of account arrives just
      // as typed.
      EXPECT_EQ(QString::fromStdString(seen->Form("email")), c.Account);
    } else {
      EXPECT_EQ(FHint->text(), Q(kRefused));
    }
    EXPECT_TRUE(FHint->isVisible());
    // The accounts that are sent do not sign in either, so no case may report a login.
    EXPECT_EQ(FLoggedIn, 0);
  }
}

TEST_F(LoginViewTest, FailuresShowTheirTextsAndASuccessReportsOnce) {
  // Refused by the service: its message.
  Type(FAccount, Q(BrioDev::Demo::Email));
  Type(FPassword, Q("wrong-password"));
  // Holding the request keeps the answer back until the busy state has been checked; otherwise the
  // answer could come first.
  FServer->HoldRequests("user/signin");
  Submit(TSubmit::Button);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
  EXPECT_TRUE(Busy()); // while the answer is held
  FServer->ReleaseHeld();
  Settle();
  EXPECT_TRUE(FHint->isVisible());
  EXPECT_FALSE(FHint->text().isEmpty());
  EXPECT_NE(FHint->text(), Q(kRefused));

  // The exchange fails: the model's own text; the fields keep their input.
  FServer->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Drop, "user/signin", 0, "", 1});
  // This attempt has to use the fault up, since nothing clears it before the successful sign-in
  // further down.
  Submit(TSubmit::EnterInPassword);
  Settle();
  EXPECT_EQ(FHint->text(), Q("Login failed"));
  EXPECT_EQ(FAccount->text(), Q(BrioDev::Demo::Email));
  EXPECT_EQ(FPassword->text(), Q("wrong-password"));

  // A later refusal replaces it.
  Type(FPassword, Q("short"));
  // Five characters are too few, so the view refuses on its own and the hint can be read without
  // settling.
  Submit(TSubmit::Button);
  EXPECT_EQ(FHint->text(), Q(kRefused));
  EXPECT_EQ(FLoggedIn, 0);

  // Success: reported once, after the overlay went, even when Enter comes
  // again while the answer is on its way.
  Type(FPassword, Q(BrioDev::Demo::Password()));
  const int before = SignIns();
  Submit(TSubmit::EnterInPassword);
  // Submitted while the first sign-in is still under way; the count below shows that it sends
  // nothing more.
  Submit(TSubmit::Button);
  Settle();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FLoggedIn > 0; }));
  // Leaves time for a second report to arrive before the count is checked.
  QTest::qWait(30);
  EXPECT_EQ(FLoggedIn, 1);
  EXPECT_FALSE(FBusyAtLogin);
  EXPECT_EQ(SignIns() - before, 1);
  ASSERT_NE(UserManager()->CurrentUser(), nullptr);
  EXPECT_EQ(UserManager()->CurrentUser()->Email(), Q(BrioDev::Demo::Email));
}

TEST_F(LoginViewTest, LinksOpenTheModelsAddresses) {
  TUrlCatcher browser;
  Click(Find<TLslabel>(FView, "Lab_Register"));
  Click(Find<TLslabel>(FView, "Lab_ForgotPassword"));
  Click(Find<TLslabel>(FView, "Lab_Tutorial"));
  const QStringList expected{BrioModel()->RegisterURL(), BrioModel()->ForgotPasswordURL(), BrioModel()->TutorialURL()};
  // Fatal on a wrong count, because the loop below indexes the list. The order matters too: the
  // expected addresses follow the order of the clicks.
  ASSERT_EQ(browser.Opened.size(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(QUrl(browser.Opened[i]), QUrl(expected[i]));
}

TEST_F(LoginViewTest, PrivateDeploymentNeedsAnAddressAndSignsInThere) {
  // The field pointers and the callback from SetUp end with this view, so both are set up again
  // for the new one.
  delete FView;
  // The public service address is not the stand-in's: only the typed
  // address can make this sign-in work.
  BrioModel()->SetPrivateDeploymentApi(QString());
  FView = new TFrame_Login(FHost.get());
  FView->SetOnLoginStateChange([this] { ++FLoggedIn; });
  FView->SetIsPrivateDeployment(true);
  FView->show();
  auto *address = Find<QLineEdit>(FView, "Edt_Address");
  FAccount = Find<QLineEdit>(FView, "Edt_Account");
  FPassword = Find<QLineEdit>(FView, "Edt_Password");
  FHint = Find<QLabel>(FView, "Lab_LoginHint");
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return address->hasFocus(); }));
  EXPECT_EQ(address->placeholderText(), Q("Address"));
  // The address takes the place at 80 and pushes the account down by 32 + 10, to where the
  // password stood before.
  EXPECT_EQ(FAccount->mapTo(FView, QPoint(0, 0)), QPoint(50, 122)); // below the address
  // Made later than the other fields, it still comes first in the tab order.
  QTest::keyClick(address, Qt::Key_Tab);
  EXPECT_TRUE(FAccount->hasFocus());

  Type(FAccount, Q(BrioDev::Demo::Email));
  Type(FPassword, Q(BrioDev::Demo::Password()));
  // Account and password are both valid here, so the missing address alone stops the sign-in, with
  // a hint of its own.
  Submit(TSubmit::Button);
  EXPECT_TRUE(FHint->isVisible());
  EXPECT_NE(FHint->text(), Q(kRefused));
  EXPECT_EQ(FHint->text(), CurrentMessages[TOrcaMessageID::msgLoginAddressInValidateHint]);
  EXPECT_EQ(SignIns(), 0);

  Type(address, QString::fromStdString(FServer->WebAddress()));
  Submit(TSubmit::EnterInAccount);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FLoggedIn == 1; }));
  EXPECT_EQ(SignIns(), 1);
  // The typed address has become the base of the model's requests, with the service's path added.
  EXPECT_EQ(BrioModel()->ApiBase(), QString::fromStdString(FServer->WebAddress()) + Q("/apiforapp/v1/"));
}

TEST_F(LoginViewTest, QRCodeSignInPollsUntilConfirmedAndStopsWhenClosed) {
  FView->SetWeChatLinkVisible(true);
  auto *link = Find<TLslabel>(FView, "Lab_WeChat");
  auto *timer = Find<QTimer>(FView, "Timer_Wechat");
  EXPECT_EQ(timer->interval(), 3000);
  ASSERT_TRUE(link->isVisible());
  // The panel is made when first opened.
  EXPECT_EQ(FView->findChild<QWidget *>(Q("Rect_Mask")), nullptr);
  QLabel *image = nullptr;
  QWidget *mask = nullptr;

  // Opens the panel and waits until the code is loaded and polling runs. It sets image and mask,
  // which are looked up from FHost because the layer is not a child of the view.
  auto open = [&] {
    Click(link);
    image = Find<QLabel>(FHost.get(), "Img_QRCode");
    mask = Find<QWidget>(FHost.get(), "Rect_Mask");
    // The layer covers the whole window card, not only the view.
    EXPECT_EQ(mask->parentWidget(), FHost.get());
    EXPECT_TRUE(mask->isVisible());
    EXPECT_EQ(mask->geometry(), FHost->rect());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return timer->isActive() && !Busy(); }));
    EXPECT_FALSE(image->pixmap().isNull());
    // Three polls then take about 60 ms instead of 9 seconds.
    timer->setInterval(20); // the 3-second poll, hurried for the test
  };
  open();
  EXPECT_EQ(RequestsTo("user/getQRCode"), 1);
  QTest::qWait(20);
  EXPECT_TRUE(TestSupport::SaveScreenshot(FHost->grab(), Q("login_qrcode")));

  // Not scanned yet: polling goes on, nothing reported.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return RequestsTo("user/wx") >= 3; }));
  EXPECT_EQ(FLoggedIn, 0);

  // Closing stops polling.
  Click(Find<TLsImage>(mask, "Img_Close"));
  EXPECT_FALSE(mask->isVisible());
  EXPECT_FALSE(timer->isActive());
  // A poll already on its way when the panel closed may still be counted, so the baseline is taken
  // after this pause. The next 60 ms would hold three more polls if the timer still ran.
  QTest::qWait(60);
  const int polls = RequestsTo("user/wx");
  QTest::qWait(60);
  EXPECT_EQ(RequestsTo("user/wx"), polls);

  // Opening again asks for a new ticket and image; confirming it signs in.
  open();
  EXPECT_EQ(RequestsTo("user/getQRCode"), 2);
  // Waiting for more than the old count makes sure the last request is a poll from this opening,
  // carrying the new ticket.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return RequestsTo("user/wx") > polls; }));
  const auto poll = FServer->LastRequest();
  ASSERT_TRUE(poll.has_value());
  // The ticket is read from the view's own poll. Once it is confirmed, a later poll brings the
  // sign-in.
  ASSERT_TRUE(FServer->ConfirmQRCode(poll->Query("ticket"), BrioDev::Demo::Email));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FLoggedIn > 0; }));
  // Time for about three more polls, so a login reported twice would show in the count.
  QTest::qWait(60);
  EXPECT_EQ(FLoggedIn, 1);
  ASSERT_NE(UserManager()->CurrentUser(), nullptr);
  EXPECT_EQ(UserManager()->CurrentUser()->Email(), Q(BrioDev::Demo::Email));

  // The layer goes with the view although it lives under the window card.
  QPointer<QWidget> layer(mask);
  // FHost owns the layer as its parent, so the view has to delete it itself, and at once: the
  // check follows without a turn of the event loop.
  delete FView;
  EXPECT_TRUE(layer.isNull());
}

// The first fault stops the sequence at the ticket; the second lets the ticket through and spoils
// the image that follows. Both must end with the panel open, no picture and no timer running.
TEST_F(LoginViewTest, QRCodeFailuresLeaveAnEmptyPanelWithoutPolling) {
  FView->SetWeChatLinkVisible(true);
  auto *timer = Find<QTimer>(FView, "Timer_Wechat");
  // The ticket refused; the image not a picture.
  for (const BrioDev::TFault &fault : {BrioDev::TFault{BrioDev::TFaultKind::Code, "user/getQRCode", 500, "no", 1},
                                       BrioDev::TFault{BrioDev::TFaultKind::Body, "/qrcode/", 0, "not a png", 1}}) {
    SCOPED_TRACE(fault.PathContains);
    FServer->AddFault(fault);
    Click(Find<TLslabel>(FView, "Lab_WeChat"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return RequestsTo("user/getQRCode") > 0 && !Busy(); }));
    // Gives a timer started late the chance to show itself before the checks.
    QTest::qWait(30);
    EXPECT_FALSE(Busy());
    EXPECT_TRUE(Find<QLabel>(FHost.get(), "Img_QRCode")->pixmap().isNull());
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(Find<QWidget>(FHost.get(), "Rect_Mask")->isVisible());
    // A failure leaves the panel open, so it is closed here before the next round clicks the link
    // again.
    Click(Find<TLsImage>(FHost.get(), "Img_Close"));
    FServer->ClearFaults();
  }
}
