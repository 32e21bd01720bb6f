// The main window on the offscreen platform, driven by real input events.
#include "From_Main.h"
#include "PreviewSim.h"
#include "SessionSupport.h"

#include "TestSupport.h"

#include <QApplication>
#include <QHostAddress>
#include <QLayout>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Opens the real main window on a preview port where nobody listens, sends mouse events to its
// native window, and checks geometry, shadow, dragging, activation, minimising and closing.
// Several tests read the effect on the window's preview listener, whose life follows the window:
// it runs once the window is up and stops for good on close. The last test builds its own window,
// because it needs a simulator on the preview port. This helper finds a free port by binding to 0
// and closing again.
int ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

class FormMainTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test closes its window, often the last one open, and by default Qt would then end the
    // application under the tests that follow.
    QApplication::setQuitOnLastWindowClosed(false);
    // No account remembered by an earlier test: the window goes straight to
    // its login view and the busy overlay does not cover the buttons.
    SessionTest::ResetSession();
    TForm_MainSetup setup;
    // With 0 the port is not fixed in advance; a test that needs it asks NotifyServerPort().
    setup.NotifyPort = 0;
    // No preview answers on a closed port, so none can change the state while the window itself is
    // tested.
    setup.PreviewPort = ClosedPort();
    setup.Templates = {};
    FForm = std::make_unique<TForm_Main>(setup);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !SessionTest::IndicatorShown(); }));
  }
  void TearDown() override {
    FForm->close();
    FForm.reset();
  }
  // Events sent to the native window are passed on by Qt to the widget under the point, as with a
  // real mouse. The handle exists once the window has been shown.
  QWindow *Window() const { return FForm->windowHandle(); }
  // Gives the centre in window coordinates, as Window() events need it. The name must belong to an
  // existing child, since the result of the search is used unchecked.
  QPoint CentreOf(const char *AName) const {
    auto *w = FForm->findChild<QWidget *>(QLatin1String(AName));
    return w->mapTo(FForm.get(), w->rect().center());
  }

  std::unique_ptr<TForm_Main> FForm;
};

} // namespace

TEST_F(FormMainTest, OpensCentredWithItsCardAndButtons) {
  // The 280 by 380 card plus a margin of 12 on each side, which leaves room for the shadow.
  EXPECT_EQ(FForm->size(), QSize(304, 404));
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Brio"));
  EXPECT_TRUE(FForm->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(FForm->geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
  auto *card = FForm->findChild<QWidget *>(QStringLiteral("Rect_Background"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->geometry().size(), QSize(280, 380));
  EXPECT_EQ(card->mapTo(FForm.get(), QPoint(0, 0)), QPoint(12, 12));
  auto *close = FForm->findChild<QWidget *>(QStringLiteral("Img_Close"));
  auto *min = FForm->findChild<QWidget *>(QStringLiteral("Img_Min"));
  ASSERT_TRUE(close && min);
  EXPECT_EQ(close->mapTo(FForm.get(), QPoint(0, 0)), QPoint(272, 25));
  EXPECT_EQ(min->mapTo(FForm.get(), QPoint(0, 0)), QPoint(252, 25));
  EXPECT_EQ(close->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(FForm->ContentArea()->objectName(), QStringLiteral("Lay_Content"));
  // The content area starts below the title band (10 + 16 into the card)
  // and keeps a padding of 10 above its view: the login view's parts land
  // 48 below the window's top plus where the view places them.
  const auto at = [&](const char *AName) {
    // A missing part yields (-1, -1), so it shows up as a failed comparison and not as a crash.
    auto *w = FForm->findChild<QWidget *>(QLatin1String(AName));
    return w ? w->mapTo(FForm.get(), QPoint(0, 0)) : QPoint(-1, -1);
  };
  EXPECT_EQ(at("Frame_Login"), QPoint(12, 48));
  EXPECT_EQ(FForm->findChild<QWidget *>(QStringLiteral("Frame_Login"))->size(), QSize(280, 380 - 26 - 10));
  EXPECT_EQ(at("Img_Logo"), QPoint(12 + 50 + 71, 48 + 10 + 10 + 1));
  EXPECT_EQ(at("Edt_Account"), QPoint(12 + 50, 48 + 80));
  EXPECT_EQ(at("Btn_Login"), QPoint(12 + 50, 48 + 195));
  // 392 is the card's bottom in the window (12 + 380); 16 of padding and half of a 16 high row put
  // the middle at 368. The tolerance of 1 absorbs the integer halving.
  EXPECT_NEAR(at("Lab_Tutorial").y() + FForm->findChild<QWidget *>(QStringLiteral("Lab_Tutorial"))->height() / 2,
              392 - 16 - 8, 1)
      << "the link row ends 16 above the card's bottom";
  EXPECT_TRUE(FForm->PreviewListener()->IsRunning());
}

TEST_F(FormMainTest, CardCastsASoftShadowDownwards) {
  // The format keeps the alpha channel, which is what the shadow is measured by.
  const QImage image = FForm->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const auto alpha = [&image](int x, int y) { return qAlpha(image.pixel(x, y)); };
  EXPECT_EQ(image.pixel(30, 200), qRgb(255, 255, 255)) << "the card itself";
  // Strongest right at the card's edge, fading out, more below than above
  // (it lies 3 down), and nothing in the window's far corners.
  EXPECT_GT(alpha(150, 393), alpha(150, 400));
  EXPECT_GT(alpha(150, 400), 0);
  // Both points lie equally far outside the card, which covers rows 12 to 391, so the difference
  // comes from the downward shift alone.
  EXPECT_GT(alpha(150, 393), alpha(150, 10));
  EXPECT_GT(alpha(150, 10), 0);
  EXPECT_GT(alpha(294, 200), 0);
  // The card covers columns 12 to 291, so 294 and 9 are each 3 outside it.
  EXPECT_EQ(alpha(294, 200), alpha(9, 200)) << "the same on both sides";
  // 255 * 0.2 = 51.
  EXPECT_LE(alpha(150, 393), 51) << "black at 0.2 at most";
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(303, 0), 0);
}

TEST_F(FormMainTest, DragStartsOnlyInsideTheTitleBand) {
  struct TCase {
    QPoint At;
    bool Drags;
  };
  for (const TCase &c :
       {TCase{{239, 49}, true}, TCase{{1, 1}, true}, TCase{{240, 10}, false}, TCase{{10, 50}, false}}) {
    // The cases sit on the band's edges: x = 239 and y = 49 still drag, x = 240 or y = 50 no
    // longer do.
    QTest::mousePress(Window(), Qt::LeftButton, {}, c.At);
    EXPECT_EQ(FForm->IsDraggingWindow(), c.Drags) << c.At.x() << "," << c.At.y();
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, c.At);
    EXPECT_FALSE(FForm->IsDraggingWindow());
  }
  // Where the window system cannot move the window, it follows the mouse.
  const QPoint start = FForm->pos();
  QTest::mousePress(Window(), Qt::LeftButton, {}, QPoint(100, 20));
  // From (100, 20) to (150, 60) the mouse travels (50, 40), and the window must move by the same
  // amount.
  QTest::mouseMove(Window(), QPoint(150, 60));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return FForm->pos() == start + QPoint(50, 40); })) << FForm->pos().x();
  QTest::mouseRelease(Window(), Qt::LeftButton, {}, QPoint(150, 60));
}

TEST_F(FormMainTest, ActivationSetsTheListenersEnable) {
  FForm->activateWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FForm->isActiveWindow(); }));
  EXPECT_TRUE(FForm->PreviewListener()->Enable());
  EXPECT_TRUE(FForm->PreviewListener()->IsTimerActive());

  // Activating a second window is what takes the activation away from the form.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !FForm->isActiveWindow(); }));
  EXPECT_FALSE(FForm->PreviewListener()->Enable());
}

TEST_F(FormMainTest, MinimiseThenANotifyRequestBringsItBack) {
  QTest::mouseClick(Window(), Qt::LeftButton, {}, CentreOf("Img_Min"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FForm->isMinimized(); }));

  const int port = FForm->PreviewListener()->NotifyServerPort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(SessionTest::Get(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/notify?port=32767")));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !FForm->isMinimized() && FForm->isVisible(); }));
  // Coming back to the front must not leave the window pinned above all others.
  EXPECT_FALSE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(FormMainTest, CloseButtonClosesAndStopsTheListener) {
  QTest::mouseClick(Window(), Qt::LeftButton, {}, CentreOf("Img_Close"));
  // Closing hides the window but does not delete it, so its listener can still be questioned
  // below.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !FForm->isVisible(); }));
  EXPECT_FALSE(FForm->PreviewListener()->IsTimerActive());
  // A closed listener cannot be started again; it throws instead of quietly running behind a
  // hidden window.
  EXPECT_THROW(FForm->PreviewListener()->Start(), Exception);
}

TEST(FormMain, ReportsThePreviewServedOnItsPort) {
  // Declared before the form, so the simulator outlives the window that polls it. It must also be
  // started before its port is read.
  PreviewSim::TPreviewSim sim(QStringLiteral(BRIO_SAMPLE_DIR));
  ASSERT_GT(sim.Start(), 0);
  TForm_MainSetup setup;
  setup.NotifyPort = 0;
  setup.PreviewPort = sim.Port();
  setup.Templates = {};
  // The window is never shown: the listener has to find the preview without that.
  TForm_Main form(setup);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim.RequestCount(QStringLiteral("/data/document.js")) == 1; }));
  // The document request is counted before its answer has been handled, so the state needs a wait
  // of its own.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return form.PreviewListener()->IsPreviewState(); }));
  form.close();
}
