/*
 * Lays a nearly transparent layer over a frame to catch the mouse, and draws a turning arc on it
 * for the busy overlay. CoverWithCentred joins such a layer to the widget centred on it, which is
 * the spinner here and the white card in the error view. The spinner turns while it is both set to
 * run and visible; Follow compares the two with the animation and starts or stops it. Each
 * animation step stores an angle and asks for a repaint, and paintEvent draws from that angle.
 */
#include "View.Indicator.h"

#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UKeyScope.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

// ---------------------------------------------------------------------------
// TClickBlockRect

TClickBlockRect::TClickBlockRect(QWidget *AParent) : QWidget(AParent) {}

TClickBlockRect *TClickBlockRect::CoverWithCentred(QWidget *AFrame, QWidget *AChild) {
  // AFrame must come without a layout: a widget holds only one, and it is set here.
  auto *layout = new QVBoxLayout(AFrame);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *block = new TClickBlockRect(AFrame);
  block->setObjectName(QStringLiteral("Rect_Progress"));
  block->SetFill(QColor::fromRgba(0x01E0E0E0));
  layout->addWidget(block);
  auto *centre = new QGridLayout(block);
  centre->setContentsMargins(0, 0, 0, 0);
  // Adding AChild to the grid makes the block its parent, whatever parent it had before, so it is
  // hidden and deleted along with the block. The alignment keeps it at its own size instead of
  // stretching it over the cell.
  centre->addWidget(AChild, 0, 0, Qt::AlignCenter);
  return block;
}

void TClickBlockRect::SetFill(const QColor &AValue) {
  FFill = AValue;
  update();
}

void TClickBlockRect::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), FFill);
}

// Qt passes an ignored mouse event on to the parent widget; accepting it, here and in the four
// handlers below, ends it at this layer.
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
  // One turn a second, repeated until stopped by the loop count of -1. The arc looks the same at 0
  // and 360, so the restart does not show.
  FAnimation->setStartValue(0.0);
  FAnimation->setEndValue(360.0);
  FAnimation->setDuration(1000);
  FAnimation->setLoopCount(-1);
  connect(FAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &AValue) {
    FAngle = AValue.toReal();
    update();
  });
}

bool TActivityIndicator::IsRunning() const { return FRunning; }
bool TActivityIndicator::IsTurning() const { return FAnimation->state() == QAbstractAnimation::Running; }

void TActivityIndicator::SetRunning(bool AValue) {
  FRunning = AValue;
  Follow();
}

// It turns only while it can be seen: a spinner hidden (or left over from a
// hidden overlay) must not repaint sixty times a second for nothing.
void TActivityIndicator::Follow() {
  // isVisible() is false while any parent is hidden. SetRunning(true) in the overlay's constructor
  // therefore only records the wish, and the first show event starts the turning.
  const bool turn = FRunning && isVisible();
  if (turn && FAnimation->state() != QAbstractAnimation::Running)
    FAnimation->start();
  else if (!turn && FAnimation->state() != QAbstractAnimation::Stopped)
    FAnimation->stop();
}

void TActivityIndicator::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  Follow();
}

void TActivityIndicator::hideEvent(QHideEvent *AEvent) {
  QWidget::hideEvent(AEvent);
  Follow();
}

void TActivityIndicator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const qreal penWidth = qMax<qreal>(2.0, side / 10.0);
  // The pen lies half on each side of its line, so the ring is drawn in by half a pen. At 30 by 30
  // the pen is 3 and the ring runs from 1.5 with a side of 27, so the stroke just reaches the
  // edges. In an oblong widget the ring is centred.
  const QRectF ring(QPointF((width() - side) / 2 + penWidth / 2, (height() - side) / 2 + penWidth / 2),
                    QSizeF(side - penWidth, side - penWidth));
  QPen track(QColor::fromRgba(0xFFEEEEEE), penWidth);
  painter.setPen(track);
  painter.drawEllipse(ring);
  // The arc covers 100 degrees and starts at twelve o'clock when FAngle is 0. At 90 the start is
  // -1440 + 1440 = 0, which is three o'clock.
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

  AI_Progress = new TActivityIndicator(this);
  AI_Progress->setObjectName(QStringLiteral("AI_Progress"));
  AI_Progress->setFixedSize(30, 30);
  Accessibility::Describe(AI_Progress, QAccessible::ProgressBar, [] { return AccessibleText(TAccessibleText::Busy); },
                          true);
  Accessibility::SetStates(AI_Progress, [](QAccessible::State &AState) { AState.busy = true; });
  Rect_Progress = TClickBlockRect::CoverWithCentred(this, AI_Progress);
  AI_Progress->SetRunning(true);
  // Keys are caught like clicks: what was typed while a request runs would
  // change fields whose old values are already on their way.
  KeyScope::Install(this);
}
