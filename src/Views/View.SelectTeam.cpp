/*
 * Draws a centred list of team rows on a dimmed mask and reports a choice or a dismissal through
 * two callbacks. FillTeams builds the rows from the model during construction and marks the
 * current team. A click on a row, an accessibility press and Enter all end in SelectTeam, while
 * Escape and a click on the mask end in Rect_MaskClick. Both answer after a 10 ms delay, so the
 * handler that started them has returned before the caller can free the frame. FKeyRow ties
 * together the arrow keys, the outline and the focus reports, and is -1 while no row is reached.
 */
#include "View.SelectTeam.h"

#include "LSControls.h"
#include "Model.Brio.h"
#include "Tessel.Tasks.h"
#include "UAccessibility.h"
#include "UClickFilter.h"
#include "UKeyScope.h"
#include "ULanguageManager.h"
#include "UStyleBook.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {
const QColor KWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor KHover = QColor::fromRgba(0xFFF2F2F2);

// A rectangle painted in one colour.
class TFillRect : public QWidget {
public:
  TFillRect(QWidget *AParent, const QColor &AColor) : QWidget(AParent), FColor(AColor) {}
  void SetColor(const QColor &AColor) {
    FColor = AColor;
    update();
  }
  QColor Color() const { return FColor; }
  // A one-point line all round, in the inputs' focus colour.
  void SetOutline(bool AValue) {
    FOutline = AValue;
    update();
  }
  bool Outline() const { return FOutline; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), FColor);
    if (FOutline) {
      painter.setPen(QPen(QColor::fromRgba(0xFF418FD7), 1));
      // The pen is centred on its path, so the rectangle is pulled in by half a unit on each side.
      // For a 248 by 30 widget the path runs from 0.5 to 247.5 across and 0.5 to 29.5 down, which
      // keeps the whole line inside the widget.
      painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

private:
  QColor FColor;
  bool FOutline = false;
};
} // namespace

// ---------------------------------------------------------------------------
// TTeamListItem

TTeamListItem::TTeamListItem(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("TeamListItem"));
  setAttribute(Qt::WA_Hover);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FBackground = new TFillRect(this, KWhite);
  FBackground->setObjectName(QStringLiteral("FBackground"));
  layout->addWidget(FBackground);
  ClickFilter::OnClick(FBackground, [this] {
    if (FOnSelect)
      FOnSelect(FTeamInfo);
  });
  // The name and the states are functions that read the members when called, so they follow later
  // calls of SetTeam, SetIsSelected and SetIsKeyRow without being set again.
  Accessibility::Describe(this, QAccessible::ListItem, [this] { return FTeamInfo.Name; }, true);
  Accessibility::SetStates(this, [this](QAccessible::State &AState) {
    AState.selectable = true;
    AState.selected = FIsSelected;
    AState.focused = FIsKeyRow;
    AState.active = FIsKeyRow;
  });
  Accessibility::SetPress(this, [this] {
    if (FOnSelect)
      FOnSelect(FTeamInfo);
  });

  auto *inner = new QVBoxLayout(FBackground);
  inner->setContentsMargins(10, 5, 10, 5);
  FLabel = new QLabel(FBackground);
  FLabel->setObjectName(QStringLiteral("FLabel"));
  FLabel->setTextFormat(Qt::PlainText); // team names come from the service
  FLabel->setAlignment(Qt::AlignCenter);
  FLabel->setWordWrap(false);
  // Mouse events over the name go straight to FBackground, which carries the click handler.
  FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(FLabel);

  // The hover highlight: a very short fade between white and light grey.
  FColorAni = new QVariantAnimation(this);
  FColorAni->setObjectName(QStringLiteral("FColorAni"));
  FColorAni->setStartValue(KWhite);
  FColorAni->setEndValue(KHover);
  FColorAni->setDuration(10);
  connect(FColorAni, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &AValue) { SetBackground(AValue.value<QColor>()); });
}

void TTeamListItem::SetTeam(const TTeam &AValue) {
  FTeamInfo = AValue;
  FLabel->setText(AValue.Name);
}

void TTeamListItem::SetIsSelected(bool AValue) {
  FIsSelected = AValue;
  // A fade still running would paint over the colour set next.
  FColorAni->stop();
  SetBackground(AValue ? KHover : KWhite);
}

void TTeamListItem::SetIsKeyRow(bool AValue) {
  // Outlined, not filled: the current team's row is already grey.
  FIsKeyRow = AValue;
  static_cast<TFillRect *>(FBackground)->SetOutline(AValue);
}

QColor TTeamListItem::BackgroundColor() const { return static_cast<TFillRect *>(FBackground)->Color(); }

void TTeamListItem::SetBackground(const QColor &AColor) { static_cast<TFillRect *>(FBackground)->SetColor(AColor); }

void TTeamListItem::enterEvent(QEnterEvent *AEvent) {
  QWidget::enterEvent(AEvent);
  // A selected row is already grey; the fade starts from white and would make it flash.
  if (FIsSelected)
    return;
  FColorAni->start();
}

void TTeamListItem::leaveEvent(QEvent *AEvent) {
  QWidget::leaveEvent(AEvent);
  if (FIsSelected)
    return;
  // Stopped first: a fade left running after a quick pass of the pointer would turn the row grey
  // again.
  FColorAni->stop();
  SetBackground(KWhite);
}

// ---------------------------------------------------------------------------
// TFrame_SelectTeam

TFrame_SelectTeam::TFrame_SelectTeam(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_SelectTeam"));
  resize(280, 380);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Alpha 0x22 is 34 of 255, so the black covers about 13 percent and what lies behind stays
  // visible.
  Rect_Mask = new TFillRect(this, QColor::fromRgba(0x22000000));
  Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
  layout->addWidget(Rect_Mask);
  ClickFilter::OnClick(Rect_Mask, [this] { Rect_MaskClick(); });

  auto *maskLayout = new QVBoxLayout(Rect_Mask);
  maskLayout->setContentsMargins(0, 0, 0, 0);
  Lst_Team = new TLSListBox(Rect_Mask);
  Lst_Team->setObjectName(QStringLiteral("Lst_Team"));
  Lst_Team->setFixedSize(248, 260);
  // Without focus, the list's built-in arrow handling stays out of the way of KeyPress, which
  // moves FKeyRow itself.
  Lst_Team->setFocusPolicy(Qt::NoFocus);
  Lst_Team->setFrameShape(QFrame::NoFrame);
  Lst_Team->setSelectionMode(QAbstractItemView::NoSelection);
  Lst_Team->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StyleBook::SetStyleLookup(Lst_Team, QStringLiteral("listboxstyle"));
  // The rows are widgets of their own: they are what the reader reads.
  Accessibility::Describe(Lst_Team, QAccessible::List, [] { return CurrentMessages[TOrcaMessageID::msgSwitchTeam]; });
  Accessibility::SetChildren(Lst_Team, [this] {
    QList<QWidget *> rows;
    for (int i = 0; i < Lst_Team->count(); ++i)
      if (QWidget *row = Row(i))
        rows << row;
    return rows;
  });
  Accessibility::Describe(Rect_Mask, QAccessible::Dialog, [] { return CurrentMessages[TOrcaMessageID::msgSwitchTeam]; });
  maskLayout->addWidget(Lst_Team, 0, Qt::AlignCenter);

  FillTeams();
  // The keyboard stays here: arrows move through the teams, Enter chooses,
  // Escape closes as a click beside the list does.
  KeyScope::Install(this, {[this] {
                             if (TTeamListItem *row = Row(FKeyRow))
                               SelectTeam(row->Team());
                           },
                           [this] { Rect_MaskClick(); }, [this](QKeyEvent *AEvent) { return KeyPress(AEvent); }});
}

void TFrame_SelectTeam::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  Accessibility::Opened(Rect_Mask, false);
  // Row gives null for -1, so when the current team is not in the list only the opening is
  // reported, not a row.
  if (TTeamListItem *row = Row(FKeyRow))
    Accessibility::FocusMoved(row);
}

// Turns an index into its row widget, with null for anything out of range, so callers can pass
// FKeyRow while it is still -1. The cast holds because FillTeams puts nothing but TTeamListItem
// widgets into the list.
TTeamListItem *TFrame_SelectTeam::Row(int AIndex) const {
  if (AIndex < 0 || AIndex >= Lst_Team->count())
    return nullptr;
  return static_cast<TTeamListItem *>(Lst_Team->itemWidget(Lst_Team->item(AIndex)));
}

bool TFrame_SelectTeam::KeyPress(QKeyEvent *AEvent) {
  int step = 0;
  if (AEvent->key() == Qt::Key_Down)
    step = 1;
  else if (AEvent->key() == Qt::Key_Up)
    step = -1;
  if (step == 0 || Lst_Team->count() == 0)
    return false;
  // With five teams and no key row yet, Down starts at 0 and Up at 4. After that the step is
  // clamped, not wrapped: Down on row 4 gives 5, which is cut back to 4. The count is above zero
  // here, so the clamp's bounds are in order.
  const int next =
      FKeyRow < 0 ? (step > 0 ? 0 : Lst_Team->count() - 1) : std::clamp(FKeyRow + step, 0, Lst_Team->count() - 1);
  if (TTeamListItem *row = Row(FKeyRow))
    row->SetIsKeyRow(false);
  FKeyRow = next;
  Row(FKeyRow)->SetIsKeyRow(true);
  Accessibility::FocusMoved(Row(FKeyRow));
  Lst_Team->scrollToItem(Lst_Team->item(FKeyRow));
  return true;
}

void TFrame_SelectTeam::FillTeams() {
  Lst_Team->clear();
  Lst_Team->setUpdatesEnabled(false);
  const TBrioModel *model = BrioModel();
  for (const TTeam &team : model->TeamList()) {
    // Constructing the item with the list as its parent already appends it, which is why its index
    // below is the count minus one.
    auto *row = new QListWidgetItem(Lst_Team);
    row->setSizeHint(QSize(Lst_Team->width(), 30));
    auto *item = new TTeamListItem(Lst_Team);
    item->SetTeam(team);
    item->SetIsSelected(team.ID == model->CurrentTeam().ID);
    // The first row with the current team's ID becomes the starting point for the arrow keys; a
    // later duplicate is still painted grey but does not move it.
    if (item->IsSelected() && FKeyRow < 0)
      FKeyRow = Lst_Team->count() - 1;
    item->SetOnSelect([this](const TTeam &ATeam) { SelectTeam(ATeam); });
    Lst_Team->setItemWidget(row, item);
  }
  Lst_Team->setUpdatesEnabled(true);
}

void TFrame_SelectTeam::SelectTeam(const TTeam &ATeam) {
  // The lambda holds its own copy of the team, because ATeam usually refers to a member of a row
  // and has to outlive this call until the timer fires.
  CallByTimeOut(
      10,
      [this, ATeam] {
        // A copy: the caller may free this frame from inside.
        if (const auto proc = FOnSelectTeamProc)
          proc(ATeam);
      },
      this);
}

void TFrame_SelectTeam::Rect_MaskClick() {
  CallByTimeOut(
      10,
      [this] {
        // Run from a copy as in SelectTeam, since the caller may free the frame, and the stored
        // function with it, during the call.
        if (const auto proc = FOnCloseProc)
          proc();
      },
      this);
}
