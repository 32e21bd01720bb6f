// The hint manager on the offscreen platform, with real mouse events.
#include "UOrcaHints.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A button that counts what its own handlers saw.
class TCountingButton : public QPushButton {
public:
  using QPushButton::QPushButton;
  int Enters = 0;
  int Leaves = 0;
  int Presses = 0;

protected:
  void enterEvent(QEnterEvent *AEvent) override {
    // The count goes up before the base class runs, and the base call keeps the button a working
    // button: without the one in mousePressEvent, a press would not set the button down and the
    // release would emit no clicked.
    ++Enters;
    QPushButton::enterEvent(AEvent);
  }
  void leaveEvent(QEvent *AEvent) override {
    ++Leaves;
    QPushButton::leaveEvent(AEvent);
  }
  void mousePressEvent(QMouseEvent *AEvent) override {
    ++Presses;
    QPushButton::mousePressEvent(AEvent);
  }
};

void Pause(int AMilliseconds) {
  // The condition can't become true, so only the time limit ends the wait, and the false result is
  // dropped on purpose.
  TestSupport::WaitUntil([] { return false; }, AMilliseconds);
}

// Each test gets a fresh form with one button and its own manager. The manager goes first in
// TearDown, while the controls it may still know are alive; a test that needs the opposite order
// resets FForm itself.
class HintManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FForm = std::make_unique<QWidget>();
    // The edge cases reckon with this size: a hint has to end at 304 - 5 = 299 across, and flips
    // above its control once it would pass 404 down.
    FForm->setFixedSize(304, 404);
    FForm->setAutoFillBackground(true);
    QPalette palette = FForm->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FForm->setPalette(palette);
    FButton = Button(QRect(100, 100, 24, 24));
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FManager = std::make_unique<THintManager>();
    // The pointer starts off the button, so the first Hover of a test is a real enter and starts
    // the delay.
    Away();
  }
  void TearDown() override {
    FManager.reset();
    FForm.reset();
  }

  TCountingButton *Button(const QRect &AGeometry) {
    auto *button = new TCountingButton(FForm.get());
    button->setGeometry(AGeometry);
    // A child added after its parent is on screen stays hidden until it is shown, and several
    // tests add buttons that late. The form owns the button, though a test may delete it earlier.
    button->show();
    return button;
  }
  // The pointer onto the control, or off every control.
  void Hover(QWidget *AControl) { QTest::mouseMove(AControl, AControl->rect().center()); }
  void Away() { QTest::mouseMove(FForm.get(), QPoint(2, 2)); }
  bool WaitShown() {
    return TestSupport::WaitUntil([&] { return FManager->IsHintShown(); }, 3000);
  }

  static int TextWidth(const QString &AText) {
    // nearbyint rounds to the nearest whole pixel, with halves going to the even one in the
    // default mode (42.5 gives 42). The geometry checks compare exactly, so truncating here could
    // put them one pixel off.
    return int(std::nearbyint(QFontMetricsF(QWidget().font()).horizontalAdvance(AText)));
  }

  std::unique_ptr<QWidget> FForm;
  // Owned by FForm. A test that deletes the button sets this to null.
  TCountingButton *FButton = nullptr;
  std::unique_ptr<THintManager> FManager;
};

} // namespace

TEST_F(HintManagerTest, ShownAfterTheDelayUnderTheControlAndGoneAfterTheShowingTime) {
  FManager->SetHint(FButton, QStringLiteral("Refresh"));
  EXPECT_EQ(THintManager::BeforeTimeOf(FButton), 400.0);
  QElapsedTimer clock;
  clock.start();
  Hover(FButton);
  EXPECT_EQ(FButton->Enters, 1) << "the control's own handling runs";
  EXPECT_FALSE(FManager->IsHintShown());
  EXPECT_EQ(FManager->Timer()->interval(), 400);
  ASSERT_TRUE(WaitShown());
  // 20 ms of slack under the 400 asked for, since Qt lets a coarse timer fire up to 5 percent
  // early.
  EXPECT_GE(clock.elapsed(), 380);

  TCalloutRect *callout = FManager->CallHint();
  EXPECT_EQ(callout->parentWidget(), FForm.get());
  EXPECT_EQ(callout->TagObject(), FButton);
  EXPECT_EQ(FManager->HintText()->Text(), QStringLiteral("Refresh"));
  const int width = 6 + TextWidth(QStringLiteral("Refresh")) + 6;
  // Left is the control's left. Top is 100 + 24 + 2 = 126, two pixels under the control. The
  // height is 8 for the side with the pointer, then the text, then 2 on the far side.
  EXPECT_EQ(callout->geometry(), QRect(100, 126, width, 8 + FManager->HintText()->height() + 2));
  EXPECT_EQ(callout->CalloutPosition(), TCalloutRect::TCalloutPosition::Top);
  EXPECT_EQ(callout->CalloutOffset(), 12);
  EXPECT_FALSE(FManager->HelpButton()->isVisible());

  // Shown for 5000 ms while the pointer stays; the clock is moved on here.
  EXPECT_TRUE(FManager->Timer()->isActive());
  EXPECT_EQ(FManager->Timer()->interval(), 5000);
  // Changing the interval of a running timer restarts it, so the hiding comes after 1 ms instead
  // of 5 seconds, by the same timeout.
  FManager->Timer()->setInterval(1);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !FManager->IsHintShown(); }));
  EXPECT_EQ(callout->parentWidget(), nullptr);
  EXPECT_FALSE(FManager->Timer()->isActive());
}

TEST_F(HintManagerTest, LeavingBeforeTheDelayShowsNothing) {
  FManager->SetHint(FButton, QStringLiteral("Refresh"), QString(), 40);
  Hover(FButton);
  Away();
  EXPECT_EQ(FButton->Leaves, 1);
  EXPECT_FALSE(FManager->Timer()->isActive());
  // Three times the delay of 40 ms, so a timer that had survived the leave would have shown the
  // hint by now.
  Pause(120);
  EXPECT_FALSE(FManager->IsHintShown());
}

TEST_F(HintManagerTest, APressHidesTheHintAndStillReachesTheControl) {
  int clicks = 0;
  QObject::connect(FButton, &QPushButton::clicked, [&] { ++clicks; });
  FManager->SetHint(FButton, QStringLiteral("New Project"), QString(), 10);
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  // The press half hides the hint and the button still handles it, so the release half can
  // complete the click.
  QTest::mouseClick(FButton, Qt::LeftButton, {}, FButton->rect().center());
  EXPECT_FALSE(FManager->IsHintShown());
  EXPECT_FALSE(FManager->Timer()->isActive());
  EXPECT_EQ(FButton->Presses, 1);
  EXPECT_EQ(clicks, 1);
}

TEST_F(HintManagerTest, PlacementNearTheEdgesAndTheWidthCap) {
  const QString longText(200, QLatin1Char('W'));
  struct TCase {
    const char *Name;
    QRect Control;
    QString Text;
  };
  const TCase cases[] = {
      {"plain", QRect(100, 100, 24, 24), QStringLiteral("Settings")},
      {"right edge", QRect(276, 100, 20, 20), QStringLiteral("A hint that does not fit on the right")},
      {"bottom edge", QRect(100, 376, 20, 20), QStringLiteral("Settings")},
      {"both edges", QRect(280, 380, 16, 16), QStringLiteral("Refresh the list")},
      {"narrow control", QRect(40, 50, 8, 8), QStringLiteral("Settings")},
      {"width cap", QRect(10, 100, 24, 24), longText},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case has its own button, deleted at the end of its turn. The plain one covers FButton
    // exactly, but a later sibling is stacked above an earlier one.
    TCountingButton *control = Button(c.Control);
    FManager->SetHint(control, c.Text, QString(), 5);
    Hover(control);
    ASSERT_TRUE(WaitShown());
    const TCalloutRect *callout = FManager->CallHint();
    const QRect r = callout->geometry();
    const int width = 6 + qMin(TextWidth(c.Text), 600) + 6;
    EXPECT_EQ(r.width(), width);

    // Across: from the control's left, or ending 5 inside the client area.
    if (c.Control.left() + width > FForm->width()) {
      // Left plus width is used because QRect::right() is one less. The width cap case is 612 wide
      // in a form of 304, so its left comes out at 299 - 612 = -313, outside the form.
      EXPECT_EQ(r.left() + r.width(), FForm->width() - 5);
    } else if (c.Control.width() >= 18) {
      // The pointer's middle is at least 12 + 6 = 18 from the hint's left, so only a control 18 or
      // wider can share its left with the hint. The 8 wide control at 40 ends at 48, which forces
      // the hint's left to 30 or less.
      EXPECT_EQ(r.left(), c.Control.left());
    }
    // The pointer's middle always lies over the control.
    const int pointer = r.left() + callout->CalloutOffset() + 6;
    EXPECT_GE(pointer, c.Control.left());
    EXPECT_LE(pointer, c.Control.left() + c.Control.width());
    EXPECT_GE(callout->CalloutOffset(), 12);

    // Down: under the control, or above it near the bottom edge.
    const int below = c.Control.top() + c.Control.height() + 2;
    if (below + r.height() > FForm->height()) {
      // For the control at 376, 20 high, below is 398, so the hint ends at 398 - 25 = 373, three
      // pixels above the control. The 25 does not depend on the control's height: the 16 high one
      // at 380 gets seven pixels.
      EXPECT_EQ(r.top(), below - r.height() - 25);
      EXPECT_EQ(callout->CalloutPosition(), TCalloutRect::TCalloutPosition::Bottom);
      // The side with the pointer takes 8 and the other side 2, so the text moves up when the
      // pointer is at the bottom.
      EXPECT_EQ(FManager->HintText()->y(), 2);
    } else {
      EXPECT_EQ(r.top(), below);
      EXPECT_EQ(callout->CalloutPosition(), TCalloutRect::TCalloutPosition::Top);
      EXPECT_EQ(FManager->HintText()->y(), 8);
    }
    if (QLatin1String(c.Name) == QLatin1String("width cap")) {
      EXPECT_EQ(r.width(), 612);
    }
    Away();
    EXPECT_FALSE(FManager->IsHintShown());
    delete control;
  }
}

TEST_F(HintManagerTest, SetHintTwiceKeepsOneRecordAndCancelRestoresTheControl) {
  FManager->SetHint(FButton, QStringLiteral("first"), QString(), 5);
  FManager->SetHint(FButton, QStringLiteral("second"), QString(), 5);
  EXPECT_EQ(FManager->RegisteredCount(), 1);
  EXPECT_EQ(THintManager::HintOf(FButton), QStringLiteral("second"));
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  EXPECT_EQ(FManager->HintText()->Text(), QStringLiteral("second"));
  Away();

  FManager->CancelHint(FButton);
  EXPECT_FALSE(FManager->IsRegistered(FButton));
  EXPECT_EQ(FManager->RegisteredCount(), 0);
  // The hover above has already been counted, so the check is for one more enter: cancelling takes
  // away the hint but not the button's own handling.
  const int enters = FButton->Enters;
  Hover(FButton);
  Pause(60);
  EXPECT_FALSE(FManager->IsHintShown());
  EXPECT_FALSE(FManager->Timer()->isActive());
  EXPECT_EQ(FButton->Enters, enters + 1);
  QTest::mouseClick(FButton, Qt::LeftButton, {}, FButton->rect().center());
  EXPECT_EQ(FButton->Presses, 1);
  FManager->CancelHint(FButton); // not registered: nothing happens
}

TEST_F(HintManagerTest, DestroyedControlsAndWindowsLeaveNothingBehind) {
  TCountingButton *other = Button(QRect(200, 100, 24, 24));
  FManager->SetHint(FButton, QStringLiteral("one"), QString(), 5);
  FManager->SetHint(other, QStringLiteral("two"), QString(), 5);
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  // The control dies while its own hint is showing. The callout has to leave the form, the timer
  // has to stop, and only the other control's record may remain.
  delete FButton;
  FButton = nullptr;
  EXPECT_EQ(FManager->RegisteredCount(), 1);
  EXPECT_FALSE(FManager->IsHintShown());
  EXPECT_EQ(FManager->CallHint()->parentWidget(), nullptr);
  EXPECT_FALSE(FManager->Timer()->isActive());

  // The whole window goes while the hint shows: its control takes the
  // callout off the window first, so the callout outlives it, hidden.
  Hover(other);
  ASSERT_TRUE(WaitShown());
  FForm.reset();
  EXPECT_EQ(FManager->RegisteredCount(), 0);
  ASSERT_NE(FManager->CallHint(), nullptr);
  EXPECT_EQ(FManager->CallHint()->parentWidget(), nullptr);
  EXPECT_FALSE(FManager->IsHintShown());
  EXPECT_FALSE(FManager->Timer()->isActive());
  // A callout destroyed by others is forgotten; the next hover makes one.
  delete FManager->CallHint();
  // The text and the help button go with the callout, so all three getters must return null rather
  // than a stale pointer.
  EXPECT_EQ(FManager->CallHint(), nullptr);
  EXPECT_EQ(FManager->HintText(), nullptr);
  EXPECT_EQ(FManager->HelpButton(), nullptr);

  FForm = std::make_unique<QWidget>();
  FForm->resize(304, 404);
  TCountingButton *again = Button(QRect(10, 10, 24, 24));
  FForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  FManager->SetHint(again, QStringLiteral("three"), QString(), 5);
  Hover(again);
  ASSERT_TRUE(WaitShown());
  EXPECT_EQ(FManager->CallHint()->parentWidget(), FForm.get());
}

TEST_F(HintManagerTest, InitTimesColoursAndTheDynamicShowingTime) {
  // Times of zero or less are not taken over, so the defaults of 400 and 2000 remain.
  FManager->Init(0, -1, true, QColor::fromRgba(0xFFFFFFE0), QColor::fromRgba(0xFF999999), QColor::fromRgba(0xFF333333));
  EXPECT_EQ(FManager->CommonTimeBefore(), 400);
  EXPECT_EQ(FManager->TimeShow(), 2000);
  FManager->Init(30, 800, true, QColor::fromRgba(0xFFFFFFE0), QColor::fromRgba(0xFF999999),
                 QColor::fromRgba(0xFF333333));
  EXPECT_EQ(FManager->CommonTimeBefore(), 30);
  EXPECT_EQ(FManager->TimeShow(), 800);
  FManager->SetHint(FButton, QStringLiteral("Settings"));
  // A SetHint without times puts the showing time at 5000, replacing the 800 given to Init, while
  // the delay of the control does come from Init.
  EXPECT_EQ(FManager->TimeShow(), 5000);
  EXPECT_EQ(THintManager::BeforeTimeOf(FButton), 30.0);
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  // With the dynamic time on, each character adds 45 ms: "Settings" has 8, which makes 5360.
  EXPECT_EQ(FManager->Timer()->interval(), 5000 + 45 * 8);
  EXPECT_EQ(FManager->CallHint()->Fill(), QColor::fromRgba(0xFFFFFFE0));
  EXPECT_EQ(FManager->CallHint()->Stroke(), QColor::fromRgba(0xFF999999));
  EXPECT_EQ(FManager->HintText()->Color(), QColor::fromRgba(0xFF333333));

  // A picture for a person to look at.
  QDir().mkpath(QStringLiteral(BRIO_SCREENSHOT_DIR));
  FManager->Init(0, 0, false, Qt::white, Qt::black, Qt::black);
  FManager.reset();
  FManager = std::make_unique<THintManager>();
  FManager->SetHint(FButton, QStringLiteral("Settings"), QString(), 5);
  // The pointer is still on the button from the first half; without leaving first, the new manager
  // would see no enter and show nothing.
  Away();
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  Pause(20);
  const QImage image = FForm->grab(QRect(80, 90, 120, 60)).toImage();
  image.save(QStringLiteral(BRIO_SCREENSHOT_DIR "/hint.png"));
  // The grab starts at (80, 90) of the form, so the hint's place is moved by as much: its left
  // edge at 100 lies at 20 in the picture.
  const QRect r = FManager->CallHint()->geometry().translated(-80, -90);
  EXPECT_EQ(image.pixelColor(r.center()), QColor(Qt::white));
  EXPECT_LT(image.pixelColor(r.left() + 2, r.bottom()).lightness(), 100) << "the outline";
}

TEST_F(HintManagerTest, DestroyingTheManagerLeavesTheControlsAsTheyWere) {
  FManager->SetHint(FButton, QStringLiteral("Refresh"), QString(), 5);
  Hover(FButton);
  ASSERT_TRUE(WaitShown());
  // The manager goes while its hint is showing. The moves and the click that follow would reach
  // freed memory if it stayed hooked to the button, and the form must keep no callout among its
  // children.
  FManager.reset();
  Away();
  Hover(FButton);
  QTest::mouseClick(FButton, Qt::LeftButton, {}, FButton->rect().center());
  EXPECT_EQ(FButton->Presses, 1);
  EXPECT_TRUE(FForm->findChildren<TCalloutRect *>().isEmpty());
}

TEST(HintManager, OneForTheProcess) {
  InitHintManager();
  THintManager *manager = HintManager();
  EXPECT_EQ(HintManager(), manager);
  EXPECT_EQ(manager->CommonTimeBefore(), 400);
  EXPECT_EQ(manager->TimeShow(), 2000);
  EXPECT_FALSE(manager->DynamicTime());
  // The manager takes over the bitmap: a second one replaces and frees the first, and finalizing
  // clears the last. The test must not delete them.
  THintManager::SetHelpButtonBitmap(new QPixmap(20, 20));
  THintManager::SetHelpButtonBitmap(new QPixmap(20, 20)); // the first is freed
  EXPECT_NE(THintManager::HelpButtonBitmap(), nullptr);
  FinalizeHintManager();
  EXPECT_EQ(THintManager::HelpButtonBitmap(), nullptr);
  // A second call with nothing left to free has to be harmless.
  FinalizeHintManager();
}
