// Pictures of the overlays and the report page over the window's white
// card, written to build/screenshots for a person to look at, with a few
// pixel checks where the look is the behaviour.
#include "UViewManager.h"
#include "View.Error.h"
#include "View.FreedBack.h"
#include "View.Indicator.h"

#include "TestLanguage.h"
#include "TestSupport.h"
#include "UStyleBook.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// Builds a throwaway card, lets AFill lay its widgets on it before it is shown, saves a PNG named
// after AName and returns the same image for pixel checks. The overlays are taken down before
// returning, because the card they lie on is a local that dies here.
QImage Picture(const char *AName, const std::function<void(QWidget *ACard)> &AFill) {
  QWidget card;
  card.setFixedSize(280, 380);
  card.setAutoFillBackground(true);
  QPalette palette = card.palette();
  palette.setColor(QPalette::Window, Qt::white);
  card.setPalette(palette);
  ViewManager()->SetAlertParent(&card);
  AFill(&card);
  card.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&card));
  // The condition is never true, so this just runs the event loop for 50 ms and lets painting
  // settle before the grab.
  TestSupport::WaitUntil([] { return false; }, 50);
  const QImage image = card.grab().toImage();
  QDir().mkpath(QStringLiteral(BRIO_SCREENSHOT_DIR));
  image.save(QStringLiteral(BRIO_SCREENSHOT_DIR "/") + QLatin1String(AName) + QStringLiteral(".png"));
  ViewManager()->HideIndicator();
  // Null when the picture had no error card. OnCloseProc() returns the procedure and the second
  // pair of parentheses runs it.
  if (TFrame_Error *error = ViewManager()->ErrorView())
    error->OnCloseProc()();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return image;
}
} // namespace

TEST(OverlayPictures, ErrorIndicatorAndReportPage) {
  TestSupport::LoadEnglishTexts();
  StyleBook::Install();

  const QImage error = Picture("overlay-error", [](QWidget *) {
    ViewManager()->ShowError(QStringLiteral("The project could not be uploaded. Please try again."));
  });
  // White card in the middle, the near-transparent layer around it.
  EXPECT_EQ(error.pixelColor(140, 160), QColor(Qt::white));
  EXPECT_EQ(error.pixelColor(5, 5).red(), 255);
  // The card is 132 high in 380, so it spans y 124 to 255; y 260 is just below it, in the middle
  // column.
  EXPECT_LT(error.pixelColor(140, 258 + 2).lightness(), 255) << "the card's shadow below it";

  const QImage busy = Picture("overlay-indicator", [](QWidget *) { ViewManager()->ShowIndicator(); });
  // Counts red pixels in the 30 by 30 square around the centre (140, 190). White also has a high
  // red value, so the limit on green is what excludes it.
  int red = 0;
  for (int y = 175; y < 205; ++y)
    for (int x = 125; x < 155; ++x)
      if (busy.pixelColor(x, y).red() > 200 && busy.pixelColor(x, y).green() < 150)
        ++red;
  EXPECT_GT(red, 10) << "the spinner's red arc in the middle";

  Picture("feedback", [](QWidget *ACard) {
    auto *page = new TFrame_Feedback(ACard);
    page->setGeometry(ACard->rect());
    page->SetErrorInfo(QString());
  });
  Picture("feedback-busy", [](QWidget *ACard) {
    auto *page = new TFrame_Feedback(ACard);
    page->setGeometry(ACard->rect());
    page->SetErrorInfo(QStringLiteral("Access violation at address 0040C6F2."));
    ViewManager()->ShowIndicator();
  });
  FinalizeLanguageManager();
}
