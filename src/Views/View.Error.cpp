#include "View.Error.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

TFrame_Error::TFrame_Error(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Error"));
  Lab_ErrorHint = new QLabel(this);
  Lab_ErrorHint->setObjectName(QStringLiteral("Lab_ErrorHint"));
  Lab_ErrorHint->setGeometry(0, 30, 240, 55);
}

void TFrame_Error::SetErrorMessage(const QString &AMessage) {
  FErrorMessage = AMessage;
  Lab_ErrorHint->setText(AMessage);
}

void TFrame_Error::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(0x01E0E0E0));
}

void TFrame_Error::mousePressEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TFrame_Error::mouseReleaseEvent(QMouseEvent *AEvent) { AEvent->accept(); }
