#include "UCaretRest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>

namespace CaretRest {
namespace {

class TWatcher : public QObject {
public:
  explicit TWatcher(int AAfterMs) : QObject(qApp), FAfterMs(AAfterMs) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::CoarseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
    FLastInput.start();
    FTimer.start(FAfterMs);
    qApp->installEventFilter(this);
  }

  void SetDelay(int AAfterMs) {
    FAfterMs = AAfterMs;
    if (!FResting)
      FTimer.start(FAfterMs);
  }

  bool Resting() const { return FResting; }

  bool eventFilter(QObject *AObject, QEvent *AEvent) override {
    switch (AEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
      Input();
      break;
    default:
      break;
    }
    return QObject::eventFilter(AObject, AEvent);
  }

private:
  // Input only notes the moment; the timer looks at it when it fires, so a
  // stream of pointer moves costs no timer restarts.
  void Input() {
    FLastInput.restart();
    if (FResting) {
      FResting = false;
      QGuiApplication::styleHints()->setCursorFlashTime(FFlashTime);
      FTimer.start(FAfterMs);
    }
  }

  void Check() {
    const qint64 quiet = FLastInput.elapsed();
    if (quiet < FAfterMs) {
      FTimer.start(static_cast<int>(FAfterMs - quiet));
      return;
    }
    FFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (FFlashTime <= 0)
      return; // the system does not blink the caret anyway
    FResting = true;
    // A flash time of zero keeps the caret shown without a timer.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
  }

  int FAfterMs;
  int FFlashTime = 0;
  bool FResting = false;
  QElapsedTimer FLastInput;
  QTimer FTimer;
};

QPointer<TWatcher> GWatcher;

} // namespace

void Install(int AAfterMs) {
  if (GWatcher)
    GWatcher->SetDelay(AAfterMs);
  else
    GWatcher = new TWatcher(AAfterMs);
}

bool IsResting() { return GWatcher && GWatcher->Resting(); }

} // namespace CaretRest
