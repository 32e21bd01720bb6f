// The upload's bar. It draws every step it is given at once, but tells a
// screen reader the percent (with the stage's text before it) only a few
// times a second and whenever the stage changes: a reader that spoke each
// step of a fast upload would never finish a sentence.
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QString>

class QTimer;

class TBrioProgressBar : public QProgressBar {
  Q_OBJECT
public:
  static constexpr int TellIntervalMs = 400;

  explicit TBrioProgressBar(QWidget *AParent = nullptr);

  // Draws AValue now; tells it (and AStage) when the last telling is long
  // enough ago, the stage is new or the bar is full, else once the interval
  // is over. Back to the minimum: drawn and told at once, nothing pending.
  void SetProgress(int AValue, const QString &AStage);
  // The value drawn now; QProgressBar's value() is the one last told.
  int Shown() const { return FShown; }

  // What the reader was last told.
  int ToldValue() const { return value(); }
  QString ToldText() const;
  QString Stage() const { return FStage; }

signals:
  // Each step drawn.
  void ShownChanged(int AValue);

protected:
  void initStyleOption(QStyleOptionProgressBar *AOption) const override;

private:
  void Tell();

  int FShown = 0;
  QString FStage;
  QString FToldStage;
  QElapsedTimer FToldAt;
  QTimer *FPending = nullptr;
};
