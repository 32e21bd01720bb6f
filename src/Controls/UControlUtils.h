// Small layout helpers shared by the controls and views.
#pragma once

class QAbstractButton;
class QKeyEvent;
class QMouseEvent;
class QWidget;

#include <QColor>
#include <QPointF>

class QPainter;
class QRect;

namespace ControlUtils {
// Keeps the widget covering its parent's whole rectangle, ignoring the
// parent's layout and padding (now and on every resize of the parent).
void AlignToContents(QWidget *AWidget);

// Enter and Return on the focused button click it, as Space does (a plain
// push button takes them only inside a dialog).
void ClickOnEnter(QAbstractButton *AButton);

// Return, Enter (either one) and Space with no modifier but the keypad's:
// the keys that click a focused link or picture button.
bool IsActivationKey(const QKeyEvent *AEvent);

// A left press followed by a release inside the widget is a click; both
// events are kept by the widget.
class TClickTracker {
public:
  void Press(QMouseEvent *AEvent);
  // True when this release completes a click inside AWidget.
  bool Release(QMouseEvent *AEvent, const QWidget *AWidget);

private:
  bool FPressed = false;
};
// A soft drop shadow under a rectangular card, painted from a small picture
// made once (its corners and edges, stretched along the sides) instead of
// by a graphics effect, which renders the whole card into a picture and
// blurs it again at every repaint of anything on it.
struct TSoftShadow {
  int BlurRadius = 12;          // how far the shadow reaches beyond the card
  QPointF Offset = {0, 3};      // where the shadow lies relative to the card
  QColor Color = {0, 0, 0, 51}; // at full cover (black at 0.2)

  // ACardIsOpaque: the card covers what lies under it, which is then not
  // drawn.
  void Paint(QPainter &APainter, const QRect &ACard, bool ACardIsOpaque = false) const;
};
} // namespace ControlUtils
