#include "View.Indicator.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

// ---------------------------------------------------------------------------
// TClickBlockRect

TClickBlockRect::TClickBlockRect(QWidget *AParent) : QWidget(AParent) {}

void TClickBlockRect::SetFill(const QColor &AValue) {
  FFill = AValue;
  update();
}

void TClickBlockRect::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), FFill);
}

void TClickBlockRect::mousePressEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TClickBlockRect::mouseReleaseEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TClickBlockRect::mouseDoubleClickEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TClickBlockRect::mouseMoveEvent(QMouseEvent *AEvent) { AEvent->accept(); }
void TClickBlockRect::wheelEvent(QWheelEvent *AEvent) { AEvent->accept(); }

// ---------------------------------------------------------------------------
// TActivityIndicator

TActivityIndicator::TActivityIndicator(QWidget *AParent) : QWidget(AParent) {
  // The spinner only shows; clicks fall through to the rectangle under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  FAnimation = new QVariantAnimation(this);
  FAnimation->setStartValue(0.0);
  FAnimation->setEndValue(360.0);
  FAnimation->setDuration(1000);
  FAnimation->setLoopCount(-1);
  connect(FAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &AValue) {
    FAngle = AValue.toReal();
    update();
  });
}

bool TActivityIndicator::IsRunning() const { return FAnimation->state() == QAbstractAnimation::Running; }

void TActivityIndicator::SetRunning(bool AValue) {
  if (AValue == IsRunning())
    return;
  if (AValue)
    FAnimation->start();
  else
    FAnimation->stop();
}

void TActivityIndicator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const qreal penWidth = qMax<qreal>(2.0, side / 10.0);
  const QRectF ring(QPointF((width() - side) / 2 + penWidth / 2, (height() - side) / 2 + penWidth / 2),
                    QSizeF(side - penWidth, side - penWidth));
  QPen track(QColor::fromRgba(0xFFEEEEEE), penWidth);
  painter.setPen(track);
  painter.drawEllipse(ring);
  QPen arc(QColor::fromRgba(0xFFFE4066), penWidth);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt counts sixteenths of a degree, anticlockwise: turn clockwise.
  painter.drawArc(ring, int(-FAngle * 16) + 90 * 16, -100 * 16);
}

// ---------------------------------------------------------------------------
// TFrame_Indicator

TFrame_Indicator::TFrame_Indicator(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Indicator"));
  resize(320, 240);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Rect_Progress = new TClickBlockRect(this);
  Rect_Progress->setObjectName(QStringLiteral("Rect_Progress"));
  Rect_Progress->SetFill(QColor::fromRgba(0x01E0E0E0));
  layout->addWidget(Rect_Progress);

  auto *centre = new QGridLayout(Rect_Progress);
  centre->setContentsMargins(0, 0, 0, 0);
  AI_Progress = new TActivityIndicator(Rect_Progress);
  AI_Progress->setObjectName(QStringLiteral("AI_Progress"));
  AI_Progress->setFixedSize(30, 30);
  centre->addWidget(AI_Progress, 0, 0, Qt::AlignCenter);
  AI_Progress->SetRunning(true);
}
