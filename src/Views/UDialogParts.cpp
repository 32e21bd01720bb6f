#include "UDialogParts.h"

#include "LSControls.h"
#include "LsImage.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UBrioControls.h"
#include "UControlUtils.h"
#include "UKeyScope.h"
#include "UPictures.h"
#include "UStyleBook.h"

#include <QEvent>
#include <QHBoxLayout>

QString TrimBelowSpace(const QString &AText) {
  qsizetype first = 0, last = AText.size() - 1;
  while (first <= last && AText.at(first).unicode() < 33)
    ++first;
  while (last >= first && AText.at(last).unicode() < 33)
    --last;
  return AText.mid(first, last - first + 1);
}

TDialogFrame::TDialogFrame(QWidget *AOwner, const QString &ACardName, const QSize &ACardSize, bool AMaskCatchesClicks)
    : QWidget(AOwner), FMaskCatchesClicks(AMaskCatchesClicks) {
  resize(280, 380);

  FMask = new TBrioRect(this);
  FMask->setObjectName(QStringLiteral("Rect_Mask"));
  FMask->SetFill(QColor::fromRgba(0x22000000));
  // A layer that catches clicks does nothing with them; one that does not
  // lets them reach the controls beneath the dialog.
  FMask->setAttribute(Qt::WA_TransparentForMouseEvents, !AMaskCatchesClicks);
  ControlUtils::AlignToContents(FMask);

  FCard = new TBrioRect(this);
  FCard->setObjectName(ACardName);
  FCard->SetFill(Qt::white);
  FCard->SetRadius(4);
  FCard->resize(ACardSize);
  PlaceCard();
  FollowParent();
  // Tab stays inside the dialog; keys meant for what lies below come here.
  KeyScope::Install(this, {[this] { KeyConfirm(); }, [this] { KeyClose(); }, {}});
}

TDialogFrame::~TDialogFrame() {
  // A layer that lives beside the frame (see FollowParent) goes with it.
  if (FMask && FMask->parentWidget() != this)
    delete FMask.data();
}

TLsImage *TDialogFrame::AddCloseImage(const QString &AName) {
  auto *image = new TLsImage(FCard);
  image->setObjectName(AName);
  // The same picture under the pointer: only the cursor shows it is a button.
  const QIcon close = Pictures::Icon(QStringLiteral("close-10"), QSize(10, 10));
  image->SetDefaultMultiResBitmap(close);
  image->SetHoverMultiResBitmap(close);
  image->setGeometry(220, 10, 10, 10);
  image->setCursor(Qt::PointingHandCursor);
  Accessibility::Describe(image, QAccessible::Button, [] { return AccessibleText(TAccessibleText::Close); });
  return image;
}

TLslabel *TDialogFrame::AddConfirmLabel(const QString &ALayoutName, const QString &ALabelName, const QString &AText) {
  auto *row = new QWidget(FCard);
  row->setObjectName(ALayoutName);
  row->setGeometry(0, FCard->height() - 30 - 20, FCard->width(), 20);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *label = new TLslabel(row);
  label->setObjectName(ALabelName);
  label->setCursor(Qt::PointingHandCursor);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignCenter);
  StyleBook::SetStyleLookup(label, QStringLiteral("normallink"));
  label->setText(AText);
  layout->addStretch(1);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return label;
}

void TDialogFrame::SetAccessibleTitle(std::function<QString()> ATitle) {
  Accessibility::Describe(FCard, QAccessible::Dialog, std::move(ATitle));
  // While the keys are the dialog's but no control of it has the focus,
  // the reader's focus is on the dialog itself.
  Accessibility::SetStates(FCard, [this](QAccessible::State &AState) {
    QWidget *focus = window()->focusWidget();
    AState.focused = isVisible() && KeyScope::FrontLayer(this) == this && !(focus && isAncestorOf(focus));
  });
}

void TDialogFrame::PlaceCard() {
  FCard->move((width() - FCard->width()) / 2, (height() - FCard->height()) / 2);
  if (!FMaskCatchesClicks)
    setMask(QRegion(FCard->geometry()));
}

// When the dimmed area lets clicks through, the frame takes the mouse only
// over its card (a widget mask), so the dimming layer cannot be its child
// (the mask would clip it away): it lives beside the frame in the frame's
// parent, right beneath it, and follows its visibility and stacking.
void TDialogFrame::FollowParent() {
  if (FMaskCatchesClicks || !FMask)
    return;
  QWidget *parent = parentWidget();
  if (!parent) {
    if (FMask->parentWidget() != this)
      FMask->setParent(this);
    return;
  }
  if (FMask->parentWidget() != parent)
    FMask->setParent(parent);
  if (!isHidden())
    FMask->show();
  FMask->stackUnder(this);
}

bool TDialogFrame::event(QEvent *AEvent) {
  // A deferred delete frees the frame inside QWidget::event: nothing of it
  // may be touched after that.
  if (AEvent->type() == QEvent::DeferredDelete)
    return QWidget::event(AEvent);
  const bool result = QWidget::event(AEvent);
  if (AEvent->type() == QEvent::Show) {
    Accessibility::Opened(FCard, false);
    QWidget *focus = window()->focusWidget();
    if (!(focus && isAncestorOf(focus)))
      Accessibility::FocusMoved(FCard);
  } else if (AEvent->type() == QEvent::Hide) {
    Accessibility::Closed(FCard, false);
  }
  if (!FMaskCatchesClicks && FMask) {
    switch (AEvent->type()) {
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
      FollowParent();
      break;
    case QEvent::Show:
    case QEvent::ShowToParent:
      if (FMask->parentWidget() != this) {
        FMask->show();
        FMask->stackUnder(this);
      }
      break;
    case QEvent::Hide:
    case QEvent::HideToParent:
      if (FMask->parentWidget() != this)
        FMask->hide();
      break;
    default:
      break;
    }
  }
  return result;
}

void TDialogFrame::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  PlaceCard();
}
