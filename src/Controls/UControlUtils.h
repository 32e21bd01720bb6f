// Small layout helpers shared by the controls and views.
#pragma once

class QWidget;

namespace ControlUtils {
// Keeps the widget covering its parent's whole rectangle, ignoring the
// parent's layout and padding (now and on every resize of the parent).
void AlignToContents(QWidget *AWidget);
} // namespace ControlUtils
