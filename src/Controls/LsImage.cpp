#include "LsImage.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

TLsImage::TLsImage(QWidget *AParent) : QWidget(AParent) { setAttribute(Qt::WA_Hover); }

void TLsImage::SetDefaultMultiResBitmap(const QIcon &AValue) {
  FDefaultMultiResBitmap = AValue;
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
  Display(FDefaultMultiResBitmap);
  QWidget::leaveEvent(AEvent);
}

void TLsImage::mousePressEvent(QMouseEvent *AEvent) { FClick.Press(AEvent); }

void TLsImage::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (!FClick.Release(AEvent, this))
    return;
  if (FOnClick)
    FOnClick();
  emit clicked();
}
