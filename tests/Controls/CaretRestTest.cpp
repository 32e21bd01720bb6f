// The caret stops redrawing its field once the user leaves the window alone,
// and blinks again at the next input.
#include "ControlsTestSupport.h"
#include "UCaretRest.h"

#include <QLineEdit>

namespace {

class TPaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Paint)
      ++Paints;
    return QObject::eventFilter(AObject, AEvent);
  }
};

class CaretRestTest : public ControlsTest {};

TEST_F(CaretRestTest, CaretRestsWithoutInputAndBlinksAgainAtTheNextKey) {
  auto *edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("Edt_Account"));
  edit->setFixedSize(180, 32);
  Show(edit);
  edit->setFocus(Qt::TabFocusReason);
  TPaintCounter counter;
  edit->installEventFilter(&counter);

  CaretRest::Install(1000);
  ASSERT_TRUE(TestSupport::WaitUntil([] { return CaretRest::IsResting(); }, 10000));
  QCoreApplication::processEvents();
  counter.Paints = 0;
  QTest::qWait(1600); // three blinks' worth
  EXPECT_EQ(counter.Paints, 0) << "the resting caret still redraws its field";

  // A key wakes the caret; while the user goes on moving the pointer it
  // keeps blinking (redraws come without any further change to the text).
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(edit->text(), QStringLiteral("a"));
  QCoreApplication::processEvents();
  counter.Paints = 0;
  QElapsedTimer watch;
  watch.start();
  int step = 0;
  while (counter.Paints < 2 && watch.elapsed() < 8000) {
    QTest::mouseMove(FHost.get(), QPoint(2 + (++step % 2), 2));
    QTest::qWait(100);
  }
  EXPECT_GE(counter.Paints, 2) << "the caret does not blink after a key";
  EXPECT_FALSE(CaretRest::IsResting());

  CaretRest::Install(24 * 3600 * 1000); // leave the rest of the suite blinking
}

} // namespace
