/*
 * Watches a widget's mouse events through an event filter and calls a stored procedure when a left
 * press is followed by a left release inside the widget. The widget owns its one filter as a named
 * child; a second OnClick finds that child and swaps the procedure, so one click does not run two.
 */
#include "UClickFilter.h"

#include <QMouseEvent>
#include <QWidget>

namespace ClickFilter {
namespace {
class TClickFilter : public QObject {
public:
  TClickFilter(QWidget *AWidget, std::function<void()> AProc) : QObject(AWidget), FProc(std::move(AProc)) {
    setObjectName(QStringLiteral("ClickFilter"));
  }
  void SetProc(std::function<void()> AProc) { FProc = std::move(AProc); }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    auto *widget = static_cast<QWidget *>(AWatched);
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        FPressed = true;
        return true;
      }
      break;
    case QEvent::MouseButtonRelease: {
      auto *mouse = static_cast<QMouseEvent *>(AEvent);
      if (mouse->button() != Qt::LeftButton)
        break;
      const bool inside = FPressed && widget->rect().contains(mouse->position().toPoint());
      // Cleared before the call, since the filter may no longer exist once the procedure returns.
      FPressed = false;
      if (inside && FProc) {
        // A copy: the procedure may replace or free this filter.
        const std::function<void()> proc = FProc;
        proc();
      }
      return true;
    }
    default:
      break;
    }
    return false;
  }

private:
  std::function<void()> FProc;
  bool FPressed = false;
};
} // namespace

void OnClick(QWidget *AWidget, std::function<void()> AProc) {
  if (!AWidget)
    return;
  // Direct children only: a clickable label inside this widget carries a filter of the same name.
  if (auto *existing = AWidget->findChild<TClickFilter *>(QStringLiteral("ClickFilter"), Qt::FindDirectChildrenOnly)) {
    existing->SetProc(std::move(AProc));
    return;
  }
  AWidget->installEventFilter(new TClickFilter(AWidget, std::move(AProc)));
}
} // namespace ClickFilter
