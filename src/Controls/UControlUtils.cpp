#include "UControlUtils.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace ControlUtils {
namespace {
// Lives as a child of the covering widget, so it goes with it.
class TContentsFollower : public QObject {
public:
  explicit TContentsFollower(QWidget *AWidget) : QObject(AWidget), FWidget(AWidget) {
    setObjectName(Name());
    FWidget->installEventFilter(this);
    Attach();
  }

  // Found by name: the class has no meta-object of its own, so a search by
  // type would match any child.
  static QString Name() { return QStringLiteral("ContentsFollower"); }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched == FWidget && AEvent->type() == QEvent::ParentChange)
      Attach();
    else if (AWatched == FParent && AEvent->type() == QEvent::Resize && FWidget)
      FWidget->setGeometry(FParent->rect());
    return false;
  }

private:
  void Attach() {
    if (FParent)
      FParent->removeEventFilter(this);
    FParent = FWidget->parentWidget();
    if (FParent) {
      FParent->installEventFilter(this);
      FWidget->setGeometry(FParent->rect());
    }
  }
  QPointer<QWidget> FWidget;
  QPointer<QWidget> FParent;
};
} // namespace

void AlignToContents(QWidget *AWidget) {
  if (AWidget && !AWidget->findChild<QObject *>(TContentsFollower::Name(), Qt::FindDirectChildrenOnly))
    new TContentsFollower(AWidget);
}

void TClickTracker::Press(QMouseEvent *AEvent) {
  FPressed = AEvent->button() == Qt::LeftButton;
  AEvent->accept();
}

bool TClickTracker::Release(QMouseEvent *AEvent, const QWidget *AWidget) {
  const bool click =
      FPressed && AEvent->button() == Qt::LeftButton && AWidget->rect().contains(AEvent->position().toPoint());
  FPressed = false;
  AEvent->accept();
  return click;
}

} // namespace ControlUtils
