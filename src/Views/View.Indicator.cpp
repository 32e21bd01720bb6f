#include "View.Indicator.h"

#include <QMouseEvent>
#include <QPainter>

TFrame_Indicator::TFrame_Indicator(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Indicator"));
  resize(320, 240);
}

void TFrame_Indicator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(0x01E0E0E0));
}

void TFrame_Indicator::mousePressEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TFrame_Indicator::mouseReleaseEvent(QMouseEvent *AEvent) { AEvent->accept(); }
