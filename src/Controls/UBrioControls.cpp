/*
 * Draws and runs the project chooser, a drop-down whose rows are projects or app sets that unfold
 * into member rows, along with the small painted parts it is built from. SetItems stores
 * references to the projects and Rebuild makes a row for each live one; a row's SetData makes the
 * member rows in turn. Heights flow upward: CalcHeight sizes a row, Layout stacks the rows, and
 * UpdatePopupSize fits the window. Mouse and keyboard share FKeyRow as the current row and both
 * end in ChooseItem, which closes the list before it calls the handler. Because the projects can
 * expire while rows still point at them, Click drops stale rows before it shows the list, and row
 * code tests Data() for null.
 */
#include "UBrioControls.h"

#include "UAccessibility.h"
#include "UKeyScope.h"
#include "UStyleBook.h"

#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

#include <algorithm>
#include <cmath>

namespace {
const QColor kFaceColor = QColor::fromRgba(0xFFF2F2F2);
const QColor kArrowColor = QColor::fromRgba(0xFF666666);
const QColor kTextColor = QColor::fromRgba(0xFF1A1A1A);
// Drawn in a box of 8 by 8: from (0, 2) across to (8, 2), down to (4, 6) and back, a triangle
// pointing down. The one below has its tip at (6, 4) and points right.
const QString kArrowDown = QStringLiteral("M0 2 H8 L4 6Z");
const QString kArrowRight = QStringLiteral("M2 0 L6 4 L2 8Z");
constexpr int kButtonWidth = 36; // the face's arrow area
constexpr int kRowButtonWidth = 20;
constexpr int kArrowSize = 8;
constexpr int kTextMargin = 5;
constexpr int kListPadding = 5; // above and below the rows
constexpr int kMemberIndent = 10;
// The pop-up window is larger than its white card by the room its shadow
// needs, so the shadow is not cut off at the window's edge.
constexpr int kShadowSide = 8;
// There is no matching room above, as the card starts at the window's top edge.
constexpr int kShadowBottom = 10;

// Works on a copy of the palette, so the label's other colours stay as they are.
void SetTextColor(QLabel *ALabel, const QColor &AColor) {
  QPalette palette = ALabel->palette();
  palette.setColor(QPalette::WindowText, AColor);
  palette.setColor(QPalette::Text, AColor);
  ALabel->setPalette(palette);
}

// Cuts the text after the last whole word that fits, with an ellipsis.
QString TrimToWords(const QString &AText, const QFontMetrics &AMetrics, int AWidth) {
  if (AWidth <= 0)
    return QString();
  if (AMetrics.horizontalAdvance(AText) <= AWidth)
    return AText;
  const QString ellipsis(QChar(0x2026));
  QString text = AText;
  // Drops one more word per round and measures with the ellipsis added, as that needs room too.
  // "Alpha Beta Gamma" is tried as "Alpha Beta…" and then as "Alpha…". The text gets shorter each
  // time, so the loop ends.
  while (!text.isEmpty()) {
    int cut = text.lastIndexOf(QLatin1Char(' '));
    if (cut <= 0) {
      // A single word longer than the room: cut it by characters.
      return AMetrics.elidedText(AText, Qt::ElideRight, AWidth);
    }
    text = text.left(cut).trimmed();
    if (AMetrics.horizontalAdvance(text + ellipsis) <= AWidth)
      return text + ellipsis;
  }
  // Reached when trimming left nothing and even the ellipsis by itself is too wide.
  return AMetrics.elidedText(AText, Qt::ElideRight, AWidth);
}
} // namespace

// ---------------------------------------------------------------- TBrioPath

TBrioPath::TBrioPath(QWidget *AParent) : QWidget(AParent) {
  // Presses go through to the widget underneath, so an arrow does not block the button it is drawn
  // on.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

// Parses once here, so painting just draws the finished path. An empty string gives an empty path,
// which paints nothing.
void TBrioPath::SetData(const QString &AData) {
  FData = AData;
  FPath = ParsePath(AData);
  update();
}

void TBrioPath::SetFill(const QColor &AColor) {
  FFill = AColor;
  update();
}

// Reads a small path language: M, L, H, V and Z with plain decimal numbers, all taken as absolute
// coordinates. Numbers are collected until the next letter shows that the command before them is
// complete; other characters merely separate tokens.
QPainterPath TBrioPath::ParsePath(const QString &AData) {
  QPainterPath path;
  static const QRegularExpression token(QStringLiteral("([MLHVZmlhvz])|(-?\\d+(?:\\.\\d+)?)"));
  QChar command;
  std::vector<double> numbers;
  QPointF current;
  // Draws the pending command with the numbers gathered for it. In "M0 2 H8 L4 6Z" the H flushes a
  // move to (0, 2), the L flushes a line to (8, 2), and the Z flushes a line to (4, 6) before it
  // closes the shape.
  auto flush = [&] {
    const QChar c = command.toUpper();
    if (c == QLatin1Char('M') || c == QLatin1Char('L')) {
      // Takes numbers in pairs and ignores a lone last one. After an M, the first pair moves and
      // further pairs draw lines.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
        current = QPointF(numbers[i], numbers[i + 1]);
        if (c == QLatin1Char('M') && i == 0)
          path.moveTo(current);
        else
          path.lineTo(current);
      }
    } else if (c == QLatin1Char('H')) {
      // Changes x and keeps the y of the last point, so H works after whatever command set it. V
      // does the reverse.
      for (double x : numbers) {
        current.setX(x);
        path.lineTo(current);
      }
    } else if (c == QLatin1Char('V')) {
      for (double y : numbers) {
        current.setY(y);
        path.lineTo(current);
      }
    }
    numbers.clear();
  };
  auto it = token.globalMatch(AData);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedLength(1) > 0) {
      flush();
      command = m.captured(1).at(0);
      if (command.toUpper() == QLatin1Char('Z')) {
        path.closeSubpath();
        // Z takes no numbers; with the command cleared, the next flush draws nothing instead of
        // repeating the shape's last command.
        command = QChar();
      }
    } else {
      numbers.push_back(m.captured(2).toDouble());
    }
  }
  // The last command has no letter after it to flush it, so a path that does not end in Z would
  // lose its final line without this.
  flush();
  return path;
}

void TBrioPath::paintEvent(QPaintEvent *) {
  if (FPath.isEmpty())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(FFill);
  painter.drawPath(FPath);
}

// ---------------------------------------------------------------- TBrioRect

TBrioRect::TBrioRect(QWidget *AParent) : QWidget(AParent) {}

void TBrioRect::SetFill(const QColor &AColor) {
  FFill = AColor;
  update();
}
// Kept apart from the colour so that a highlight can be switched on and off while the fill colour
// stays set.
void TBrioRect::SetFillVisible(bool AValue) {
  FFillVisible = AValue;
  update();
}
void TBrioRect::SetRadius(double AValue) {
  FRadius = AValue;
  update();
}
void TBrioRect::SetStroke(const QColor &AColor) {
  FStroke = AColor;
  update();
}
void TBrioRect::SetBottomLine(bool AValue) {
  FBottomLine = AValue;
  update();
}
void TBrioRect::SetOutline(bool AValue) {
  FOutline = AValue;
  update();
}
void TBrioRect::SetPaddingLeft(int AValue) {
  FPaddingLeft = AValue;
  update();
}

// Paints from back to front: fill, bottom line, outline. The bottom line and the outline share one
// colour and appear only when they are switched on and that colour is valid.
void TBrioRect::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (FFillVisible && FFill.isValid() && FFill.alpha() > 0) {
    // Smoothing is for rounded corners; square edges stay sharp without it.
    painter.setRenderHint(QPainter::Antialiasing, FRadius > 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FFill);
    if (FRadius > 0)
      painter.drawRoundedRect(QRectF(rect()), FRadius, FRadius);
    else
      painter.drawRect(rect());
  }
  if (FBottomLine && FStroke.isValid()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Fills the last row of pixels, y 25 in a title 26 high.
    painter.fillRect(QRect(0, height() - 1, width(), 1), FStroke);
  }
  if (FOutline && FStroke.isValid()) {
    painter.setRenderHint(QPainter::Antialiasing, FRadius > 0);
    painter.setPen(QPen(FStroke, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen one wide is centred on its path. Moved in by half a pixel, the line covers the
    // outermost pixels; on the edge itself, half of it would be clipped away.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FRadius, FRadius);
  }
}

// Accepting the press keeps it from the parent and makes the release come here. Other buttons are
// swallowed as well, but do not arm a click.
void TBrioRect::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton)
    FPressed = true;
  AEvent->accept();
}

void TBrioRect::mouseReleaseEvent(QMouseEvent *AEvent) {
  // A click needs a left press that began here and a release still inside, so dragging off the
  // rectangle cancels it. The result is worked out before FPressed is cleared.
  const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
  FPressed = false;
  AEvent->accept();
  // Last, and a copy: the handler may rebuild the list this rectangle is in.
  if (click)
    if (auto handler = OnClick)
      handler();
}

void TBrioRect::enterEvent(QEnterEvent *AEvent) {
  QWidget::enterEvent(AEvent);
  if (OnMouseEnter)
    OnMouseEnter();
}

// ---------------------------------------------------------------- TBrioImage

TBrioImage::TBrioImage(QWidget *AParent) : QWidget(AParent) { Accessibility::Install(); }

void TBrioImage::SetBitmap(const QIcon &AValue) {
  FBitmap = AValue;
  // The size hint depends on the bitmap, so a layout has to be told to ask again.
  updateGeometry();
  update();
}

QSize TBrioImage::sizeHint() const {
  // The smallest bitmap is the one for scale 1: its size in points.
  QSize smallest;
  for (const QSize &size : FBitmap.availableSizes())
    if (!smallest.isValid() || size.width() < smallest.width())
      smallest = size;
  // With bitmaps 20, 30 and 40 wide the hint is the 20 wide one. An icon without listed sizes gets
  // 16 by 16, so it still takes up room.
  return smallest.isValid() ? smallest : QSize(16, 16);
}

void TBrioImage::paintEvent(QPaintEvent *) {
  if (FBitmap.isNull())
    return;
  QPainter painter(this);
  // QIcon picks the bitmap made for the painter's screen scale.
  FBitmap.paint(&painter, rect(), Qt::AlignCenter);
}

// ---------------------------------------------------------------- pop-up parts

// The drop-down window. A press outside its card closes it; a press on the
// combo box itself closes it without reaching the combo box, which would
// otherwise open it again at once.
class TComboPopup : public QWidget {
public:
  // A window of its own, yet a child of the combo box, which therefore deletes it. The
  // accessibility factory also recognises the pop-up by this parent.
  explicit TComboPopup(TProjectComboBox *ACombo)
      : QWidget(ACombo, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), FCombo(ACombo) {
    setObjectName(QStringLiteral("FPopup"));
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void mousePressEvent(QMouseEvent *AEvent) override {
    const QPoint global = AEvent->globalPosition().toPoint();
    const QRect card = FCombo->FBorder->geometry();
    // The card is compared in the window's own coordinates. The margin left for the shadow belongs
    // to the window but not to the card, so a press there closes the list too.
    if (!card.contains(AEvent->position().toPoint())) {
      const QRect comboRect(FCombo->mapToGlobal(QPoint(0, 0)), FCombo->size());
      if (comboRect.contains(global))
        setAttribute(Qt::WA_NoMouseReplay);
      AEvent->accept();
      close();
      return;
    }
    QWidget::mousePressEvent(AEvent);
  }
  // Reports the closing from here because hiding is common to all ways out: a choice, a key, a
  // press outside, or the system closing the pop-up.
  void hideEvent(QHideEvent *AEvent) override {
    QWidget::hideEvent(AEvent);
    FCombo->TellDropped();
  }
  // While the pop-up is open the keys arrive at this window, so it hands them to the combo box,
  // which knows the rows. Keys it does not use get Qt's default handling.
  void keyPressEvent(QKeyEvent *AEvent) override {
    if (FCombo->PopupKey(AEvent))
      AEvent->accept();
    else
      QWidget::keyPressEvent(AEvent);
  }

private:
  TProjectComboBox *FCombo;
};

// The column of rows inside the scroll box; the rows follow its width.
class TComboListColumn : public QWidget {
public:
  TComboListColumn(TProjectComboBox *ACombo, QWidget *AParent) : QWidget(AParent), FCombo(ACombo) {
    setObjectName(QStringLiteral("FListBox"));
  }

protected:
  void resizeEvent(QResizeEvent *AEvent) override {
    QWidget::resizeEvent(AEvent);
    // The scroll area may change the column's width by itself, for example when the scroll bar
    // appears, so the rows are adjusted here and not just in Layout.
    FCombo->PlaceRows();
  }

private:
  TProjectComboBox *FCombo;
};

// ---------------------------------------------------------------- TProjectComboBoxItem

TProjectComboBoxItem::TProjectComboBoxItem(QWidget *AOwner, TProjectComboBox *AListBox)
    : QWidget(AOwner), FListBox(AListBox) {
  Accessibility::Install();
  const int itemHeight = FListBox ? qRound(FListBox->ItemHeight()) : 26;

  FTitle = new TBrioRect(this);
  FTitle->setObjectName(QStringLiteral("FTitle"));
  FTitle->SetFill(kFaceColor);
  FTitle->SetFillVisible(false);
  FTitle->SetStroke(kFaceColor);
  FTitle->SetBottomLine(true);
  // The rectangles hold the callbacks and are children of the row, so the captured this lives as
  // long as they do.
  FTitle->OnClick = [this] { DoTitleClick(); };
  FTitle->OnMouseEnter = [this] { DoMouseEnter(); };

  FButton = new TBrioRect(FTitle);
  FButton->setObjectName(QStringLiteral("FButton"));
  FButton->SetFillVisible(false);
  FButton->OnClick = [this] { DoButtonClick(); };
  FButton->OnMouseEnter = [this] { DoMouseEnter(); };
  // Starts out letting presses through to the title; SetData turns that off for an app set.
  FButton->setAttribute(Qt::WA_TransparentForMouseEvents);

  FArrow = new TBrioPath(FButton);
  FArrow->setObjectName(QStringLiteral("FArrow"));
  FArrow->SetFill(kArrowColor);
  FArrow->setFixedSize(kArrowSize, kArrowSize);
  FArrow->hide();

  FLabel = new QLabel(FTitle);
  FLabel->setObjectName(QStringLiteral("FLabel"));
  FLabel->setTextFormat(Qt::PlainText); // names come from the service
  FLabel->setWordWrap(false);
  FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetTextColor(FLabel, kTextColor);

  // Holds the member rows; clicks on the gaps between them do nothing.
  FContent = new QWidget(this);
  FContent->setObjectName(QStringLiteral("FContent"));
  FContent->hide();

  resize(AOwner ? AOwner->width() : 0, itemHeight);
  FTitle->setGeometry(0, 0, width(), itemHeight);
}

// Fills the row and, for an app set, builds a member row for each project in it by calling itself
// on the new row. The old member rows go first, so the row can be filled again. The height is
// worked out last, when the number of members is known.
void TProjectComboBoxItem::SetData(TBrioOlProject *AValue) {
  FData = TBrioOlProjectRef(AValue);
  // A copy of the name, so the row can still draw and cut its text after the project has expired.
  FFullText = AValue ? AValue->Name : QString();
  const bool appSet = AValue && AValue->IsAppSet;
  FArrow->setVisible(appSet);
  // On a plain project the arrow area belongs to the title, and a click there chooses the project.
  // On an app set it takes the click itself and folds.
  FButton->setAttribute(Qt::WA_TransparentForMouseEvents, !appSet);
  FButton->setCursor(appSet ? Qt::PointingHandCursor : Qt::ArrowCursor);
  ClearItems();
  if (appSet && FListBox) {
    const int itemHeight = qRound(FListBox->ItemHeight());
    const auto &members = AValue->AppSets();
    for (size_t k = 0; k < members.size(); ++k) {
      auto *row = new TProjectComboBoxItem(FContent, FListBox);
      row->SetData(members[k].get());
      row->SetIndent(kMemberIndent);
      // One line closes the group: only its last member keeps it.
      row->SetSeparator(k + 1 == members.size());
      // Positions count from the top of the content area: with rows 26 high, the third member
      // starts at y 52.
      row->setGeometry(0, int(k) * itemHeight, FContent->width(), itemHeight);
      row->show();
      FItemList.push_back(row);
    }
  }
  if (appSet)
    UpdateArrow();
  else
    FArrow->SetData(QString());
  CalcHeight();
  LayoutTitle();
}

void TProjectComboBoxItem::ClearItems() {
  for (TProjectComboBoxItem *row : FItemList) {
    // Deferred: a rebuild may start inside one of these rows' own handlers.
    row->hide();
    row->deleteLater();
  }
  // Emptied at once, although the row objects live on until the event loop deletes them, so no
  // layout or search meets a row that is on its way out.
  FItemList.clear();
}

void TProjectComboBoxItem::SetIsHoverOrSelect(bool AValue) {
  FIsHoverOrSelect = AValue;
  FTitle->SetFillVisible(AValue);
}

// Looks through member rows too, because a member can go while its app set stays.
bool TProjectComboBoxItem::HasExpiredData() const {
  if (FData.Expired())
    return true;
  for (const TProjectComboBoxItem *row : FItemList)
    if (row->HasExpiredData())
      return true;
  return false;
}

// Sizes the row from its fold state. Folded rows and plain projects are one item high; an unfolded
// app set adds one item per member. It changes only this row, so the caller has to run Layout to
// move the rows below.
void TProjectComboBoxItem::CalcHeight() {
  const int itemHeight = FListBox ? qRound(FListBox->ItemHeight()) : 26;
  TBrioOlProject *data = Data();
  const bool unfolded = data && data->IsAppSet && !data->Collapse;
  int height = itemHeight;
  if (unfolded) {
    for (size_t k = 0; k < FItemList.size(); ++k) {
      FItemList[k]->CalcHeight();
      FItemList[k]->setGeometry(0, int(k) * itemHeight, width(), FItemList[k]->height());
    }
    // The one extra is the header: three members at 26 make 104, of which the content area gets
    // 78.
    height = int(FItemList.size() + 1) * itemHeight;
  }
  FContent->setVisible(unfolded);
  resize(width(), height);
  FContent->setGeometry(0, itemHeight, width(), height - itemHeight);
  FTitle->setGeometry(0, 0, width(), itemHeight);
}

void TProjectComboBoxItem::UpdateArrow() {
  TBrioOlProject *data = Data();
  if (data && data->IsAppSet)
    FArrow->SetData(data->Collapse ? kArrowRight : kArrowDown);
}

void TProjectComboBoxItem::SetSeparator(bool AValue) { FTitle->SetBottomLine(AValue); }
bool TProjectComboBoxItem::Separator() const { return FTitle->BottomLine(); }

void TProjectComboBoxItem::SetIndent(int AValue) {
  FTitle->SetPaddingLeft(AValue);
  // The indent shifts the arrow and narrows the label, so the text may have to be cut again.
  LayoutTitle();
}

void TProjectComboBoxItem::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  LayoutTitle();
}

// Places the parts for the current width. A member row 180 wide, indented by 10, has its label at
// 10 + 20 + 5 = 35 and 140 of room; a plain row starts at 25 and has 150.
void TProjectComboBoxItem::LayoutTitle() {
  const int itemHeight = FTitle->height();
  const int padding = FTitle->PaddingLeft();
  FTitle->resize(width(), itemHeight);
  FButton->setGeometry(padding, 0, kRowButtonWidth, itemHeight);
  FArrow->move((kRowButtonWidth - kArrowSize) / 2, (itemHeight - kArrowSize) / 2);
  const int labelLeft = padding + kRowButtonWidth + kTextMargin;
  const int labelWidth = std::max(0, width() - labelLeft - kTextMargin);
  FLabel->setGeometry(labelLeft, 0, labelWidth, itemHeight);
  // Cuts from the full name each time, not from the text shown, so words come back when the row
  // gets wider.
  FLabel->setText(TrimToWords(FFullText, FLabel->fontMetrics(), labelWidth));
  FContent->resize(width(), FContent->height());
  for (TProjectComboBoxItem *row : FItemList)
    row->resize(width(), row->height());
}

void TProjectComboBoxItem::DoTitleClick() {
  TBrioOlProject *data = Data();
  if (!data || data->IsAppSet || !FListBox)
    return; // an app set's title does nothing
  // Has to stay the last step: the handler that runs inside may rebuild the list or free the combo
  // box.
  FListBox->ChooseItem(this);
}

void TProjectComboBoxItem::DoButtonClick() { ToggleFold(); }

TProjectComboBoxItem *TProjectComboBoxItem::AppSetRow() const {
  // A member row lies in the content area of its app set's row.
  QWidget *content = parentWidget();
  // For a top row the same two steps up lead to the scroll area's viewport, where the cast gives
  // null. The answer therefore rests on how the widgets are nested, and another widget between row
  // and content area would break it.
  return content ? qobject_cast<TProjectComboBoxItem *>(content->parentWidget()) : nullptr;
}

// The fold state is kept in the project, not in the row, so it survives a rebuild. The row's own
// height comes first, because Layout stacks the others below it.
void TProjectComboBoxItem::ToggleFold() {
  TBrioOlProject *data = Data();
  if (!data || !data->IsAppSet || !FListBox)
    return;
  data->Collapse = !data->Collapse;
  CalcHeight();
  UpdateArrow();
  FListBox->Layout();
  QAccessible::State folded;
  // Both flags are set because they mark what changed, not the new state.
  folded.expanded = true;
  folded.collapsed = true;
  Accessibility::StateChanged(this, folded);
}

// The pointer does not highlight app sets, as a click on their title does nothing. The old
// highlight is cleared first, so one row at a time is lit.
void TProjectComboBoxItem::DoMouseEnter() {
  TBrioOlProject *data = Data();
  if (!data || data->IsAppSet || !FListBox)
    return;
  FListBox->ClearHighlights();
  SetIsHoverOrSelect(true);
  // The keyboard goes on from the row the pointer highlighted.
  FListBox->FKeyRow = this;
}

// ---------------------------------------------------------------- TProjectComboBox

TProjectComboBox::TProjectComboBox(QWidget *AOwner) : QWidget(AOwner) {
  Accessibility::Install();
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab like any drop-down; the face shows an outline then.
  setFocusPolicy(Qt::StrongFocus);
  KeyScope::Watch();

  FBox = new TBrioRect(this);
  FBox->setObjectName(QStringLiteral("FBox"));
  FBox->SetFill(kFaceColor);
  FBox->SetRadius(4);
  FBox->SetStroke(QColor::fromRgba(0xFF418FD7)); // the inputs' focus colour
  // The face, the button area and the text all let presses through, so the combo box gets them
  // itself and one handler covers its whole surface.
  FBox->setAttribute(Qt::WA_TransparentForMouseEvents);

  FButton = new QWidget(this);
  FButton->setObjectName(QStringLiteral("FButton"));
  FButton->setAttribute(Qt::WA_TransparentForMouseEvents);

  FArrow = new TBrioPath(FButton);
  FArrow->setObjectName(QStringLiteral("FArrow"));
  FArrow->setFixedSize(kArrowSize, kArrowSize);
  FArrow->SetData(kArrowDown);
  FArrow->SetFill(kArrowColor);

  FText = new QLabel(this);
  FText->setObjectName(QStringLiteral("FText"));
  FText->setTextFormat(Qt::PlainText); // names come from the service
  FText->setWordWrap(false);
  FText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FText->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetTextColor(FText, kTextColor);

  FPopup = new TComboPopup(this);

  FBorder = new TBrioRect(FPopup);
  FBorder->setObjectName(QStringLiteral("FBorder"));
  FBorder->SetFill(Qt::white);
  FBorder->SetRadius(4);

  FEffect = new QGraphicsDropShadowEffect(FBorder);
  FEffect->setOffset(0, 3);
  // The blur is 7.2, within the 8 left at each side. The shadow is also moved down by 3, hence the
  // larger margin at the bottom.
  FEffect->setBlurRadius(0.3 * 24);
  FEffect->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
  FBorder->setGraphicsEffect(FEffect);

  // Lies over the card as its sibling, not inside it: a graphics effect is applied to a widget
  // together with its children, so rows inside the card would be drawn through the shadow effect.
  // Being made later puts it on top.
  FScrollBox = new QScrollArea(FPopup);
  FScrollBox->setObjectName(QStringLiteral("FScrollBox"));
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FScrollBox->setWidgetResizable(true);
  FScrollBox->setAttribute(Qt::WA_TranslucentBackground);
  FScrollBox->viewport()->setAutoFillBackground(false);
  // The program's scroll bar look, as every list has it.
  StyleBook::SetStyleLookup(FScrollBox->verticalScrollBar(), QStringLiteral("scrollbarstyle"));
  // Kinetic scrolling by touch; mouse presses stay clicks on the rows.
  QScroller::grabGesture(FScrollBox->viewport(), QScroller::TouchGesture);

  FListBox = new TComboListColumn(this, FScrollBox);
  // The scroll area is resizable and so sets the column's width, while the height is fixed by hand
  // here and in Layout.
  FListBox->setFixedHeight(0);
  FScrollBox->setWidget(FListBox);
  FListBox->setAutoFillBackground(false); // setWidget turns it on

  resize(180, 32);
  // Called directly because Qt holds back the resize event of a widget that is not shown yet.
  UpdatePopupSize();
}

TProjectComboBox::~TProjectComboBox() {
  // The rows go with their parents; only the list of them is ours.
  FListItems.clear();
}

void TProjectComboBox::SetItemHeight(float AValue) {
  FItemHeight = AValue;
  Layout();
}

// Skips projects that have expired, so the result can be shorter than the list last set. The
// pointers are borrowed and should not be kept.
std::vector<TBrioOlProject *> TProjectComboBox::Items() const {
  std::vector<TBrioOlProject *> result;
  for (const TBrioOlProjectRef &ref : FItems)
    if (TBrioOlProject *project = ref.Get())
      result.push_back(project);
  return result;
}

// Stores references that can expire, not the projects themselves; the caller's list has to keep
// them alive.
void TProjectComboBox::SetItems(const TBrioOlProject::TList &AItems) {
  FItems.clear();
  for (const auto &project : AItems)
    FItems.emplace_back(project.get());
  Rebuild();
}

// Throws away all rows and makes new ones for the projects still alive. The current key row is
// dropped with them, and Layout at the end places the new rows and resizes the window.
void TProjectComboBox::Rebuild() {
  for (TProjectComboBoxItem *row : FListItems) {
    // Deferred: the rebuild may be asked for from inside a row's click.
    row->hide();
    row->deleteLater();
  }
  FListItems.clear();
  FKeyRow = nullptr;
  FListBox->setUpdatesEnabled(false);
  const int itemHeight = qRound(FItemHeight);
  std::vector<TBrioOlProject *> live = Items();
  for (size_t i = 0; i < live.size(); ++i) {
    auto *row = new TProjectComboBoxItem(FListBox, this);
    row->resize(FListBox->width(), itemHeight);
    row->SetData(live[i]);
    // Compared by ID, not by pointer, so the highlight is found again when the list was loaded
    // anew and the objects are different ones.
    if (!FSelectID.isEmpty() && live[i]->ID == FSelectID)
      row->SetIsHoverOrSelect(true);
    // The lines run between rows, so the last row has none.
    row->SetSeparator(i + 1 != live.size());
    row->show();
    FListItems.push_back(row);
    row->CalcHeight();
  }
  FListBox->setUpdatesEnabled(true);
  Layout();
}

void TProjectComboBox::DropExpiredRows() {
  for (TProjectComboBoxItem *row : FListItems) {
    if (row->HasExpiredData()) {
      Rebuild();
      // Rebuild has replaced the list this loop walks, so going on would use dead iterators. One
      // stale row is reason enough to rebuild everything.
      return;
    }
  }
}

// Stacks the rows and fits the column and the window to them. With an item height of 26, a plain
// row starts at 5 and is 26 high, an unfolded app set with two members starts at 31 and is 78
// high, and the column becomes 109 + 5 = 114. Without rows it is 0, with no padding.
void TProjectComboBox::Layout() {
  setUpdatesEnabled(false);
  int top = kListPadding;
  for (TProjectComboBoxItem *row : FListItems) {
    row->CalcHeight();
    row->setGeometry(0, top, FListBox->width(), row->height());
    top += row->height();
  }
  FListBox->setFixedHeight(FListItems.empty() ? 0 : top + kListPadding);
  UpdatePopupSize();
  setUpdatesEnabled(true);
}

// Adjusts widths alone. Heights and positions belong to Layout, which resizes the column and so
// can itself lead here.
void TProjectComboBox::PlaceRows() {
  for (TProjectComboBoxItem *row : FListItems)
    row->resize(FListBox->width(), row->height());
}

// Counts lines as seen: two plain projects and an unfolded app set with three members give 6,
// header included.
int TProjectComboBox::VisibleRowCount() const {
  int count = 0;
  for (const TProjectComboBoxItem *row : FListItems) {
    ++count;
    const TBrioOlProject *data = row->Data();
    if (data && data->IsAppSet && !data->Collapse)
      count += int(row->ItemList().size());
  }
  return count;
}

int TProjectComboBox::PopupHeight() const {
  const int count = VisibleRowCount();
  if (count == 0)
    return 0;
  // Grows with the rows up to FMaxRowCount and then stays; the rest is reached by scrolling. Three
  // rows of 26 give 78 + 10 = 88, provided the limit allows three.
  return qRound(std::min(count, FMaxRowCount) * FItemHeight) + 2 * kListPadding;
}

// Adds the shadow's room around the card: a combo box 180 wide gets a window 196 wide with the
// card at x 8. Card and scroll box share one rectangle, so both have to change together.
void TProjectComboBox::UpdatePopupSize() {
  const int height = PopupHeight();
  FPopup->resize(width() + 2 * kShadowSide, height + kShadowBottom);
  FBorder->setGeometry(kShadowSide, 0, width(), height);
  FScrollBox->setGeometry(kShadowSide, 0, width(), height);
}

void TProjectComboBox::ClearHighlights() {
  for (TProjectComboBoxItem *row : FListItems) {
    row->SetIsHoverOrSelect(false);
    // An app set's header shows a highlight only while the keyboard is on it.
    row->Title()->SetFillVisible(false);
    for (TProjectComboBoxItem *member : row->ItemList())
      member->SetIsHoverOrSelect(false);
  }
}

// Sets the choice from the program's side and does not call the change handler, unlike ChooseItem.
// The project need not be in the list yet: its text is shown at once, and Rebuild uses the stored
// ID to light its row later.
void TProjectComboBox::SetSelected(TBrioOlProject *AValue) {
  FSelected = TBrioOlProjectRef(AValue);
  if (!AValue) {
    FText->clear();
    Layout();
    return;
  }
  FSelectID = AValue->ID;
  FText->setText(AValue->Name);
  TellValue();
  for (TProjectComboBoxItem *row : FListItems) {
    TBrioOlProject *data = row->Data();
    if (!data)
      continue;
    if (!data->IsAppSet) {
      row->SetIsHoverOrSelect(data == AValue);
      continue;
    }
    for (TProjectComboBoxItem *member : row->ItemList()) {
      member->SetIsHoverOrSelect(member->Data() == AValue);
      if (member->IsHoverOrSelect()) {
        // Unfolds the app set that holds the chosen member, so the choice is visible when the list
        // opens. The Layout below then gives the members their room.
        data->Collapse = false;
        row->UpdateArrow();
      }
    }
  }
  Layout();
}

// The user's choice, by pointer or key. The list closes first, so a handler that opens a dialog
// does not find the pop-up still up, and the new value is in place before the handler reads it.
void TProjectComboBox::ChooseItem(TProjectComboBoxItem *AItem) {
  TBrioOlProject *data = AItem->Data();
  if (!data)
    return;
  ClosePopup();
  FSelected = TBrioOlProjectRef(data);
  FText->setText(data->Name);
  TellValue();
  // A copy runs: the handler may free the combo box, and the original.
  if (auto handler = FOnChange)
    handler(this);
}

bool TProjectComboBox::IsDropped() const { return FPopup->isVisible(); }

void TProjectComboBox::ClosePopup() {
  if (FPopup->isVisible())
    FPopup->close();
}

// Opens the list, or closes it if it is open. Without live projects there is nothing to show and
// it stays closed.
void TProjectComboBox::Click() {
  if (IsDropped()) {
    ClosePopup();
    return;
  }
  // Has to come before the emptiness test, since it can remove the last rows.
  DropExpiredRows();
  if (FListItems.empty())
    return;
  UpdatePopupSize();
  // Moved left by the shadow's margin so that the card, not the window, lines up with the face.
  // For a face at (100, 200) and 32 high, the window goes to (92, 232) and the card starts at x
  // 100.
  FPopup->move(mapToGlobal(QPoint(-kShadowSide, height())));
  FPopup->show();
  // The column takes the viewport's width only once the window is shown.
  Layout();
  // The keyboard starts on the chosen row, and the list opens scrolled so
  // that it shows.
  FKeyRow = nullptr;
  for (TProjectComboBoxItem *row : VisibleRows())
    if (row->IsHoverOrSelect())
      FKeyRow = row;
  if (FKeyRow)
    ScrollTo(FKeyRow, true);
  else
    FScrollBox->verticalScrollBar()->setValue(0);
  // Comes after the key row is chosen, because it announces that row as focused.
  TellDropped();
}

// Reports opening and closing alike. On opening, the reader is led to the current row; on closing,
// back to the combo box, but only if that has the focus, so the reader is not pulled away from
// another control.
void TProjectComboBox::TellDropped() {
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  Accessibility::StateChanged(this, changed);
  if (IsDropped() && FKeyRow)
    Accessibility::FocusMoved(FKeyRow);
  else if (!IsDropped() && hasFocus())
    Accessibility::FocusMoved(this);
}

void TProjectComboBox::TellValue() {
  QAccessibleValueChangeEvent event(this, FText->text());
  QAccessible::updateAccessibility(&event);
}

// The rows in the order seen, members right after their header. Folding has to be judged as in
// VisibleRowCount, and PopupKey uses positions in this list to step from row to row.
std::vector<TProjectComboBoxItem *> TProjectComboBox::VisibleRows() const {
  std::vector<TProjectComboBoxItem *> rows;
  for (TProjectComboBoxItem *row : FListItems) {
    rows.push_back(row);
    const TBrioOlProject *data = row->Data();
    if (data && data->IsAppSet && !data->Collapse)
      rows.insert(rows.end(), row->ItemList().begin(), row->ItemList().end());
  }
  return rows;
}

// Makes a row current for the keyboard: clears the old highlight, lights this one, scrolls to it
// and tells the reader. Null just clears.
void TProjectComboBox::SetKeyRow(TProjectComboBoxItem *ARow) {
  ClearHighlights();
  FKeyRow = ARow;
  if (!ARow)
    return;
  const TBrioOlProject *data = ARow->Data();
  // A header is lit by its fill alone and not marked as hovered or selected, so Click does not
  // later mistake it for the chosen row.
  if (data && data->IsAppSet)
    ARow->Title()->SetFillVisible(true);
  else
    ARow->SetIsHoverOrSelect(true);
  ScrollTo(ARow, false);
  if (IsDropped())
    Accessibility::FocusMoved(ARow);
}

void TProjectComboBox::ScrollTo(const TProjectComboBoxItem *ARow, bool ACentre) {
  QScrollBar *bar = FScrollBox->verticalScrollBar();
  // Mapped to the column, because a member row's own y counts from its app set's content area.
  const int top = ARow->mapTo(FListBox, QPoint(0, 0)).y();
  const int rowHeight = qRound(FItemHeight);
  const int view = FScrollBox->viewport()->height();
  // Puts the row's middle at the view's middle: a row at 265, 26 high, in a view of 140 gives 265
  // + 13 - 70 = 208. The scroll bar limits the value at both ends. Without centring, the list
  // moves just far enough to show the row, and not at all if it is already in view.
  if (ACentre)
    bar->setValue(top + rowHeight / 2 - view / 2);
  else if (top < bar->value())
    bar->setValue(top);
  else if (top + rowHeight > bar->value() + view)
    bar->setValue(top + rowHeight - view);
}

// Handles one key for the open list and returns whether it was used. The rows are collected anew
// for each key, since folding changes which ones can be reached.
bool TProjectComboBox::PopupKey(QKeyEvent *AEvent) {
  const std::vector<TProjectComboBoxItem *> rows = VisibleRows();
  if (rows.empty())
    return false;
  const auto at = std::find(rows.begin(), rows.end(), FKeyRow.data());
  // Is -1 with no current row, and also when the current row is a member hidden by folding.
  const int index = at == rows.end() ? -1 : int(at - rows.begin());
  const int last = int(rows.size()) - 1;
  // Stops at the ends instead of going round: with six rows, Down on index 5 asks for 6 and stays
  // at 5.
  const auto moveTo = [&](int AIndex) { SetKeyRow(rows[std::size_t(std::clamp(AIndex, 0, last))]); };
  TProjectComboBoxItem *row = FKeyRow.data();
  const TBrioOlProject *data = row ? row->Data() : nullptr;
  const bool appSet = data && data->IsAppSet;
  switch (AEvent->key()) {
  case Qt::Key_Down:
    moveTo(index < 0 ? 0 : index + 1);
    return true;
  case Qt::Key_Up:
    // With no current row, Up starts at the bottom and Down at the top.
    moveTo(index < 0 ? last : index - 1);
    return true;
  case Qt::Key_PageDown:
    moveTo(index < 0 ? 0 : index + FMaxRowCount);
    return true;
  case Qt::Key_PageUp:
    moveTo(index < 0 ? 0 : index - FMaxRowCount);
    return true;
  case Qt::Key_Home:
    moveTo(0);
    return true;
  case Qt::Key_End:
    moveTo(last);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // Folding keeps the list open, while choosing closes it. The choice may free the combo box
    // through its handler, so nothing of this object may be touched after it.
    if (appSet)
      row->ToggleFold();
    else if (row)
      ChooseItem(row);
    return true;
  case Qt::Key_Right:
    if (appSet && data->Collapse)
      row->ToggleFold();
    return true;
  case Qt::Key_Left:
    // Left works in two steps: on a member it goes to the header, and on an unfolded header it
    // folds.
    if (appSet && !data->Collapse)
      row->ToggleFold();
    else if (row && row->AppSetRow())
      SetKeyRow(row->AppSetRow());
    return true;
  case Qt::Key_Escape:
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    // Tab is used up by closing the list, so the focus does not move on with the same press.
    ClosePopup();
    return true;
  default:
    return false;
  }
}

void TProjectComboBox::keyPressEvent(QKeyEvent *AEvent) {
  const int key = AEvent->key();
  // The keypad flag is removed so that the keypad's Enter counts as a key without modifiers.
  const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
  const bool opens =
      (mods == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                                  key == Qt::Key_F4 || key == Qt::Key_Down || key == Qt::Key_Up)) ||
      (mods == Qt::AltModifier && (key == Qt::Key_Down || key == Qt::Key_Up));
  if (!opens) {
    QWidget::keyPressEvent(AEvent);
    return;
  }
  AEvent->accept();
  // Click would close an open list, and these keys are meant to open it.
  if (!IsDropped())
    Click();
}

// When the focus comes back from the pop-up, the outline keeps the state it had before, even if
// the mouse was used in the list. For other reasons it depends on the keyboard being in use.
void TProjectComboBox::focusInEvent(QFocusEvent *AEvent) {
  QWidget::focusInEvent(AEvent);
  // The outline marks where the keyboard is; after a click it shows nothing.
  FBox->SetOutline(KeyScope::KeyboardInUse() || (AEvent->reason() == Qt::PopupFocusReason && FBox->Outline()));
}

void TProjectComboBox::focusOutEvent(QFocusEvent *AEvent) {
  QWidget::focusOutEvent(AEvent);
  // Opening the pop-up takes the focus for a while; the outline stays.
  if (AEvent->reason() != Qt::PopupFocusReason)
    FBox->SetOutline(false);
}

// Places the parts by hand. At 180 by 32 the button area starts at x 144, the arrow sits at (14,
// 12) inside it, and the text gets 180 - 36 - 10 = 134 by 22. The pop-up follows the new width.
void TProjectComboBox::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  FBox->setGeometry(rect());
  FButton->setGeometry(width() - kButtonWidth, 0, kButtonWidth, height());
  FArrow->move((kButtonWidth - kArrowSize) / 2, (height() - kArrowSize) / 2);
  FText->setGeometry(kTextMargin, kTextMargin, std::max(0, width() - kButtonWidth - 2 * kTextMargin),
                     std::max(0, height() - 2 * kTextMargin));
  UpdatePopupSize();
}

void TProjectComboBox::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton)
    FPressed = true;
  AEvent->accept();
}

// Opens on release, and only after a press that was seen here. If the open pop-up took the press
// to close itself, FPressed is false and the release does not open the list again.
void TProjectComboBox::mouseReleaseEvent(QMouseEvent *AEvent) {
  const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
  FPressed = false;
  AEvent->accept();
  if (click)
    Click();
}
