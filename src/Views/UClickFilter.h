// Turns a press and release inside any widget into a click procedure, so
// labels, pictures and plain rectangles of the views can act as buttons.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace ClickFilter {
// The procedure runs on a left-button release inside the widget that
// followed a press on it. Installing again replaces the procedure.
void OnClick(QWidget *AWidget, std::function<void()> AProc);
} // namespace ClickFilter
