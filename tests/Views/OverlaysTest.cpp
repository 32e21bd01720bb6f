// The busy overlay and the error card, laid over a card as the window does,
// driven by real mouse events.
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Tessel.Exceptions.h"
#include "TestLanguage.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Overlays are removed with a deferred delete, which waits for the event loop. This carries out
// the pending ones at once, so that a count of children afterwards is exact.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Gives each test a fresh visible card as the alert parent, with a button under the overlays that
// counts its clicks. The view manager outlives the tests, so TearDown must take its overlays away.
class OverlaysTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void SetUp() override {
    FCard = std::make_unique<QWidget>();
    FCard->setFixedSize(280, 380);
    // The card owns the button; the raw pointer is valid only until FCard is reset.
    FButton = new QPushButton(QStringLiteral("Under"), FCard.get());
    FButton->setGeometry(90, 300, 100, 30); // below the error card
    QObject::connect(FButton, &QPushButton::clicked, [this] { ++FClicks; });
    FCard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FCard.get()));
    ViewManager()->SetAlertParent(FCard.get());
  }

  // The overlays go first, while their parent still exists, then their pending deletes, and the
  // card last.
  void TearDown() override {
    ViewManager()->HideIndicator();
    if (TFrame_Error *error = ViewManager()->ErrorView())
      error->OnCloseProc()();
    FlushDeletes();
    FCard.reset();
  }

  // Direct children only, so a widget of the same type nested deeper is not counted.
  template <typename T> QList<T *> Overlays() const {
    return FCard->findChildren<T *>(QString(), Qt::FindDirectChildrenOnly);
  }
  // Qt keeps child widgets in stacking order, so the last child is the topmost. The card must have
  // at least one child.
  bool IsOnTop(QWidget *AWidget) const { return FCard->children().last() == AWidget; }
  // Sends the event straight to the button, even if something covers it; use ClickAt to test what
  // an overlay blocks.
  void ClickButton() { QTest::mouseClick(FButton, Qt::LeftButton, {}, FButton->rect().center()); }
  void ClickAt(QPoint APoint) {
    // Through the window, so the widget under the point receives it.
    QTest::mouseClick(FCard->windowHandle(), Qt::LeftButton, {}, APoint);
  }

  std::unique_ptr<QWidget> FCard;
  QPushButton *FButton = nullptr;
  int FClicks = 0;
};

} // namespace

TEST_F(OverlaysTest, OneIndicatorHoweverOftenShownGoneAfterOneHide) {
  ViewManager()->HideIndicator(); // none yet: nothing happens
  EXPECT_EQ(ViewManager()->Indicator(), nullptr);

  ViewManager()->ShowIndicator();
  TFrame_Indicator *indicator = ViewManager()->Indicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->parentWidget(), FCard.get());
  EXPECT_EQ(indicator->geometry(), FCard->rect());
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_TRUE(indicator->AI_Progress->IsRunning());
  EXPECT_EQ(indicator->AI_Progress->size(), QSize(30, 30));
  // Both centres come out as (139, 189): the 30 by 30 spinner sits at (125, 175) and its integer
  // centre is (14, 14).
  EXPECT_EQ(indicator->AI_Progress->mapTo(FCard.get(), indicator->AI_Progress->rect().center()),
            FCard->rect().center());
  // The top byte is alpha, 1 of 255, so the layer is practically invisible. fromRgba keeps that
  // alpha, where QColor's plain QRgb constructor would drop it.
  EXPECT_EQ(indicator->Rect_Progress->Fill(), QColor::fromRgba(0x01E0E0E0));

  // Something laid over it later: the next call brings it back to the front.
  auto *later = new QWidget(FCard.get());
  later->show();
  ViewManager()->ShowIndicator();
  EXPECT_EQ(ViewManager()->Indicator(), indicator);
  EXPECT_TRUE(IsOnTop(indicator));
  FlushDeletes();
  EXPECT_EQ(Overlays<TFrame_Indicator>().size(), 1);

  ViewManager()->HideIndicator();
  EXPECT_EQ(ViewManager()->Indicator(), nullptr);
  // The pointer may still be read here because the delete is deferred; after the flush below it
  // dangles.
  EXPECT_FALSE(indicator->isVisible());
  FlushDeletes();
  EXPECT_TRUE(Overlays<TFrame_Indicator>().isEmpty());
  ViewManager()->HideIndicator();
}

// IsRunning is what was asked for and IsTurning is whether the animation is really going: it needs
// both running and visible. Each half is switched here while the other is held.
TEST_F(OverlaysTest, TheSpinnerTurnsOnlyWhileItCanBeSeen) {
  // A hidden spinner (an overlay hidden and not yet freed) must cost nothing.
  auto *holder = new QWidget(FCard.get());
  holder->hide();
  auto *spinner = new TActivityIndicator(holder);
  spinner->SetRunning(true);
  EXPECT_TRUE(spinner->IsRunning());
  EXPECT_FALSE(spinner->IsTurning());
  holder->show();
  EXPECT_TRUE(spinner->IsTurning());
  const qreal before = spinner->Angle();
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return spinner->Angle() != before; }));
  holder->hide();
  EXPECT_FALSE(spinner->IsTurning());
  EXPECT_TRUE(spinner->IsRunning());
  // Shown again first, so that SetRunning(false) is the only possible reason for the spinner to
  // stand still.
  holder->show();
  spinner->SetRunning(false);
  EXPECT_FALSE(spinner->IsTurning());
  delete holder;
}

TEST_F(OverlaysTest, ErrorCardShowsTheMessageAndANewerOneReplacesIt) {
  ViewManager()->ShowError(QStringLiteral("first"));
  ViewManager()->ShowError(QStringLiteral("second <b>plain</b>"));
  // The replaced card may still be waiting for its delete and would make the count 2.
  FlushDeletes();
  ASSERT_EQ(Overlays<TFrame_Error>().size(), 1);
  TFrame_Error *error = ViewManager()->ErrorView();
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(IsOnTop(error));
  EXPECT_EQ(error->geometry(), FCard->rect());
  EXPECT_EQ(error->ErrorMessage(), QStringLiteral("second <b>plain</b>"));
  EXPECT_EQ(error->Lab_ErrorHint->text(), error->ErrorMessage());
  // Plain text keeps the tags in the message as literal characters instead of turning them into
  // bold type.
  EXPECT_EQ(error->Lab_ErrorHint->textFormat(), Qt::PlainText);
  // The card: 240 by 132 in the middle, the message 30 from its top, OK
  // 20 above its bottom, the close image at (220, 10).
  EXPECT_EQ(error->Rect_Error->size(), QSize(240, 132));
  EXPECT_EQ(error->Rect_Error->geometry().center(), FCard->rect().center());
  EXPECT_EQ(error->Lab_ErrorHint->geometry(), QRect(0, 30, 240, 55));
  // 92 + 20 = 112, which leaves 20 of the card's 132 below the OK row.
  EXPECT_EQ(error->Layout1->geometry(), QRect(0, 92, 240, 20));
  EXPECT_EQ(error->Lab_ErrorOK->text(), QStringLiteral("OK"));
  EXPECT_EQ(error->Lab_ErrorOK->cursor().shape(), Qt::PointingHandCursor);
  // The link turns red under the pointer.
  QTest::mouseMove(error->Lab_ErrorOK, error->Lab_ErrorOK->rect().center());
  EXPECT_TRUE(
      TestSupport::WaitUntil([&] { return error->Lab_ErrorOK->CurrentColor() == QColor::fromRgba(0xFFFE4066); }, 1000));
  EXPECT_EQ(error->Img_ErrorClose->geometry(), QRect(220, 10, 10, 10));
  EXPECT_FALSE(error->Img_ErrorClose->Bitmap().isNull());
}

TEST_F(OverlaysTest, OkOrCloseRemovesTheCardTenMillisecondsLater) {
  for (const char *control : {"Lab_ErrorOK", "Img_ErrorClose"}) {
    SCOPED_TRACE(control);
    ViewManager()->ShowError(QStringLiteral("message"));
    TFrame_Error *error = ViewManager()->ErrorView();
    auto *target = error->findChild<QWidget *>(QLatin1String(control));
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // Not from inside the click: the card is still there right after it.
    EXPECT_EQ(ViewManager()->ErrorView(), error);
    // The close procedure runs from the event loop after the click has returned, so the test has
    // to wait for it.
    EXPECT_TRUE(TestSupport::WaitUntil([] { return ViewManager()->ErrorView() == nullptr; }));
    FlushDeletes();
    EXPECT_TRUE(Overlays<TFrame_Error>().isEmpty());
  }
}

// The click leaves a delayed close pending on the old card, and the new card arrives before it
// fires. A close that acted on whatever card is current would remove the wrong one.
TEST_F(OverlaysTest, AClickOnAReplacedCardNeverClosesItsSuccessor) {
  ViewManager()->ShowError(QStringLiteral("old"));
  TFrame_Error *old = ViewManager()->ErrorView();
  QTest::mouseClick(old->Lab_ErrorOK, Qt::LeftButton, {}, old->Lab_ErrorOK->rect().center());
  ViewManager()->ShowError(QStringLiteral("new"));
  // Waits 60 ms, well past the ten of the delayed close, so a stray close would have happened by
  // now.
  TestSupport::WaitUntil([] { return false; }, 60);
  FlushDeletes();
  ASSERT_NE(ViewManager()->ErrorView(), nullptr);
  EXPECT_EQ(ViewManager()->ErrorView()->ErrorMessage(), QStringLiteral("new"));
}

TEST_F(OverlaysTest, BothOverlaysBlockClicksOnTheWindow) {
  // Proves that the button counts clicks at all; otherwise the unchanged counts below would mean
  // nothing.
  ClickButton();
  ASSERT_EQ(FClicks, 1);
  // The button is a direct child of the card, so its geometry is already in the window coordinates
  // ClickAt expects: (139, 314), below the error card but under its surrounding layer.
  const QPoint button = FButton->geometry().center();
  struct TCase {
    const char *Name;
    std::function<void()> Show;
    std::function<void()> Hide;
  };
  const TCase cases[] = {
      {"indicator", [] { ViewManager()->ShowIndicator(); }, [] { ViewManager()->HideIndicator(); }},
      {"error", [] { ViewManager()->ShowError(QStringLiteral("x")); },
       [] { ViewManager()->ErrorView()->OnCloseProc()(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Show();
    ClickAt(button);
    ClickAt(QPoint(5, 5));
    EXPECT_EQ(FClicks, 1);
    c.Hide();
    FlushDeletes();
    ClickAt(button);
    // The same click now gets through, so it was the overlay that stopped it: 1 while covered, 2
    // once gone.
    EXPECT_EQ(FClicks, 2);
    // Back to 1, the count the next case starts from.
    FClicks = 1;
  }
}

TEST_F(OverlaysTest, AnErrorInTheCloseProcedureReachesTheApplicationHandler) {
  QString seen;
  SetApplicationErrorHandler([&](const QString &AMessage) { seen = AMessage; });
  ViewManager()->ShowError(QStringLiteral("message"));
  TFrame_Error *error = ViewManager()->ErrorView();
  // Copied before it is replaced, so the wrapper can still do the real closing. It closes first
  // and throws afterwards, which is why the card is expected to be gone despite the error.
  auto close = error->OnCloseProc();
  error->SetOnCloseProc([close] {
    close();
    throw ETesselError(QStringLiteral("failed while closing"));
  });
  // The click itself does not throw; the procedure runs later, during the wait below.
  QTest::mouseClick(error->Lab_ErrorOK, Qt::LeftButton, {}, error->Lab_ErrorOK->rect().center());
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !seen.isEmpty(); }));
  // The handler holds a reference to the local seen, so it must be removed before this test
  // returns.
  SetApplicationErrorHandler(nullptr);
  EXPECT_EQ(seen, QStringLiteral("failed while closing"));
  EXPECT_EQ(ViewManager()->ErrorView(), nullptr);
}

TEST(ViewManager, WithoutAParentNoOverlayBecomesAWindow) {
  // A QPointer becomes null if the widget is destroyed meanwhile, so putting it back at the end
  // cannot restore a dangling parent.
  QPointer<QWidget> keep = ViewManager()->AlertParent();
  ViewManager()->SetAlertParent(nullptr);
  ViewManager()->ShowIndicator();
  ASSERT_NE(ViewManager()->Indicator(), nullptr);
  // In Qt a visible widget without a parent is a window of its own, so the indicator may exist
  // here but must stay hidden.
  EXPECT_FALSE(ViewManager()->Indicator()->isVisible());
  ViewManager()->HideIndicator();
  FlushDeletes();
  ViewManager()->SetAlertParent(keep);
}
