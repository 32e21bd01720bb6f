#include "LsImage.h"

#include "UAccessibility.h"
#include "UKeyScope.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TLsImage::TLsImage(QWidget *AParent) : QWidget(AParent) {
  Accessibility::Install();
  setAttribute(Qt::WA_Hover);
}

void TLsImage::SetDefaultMultiResBitmap(const QIcon &AValue) {
  FDefaultMultiResBitmap = AValue;
  FollowFocusPolicy();
  // Shown at once, even under the pointer, until the next enter.
  Display(FDefaultMultiResBitmap);
}

void TLsImage::Display(const QIcon &AValue) {
  FBitmap = AValue;
  update();
}

QSize TLsImage::sizeHint() const {
  const QList<QSize> sizes = FDefaultMultiResBitmap.availableSizes();
  if (sizes.isEmpty())
    return QSize(16, 16);
  // The smallest bitmap is the one for scale 1: its size in points.
  QSize smallest = sizes.first();
  for (const QSize &size : sizes)
    if (size.width() < smallest.width())
      smallest = size;
  return smallest;
}

void TLsImage::paintEvent(QPaintEvent *) {
  if (FBitmap.isNull())
    return;
  QPainter painter(this);
  // QIcon picks the bitmap made for the painter's screen scale.
  FBitmap.paint(&painter, rect(), Qt::AlignCenter);
}

void TLsImage::enterEvent(QEnterEvent *AEvent) {
  FIsHovered = true;
  Display(FHoverMultiResBitmap);
  QWidget::enterEvent(AEvent);
}

void TLsImage::leaveEvent(QEvent *AEvent) {
  FIsHovered = false;
  Display(FShowsFocus && hasFocus() ? FHoverMultiResBitmap : FDefaultMultiResBitmap);
  QWidget::leaveEvent(AEvent);
}

void TLsImage::SetOnClick(std::function<void()> AProc) {
  FOnClick = std::move(AProc);
  FollowFocusPolicy();
}

void TLsImage::SetHoverMultiResBitmap(const QIcon &AValue) {
  FHoverMultiResBitmap = AValue;
  FollowFocusPolicy();
}

// Without a look of its own under the pointer the keyboard's place could not
// be seen on it: such a picture (a dialog's close cross, which Escape does
// the work of) is no stop of Tab.
void TLsImage::FollowFocusPolicy() {
  const bool ownHover =
      !FHoverMultiResBitmap.isNull() && FHoverMultiResBitmap.cacheKey() != FDefaultMultiResBitmap.cacheKey();
  setFocusPolicy(FOnClick && ownHover ? Qt::TabFocus : Qt::NoFocus);
  if (FOnClick)
    KeyScope::Watch();
}

void TLsImage::Click() {
  // A copy runs: the procedure may free the image.
  if (const auto proc = FOnClick)
    proc();
  emit clicked();
}

void TLsImage::keyPressEvent(QKeyEvent *AEvent) {
  if (!FOnClick || !ControlUtils::IsActivationKey(AEvent)) {
    QWidget::keyPressEvent(AEvent);
    return;
  }
  AEvent->accept();
  if (!AEvent->isAutoRepeat())
    Click();
}

// The keyboard's place shows as the hover picture (a picture button has no
// other look of its own); after a click it shows nothing.
void TLsImage::focusInEvent(QFocusEvent *AEvent) {
  QWidget::focusInEvent(AEvent);
  FShowsFocus = KeyScope::KeyboardInUse();
  if (FShowsFocus && !FHoverMultiResBitmap.isNull())
    Display(FHoverMultiResBitmap);
}

void TLsImage::focusOutEvent(QFocusEvent *AEvent) {
  QWidget::focusOutEvent(AEvent);
  FShowsFocus = false;
  if (!FIsHovered)
    Display(FDefaultMultiResBitmap);
}

void TLsImage::mousePressEvent(QMouseEvent *AEvent) { FClick.Press(AEvent); }

void TLsImage::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (FClick.Release(AEvent, this))
    Click();
}
