#include "LSControls.h"

#include "UAccessibility.h"
#include "UKeyScope.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

// ---------------------------------------------------------------------------
// TLslabel

TLslabel::TLslabel(QWidget *AParent) : QLabel(AParent) { Init(); }

TLslabel::TLslabel(const QString &AText, QWidget *AParent) : QLabel(AText, AParent) { Init(); }

void TLslabel::Init() {
  Accessibility::Install();
  setAttribute(Qt::WA_Hover);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  RefreshLook();
  FitToText();
}

void TLslabel::SetIsLink(bool AValue) {
  FIsLink = AValue;
  RefreshLook();
}

void TLslabel::SetIsUnderLineAlways(bool AValue) {
  FIsUnderLineAlways = AValue;
  RefreshLook();
}

void TLslabel::SetFontNormalColor(const QColor &AValue) {
  FFontNormalColor = AValue;
  RefreshLook();
}

QColor TLslabel::FontNormalColor() const {
  return FFontNormalColor.isValid() ? FFontNormalColor : palette().color(foregroundRole());
}

void TLslabel::SetIsShowLinkColor(bool AValue) {
  FIsShowLinkColor = AValue;
  RefreshLook();
}

void TLslabel::SetIsUnderLine(bool AValue) {
  FIsUnderLine = AValue;
  RefreshLook();
}

void TLslabel::SetAutoSize(bool AValue) {
  FAutoSize = AValue;
  setSizePolicy(AValue ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                AValue ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  FitToText();
}

void TLslabel::setText(const QString &AText) {
  QLabel::setText(AText);
  FitToText();
}

void TLslabel::FitToText() {
  updateGeometry();
  // In a layout the fixed size policy does the work; alone, resize here.
  if (FAutoSize && !(parentWidget() && parentWidget()->layout() && parentWidget()->layout()->indexOf(this) >= 0))
    resize(sizeHint());
}

QSize TLslabel::sizeHint() const {
  if (!FAutoSize)
    return QLabel::sizeHint();
  const QFontMetrics metrics(font());
  const QMargins m = contentsMargins();
  const int width = metrics.horizontalAdvance(text()) + 1;
  return QSize(width + m.left() + m.right() + 2 * margin(), metrics.height() + m.top() + m.bottom() + 2 * margin());
}

QSize TLslabel::minimumSizeHint() const { return FAutoSize ? sizeHint() : QLabel::minimumSizeHint(); }

void TLslabel::RefreshLook() {
  // A hovered link may be underlined and shows the link colour; every other
  // state shows the normal colour without underline.
  bool underline = false;
  bool link = false;
  if (FIsLink && (FIsUnderLineAlways || FIsHovered)) {
    underline = FIsUnderLine;
    link = FIsShowLinkColor && FIsHovered;
  }
  FUnderlined = underline;
  FShowsLinkColor = link;
  FShownLinkColor = FLinkColor;
  update();
}

void TLslabel::enterEvent(QEnterEvent *AEvent) {
  FIsHovered = true;
  if (FIsLink)
    setCursor(Qt::PointingHandCursor);
  RefreshLook();
  QLabel::enterEvent(AEvent);
}

void TLslabel::leaveEvent(QEvent *AEvent) {
  FIsHovered = false;
  setCursor(Qt::ArrowCursor);
  RefreshLook();
  QLabel::leaveEvent(AEvent);
}

void TLslabel::SetOnClick(std::function<void()> AProc) {
  FOnClick = std::move(AProc);
  // Reached with Tab only: a click on a link does not leave it focused.
  setFocusPolicy(FOnClick ? Qt::TabFocus : Qt::NoFocus);
  KeyScope::Watch();
}

void TLslabel::Click() {
  // A copy runs: the procedure may free the label.
  if (const auto proc = FOnClick)
    proc();
  emit clicked();
}

void TLslabel::mousePressEvent(QMouseEvent *AEvent) { FClick.Press(AEvent); }

void TLslabel::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (FClick.Release(AEvent, this))
    Click();
}

void TLslabel::keyPressEvent(QKeyEvent *AEvent) {
  if (!FOnClick || !ControlUtils::IsActivationKey(AEvent)) {
    QLabel::keyPressEvent(AEvent);
    return;
  }
  AEvent->accept();
  if (!AEvent->isAutoRepeat())
    Click();
}

// The focused link is underlined while the keyboard is in use, so its
// place can be seen.
void TLslabel::focusInEvent(QFocusEvent *AEvent) {
  QLabel::focusInEvent(AEvent);
  FShowsFocus = KeyScope::KeyboardInUse();
  update();
}

void TLslabel::focusOutEvent(QFocusEvent *AEvent) {
  QLabel::focusOutEvent(AEvent);
  FShowsFocus = false;
  update();
}

void TLslabel::paintEvent(QPaintEvent *) {
  // Drawn here rather than by the style: the colour and the underline are
  // the label's own, the style only gives the font's family and size.
  QPainter painter(this);
  QFont drawFont = font();
  drawFont.setUnderline(FUnderlined || (FShowsFocus && hasFocus()));
  painter.setFont(drawFont);
  painter.setPen(CurrentColor());
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int flags = int(alignment());
  if (wordWrap())
    flags |= Qt::TextWordWrap;
  painter.drawText(area, flags, ShownText());
}

QString TLslabel::ShownText() const {
  // A line given less room than it needs ends in an ellipsis rather than
  // being cut off mid-character.
  if (wordWrap() || text().contains(QLatin1Char('\n')))
    return text();
  const QFontMetrics metrics(font());
  const int room = contentsRect().width() - 2 * margin();
  if (metrics.horizontalAdvance(text()) <= room)
    return text();
  return metrics.elidedText(text(), Qt::ElideRight, room);
}

void TLslabel::changeEvent(QEvent *AEvent) {
  QLabel::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange)
    FitToText();
}

// ---------------------------------------------------------------------------
// TLsComboBox

TLsComboBox::TLsComboBox(QWidget *AParent) : QComboBox(AParent) {}

void TLsComboBox::wheelEvent(QWheelEvent *AEvent) {
  // Not even the base behaviour: the wheel never changes the selection. The
  // event goes on to the parent, which may scroll.
  AEvent->ignore();
}

// ---------------------------------------------------------------------------
// TLSListBox

TLSListBox::TLSListBox(QWidget *AParent) : QListWidget(AParent) {}

int TLSListBox::GetMultiCount() const {
  int count = 0;
  for (int i = 0; i < this->count(); ++i)
    if (item(i)->isSelected())
      ++count;
  return count;
}

void TLSListBox::contextMenuEvent(QContextMenuEvent *AEvent) {
  // The scroll area hands the viewport's event on: its position is in the
  // viewport's coordinates, as itemAt expects.
  QListWidgetItem *hit = itemAt(AEvent->pos());
  if (hit) {
    if (!hit->isSelected())
      clearSelection();
    hit->setSelected(true);
    setCurrentItem(hit, QItemSelectionModel::NoUpdate);
  } else {
    clearSelection();
    setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  }
  QListWidget::contextMenuEvent(AEvent);
}
