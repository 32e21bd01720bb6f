/*
 * Two values are kept apart: FShown, which is painted, and the base class's value(), which is what
 * has been told. SetProgress moves the first at once, then either calls Tell or leaves that to the
 * single-shot timer, which tells whatever is newest when it fires.
 */
#include "UProgressBar.h"

#include "UAccessibility.h"

#include <QAccessible>
#include <QLocale>
#include <QStyleOptionProgressBar>
#include <QTimer>

#include <algorithm>

TBrioProgressBar::TBrioProgressBar(QWidget *AParent) : QProgressBar(AParent) {
  Accessibility::Install();
  FPending = new QTimer(this);
  FPending->setSingleShot(true);
  connect(FPending, &QTimer::timeout, this, [this] { Tell(); });
}

void TBrioProgressBar::SetProgress(int AValue, const QString &AStage) {
  AValue = std::clamp(AValue, minimum(), maximum());
  if (AValue != FShown) {
    FShown = AValue;
    update();
    emit ShownChanged(AValue);
  }
  FStage = AStage;
  if (AValue == minimum() && AStage.isEmpty()) {
    FPending->stop();
    FToldAt.invalidate();
    Tell();
    return;
  }
  const bool due = !FToldAt.isValid() || FToldAt.elapsed() >= TellIntervalMs;
  // A full bar skips the wait only once: after that value() is already the maximum.
  if (due || AStage != FToldStage || (AValue == maximum() && value() != maximum())) {
    FPending->stop();
    Tell();
  } else if (!FPending->isActive() && (AValue != value() || AStage != FToldStage)) {
    // Told 150 ms ago, the timer runs for 250; later steps don't restart it, so a steady stream
    // can't postpone the telling.
    FPending->start(int(TellIntervalMs - FToldAt.elapsed()));
  }
}

QString TBrioProgressBar::ToldText() const {
  // The value itself serves as the percent, which fits a range of 0 to 100.
  const QString percent = QLocale().toString(value()) + QLatin1Char('%');
  return FToldStage.isEmpty() ? percent : FToldStage + QLatin1Char(' ') + percent;
}

void TBrioProgressBar::Tell() {
  const bool stageChanged = FStage != FToldStage;
  const bool valueChanged = FShown != value();
  FToldStage = FStage;
  FToldAt.start();
  // QProgressBar tells its own value changes while shown, one for each
  // step; the bar's told value moves only here.
  if (valueChanged)
    setValue(FShown);
  else if (stageChanged && isVisible()) {
    QAccessibleValueChangeEvent event(this, value());
    QAccessible::updateAccessibility(&event);
  }
  if (stageChanged)
    Accessibility::NameChanged(this);
}

void TBrioProgressBar::initStyleOption(QStyleOptionProgressBar *AOption) const {
  QProgressBar::initStyleOption(AOption);
  // The base class filled in value(), which may lag behind.
  AOption->progress = FShown;
}
