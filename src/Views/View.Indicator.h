// The busy overlay: a spinner over the whole card that swallows every click
// while a request is under way.
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A rectangle that paints its fill and keeps every mouse event for itself,
// so nothing under it can be clicked even where the fill is all but
// transparent.
class TClickBlockRect : public QWidget {
  Q_OBJECT
public:
  explicit TClickBlockRect(QWidget *AParent);
  // Fills AFrame with a blocking layer named "Rect_Progress" (fill
  // x01E0E0E0) and holds AChild centred on it.
  static TClickBlockRect *CoverWithCentred(QWidget *AFrame, QWidget *AChild);
  QColor Fill() const { return FFill; }
  void SetFill(const QColor &AValue);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;

private:
  QColor FFill = QColor::fromRgba(0x01E0E0E0);
};

// A turning arc in the style book's colours (red on a light grey ring).
class TActivityIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TActivityIndicator(QWidget *AParent);
  // Whether it is set to turn (it does so while it is visible).
  bool IsRunning() const;
  void SetRunning(bool AValue);
  // Whether the arc is turning now.
  bool IsTurning() const;
  // The arc's start angle now, in degrees.
  qreal Angle() const { return FAngle; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;

private:
  void Follow();

  QVariantAnimation *FAnimation = nullptr;
  bool FRunning = false;
  qreal FAngle = 0;
};

class TFrame_Indicator : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Indicator(QWidget *AOwner);

  TClickBlockRect *Rect_Progress = nullptr;
  TActivityIndicator *AI_Progress = nullptr;
};
