// Small layout helpers shared by the controls and views.
#pragma once

class QMouseEvent;
class QWidget;

namespace ControlUtils {
// Keeps the widget covering its parent's whole rectangle, ignoring the
// parent's layout and padding (now and on every resize of the parent).
void AlignToContents(QWidget *AWidget);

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
} // namespace ControlUtils
