/*
 * Builds the error card and turns each way of dismissing it into one delayed call of the owner's
 * procedure. The white rectangle is made first, because the blocking layer, the shadow, the
 * message, the link row and the close image all attach to it. SetErrorMessage stores the text and
 * puts it in the label; showEvent announces the card when it appears. The OK link, the close image
 * and the key procedures all end in DoCloseEvent. The card neither hides nor deletes itself: that
 * is left to the procedure.
 */
#include "View.Error.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Tessel.Tasks.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UKeyScope.h"
#include "ULanguageManager.h"
#include "UPictures.h"
#include "UStyleBook.h"
#include "View.Indicator.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// The white card with rounded corners.
class TCardRect : public QWidget {
public:
  explicit TCardRect(QWidget *AParent) : QWidget(AParent) {}

protected:
  // Only the rounded path is filled, so the four corners outside it keep showing what lies behind
  // the card.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, Qt::white);
  }
};
} // namespace

TFrame_Error::TFrame_Error(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Error"));
  resize(320, 240);

  Rect_Error = new TCardRect(this);
  Rect_Error->setObjectName(QStringLiteral("Rect_Error"));
  Rect_Error->setFixedSize(240, 132);
  // A function instead of a text: FErrorMessage is still empty here and may change with later
  // messages.
  Accessibility::Describe(Rect_Error, QAccessible::AlertMessage, [this] { return FErrorMessage; });
  // The layer's layout becomes responsible for the card: Rect_Error gets the layer as its parent
  // and is centred again whenever the frame changes size.
  Rect_Progress = TClickBlockRect::CoverWithCentred(this, Rect_Error);

  ShadowEffect2 = new QGraphicsDropShadowEffect(Rect_Error);
  ShadowEffect2->setObjectName(QStringLiteral("ShadowEffect2"));
  ShadowEffect2->setOffset(0, 3);               // distance 3, straight down
  ShadowEffect2->setBlurRadius(12);             // softness 0.5
  ShadowEffect2->setColor(QColor(0, 0, 0, 51)); // black at 0.2
  Rect_Error->setGraphicsEffect(ShadowEffect2);

  Lab_ErrorHint = new QLabel(Rect_Error);
  Lab_ErrorHint->setObjectName(QStringLiteral("Lab_ErrorHint"));
  Lab_ErrorHint->setGeometry(0, 30, 240, 55);
  Lab_ErrorHint->setAlignment(Qt::AlignCenter);
  Lab_ErrorHint->setWordWrap(true);
  Lab_ErrorHint->setTextFormat(Qt::PlainText); // messages come from outside: never markup
  Lab_ErrorHint->setContentsMargins(8, 0, 8, 0);
  StyleBook::SetStyleLookup(Lab_ErrorHint, QStringLiteral("normallabel"));

  Layout1 = new QWidget(Rect_Error);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  // The row ends 20 above the card's bottom edge: 132 - 20 - 20 = 92, clear of the message, which
  // ends at 30 + 55 = 85.
  Layout1->setGeometry(0, 132 - 20 - 20, 240, 20);
  auto *okLayout = new QHBoxLayout(Layout1);
  okLayout->setContentsMargins(0, 0, 0, 0);
  Lab_ErrorOK = new TLslabel(Layout1);
  Lab_ErrorOK->setObjectName(QStringLiteral("Lab_ErrorOK"));
  StyleBook::SetStyleLookup(Lab_ErrorOK, QStringLiteral("normallink"));
  Lab_ErrorOK->SetLinkColor(QColor::fromRgba(0xFFFE4066));
  Lab_ErrorOK->SetIsUnderLine(false);
  // A link: the hand cursor under the pointer, and the style's red.
  Lab_ErrorOK->SetIsLink(true);
  Lab_ErrorOK->setCursor(Qt::PointingHandCursor);
  Lab_ErrorOK->setAlignment(Qt::AlignCenter);
  Lab_ErrorOK->setText(CurrentMessages[TOrcaMessageID::msgOK]);
  Lab_ErrorOK->SetOnClick([this] { Lab_ErrorOKClick(); });
  okLayout->addWidget(Lab_ErrorOK, 0, Qt::AlignCenter);

  Img_ErrorClose = new TLsImage(Rect_Error);
  Img_ErrorClose->setObjectName(QStringLiteral("Img_ErrorClose"));
  Img_ErrorClose->setGeometry(220, 10, 10, 10);
  Img_ErrorClose->setCursor(Qt::PointingHandCursor);
  Accessibility::Describe(Img_ErrorClose, QAccessible::Button, [] { return AccessibleText(TAccessibleText::Close); });
  const QIcon close = Pictures::Icon(QStringLiteral("close-10"), QSize(10, 10));
  Img_ErrorClose->SetDefaultMultiResBitmap(close);
  Img_ErrorClose->SetHoverMultiResBitmap(close);
  Img_ErrorClose->SetOnClick([this] { Img_ErrorCloseClick(); });
  // The keys run the same two handlers as the mouse; the third procedure is left empty.
  KeyScope::Install(this, {[this] { Lab_ErrorOKClick(); }, [this] { Img_ErrorCloseClick(); }, {}});
}

void TFrame_Error::SetErrorMessage(const QString &AMessage) {
  FErrorMessage = AMessage;
  Lab_ErrorHint->setText(AMessage);
  // A hidden card stays silent here, since showEvent will announce it. A visible one gets no new
  // show event, so a replaced message has to be announced at once.
  if (isVisible()) {
    Accessibility::NameChanged(Rect_Error);
    Accessibility::Alert(Rect_Error);
  }
}

void TFrame_Error::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  Accessibility::Alert(Rect_Error);
}

void TFrame_Error::Lab_ErrorOKClick() { DoCloseEvent(); }

void TFrame_Error::Img_ErrorCloseClick() { DoCloseEvent(); }

void TFrame_Error::DoCloseEvent() {
  // Later, outside the click: the procedure usually frees this card. When the
  // card goes first (replaced by a newer one), the call is dropped.
  CallByTimeOut(
      10,
      [this] {
        // A copy runs, because the procedure may free the card and FOnCloseProc with it. It is
        // read when the time is up, not at the click.
        const std::function<void()> proc = FOnCloseProc;
        if (proc)
          proc();
      },
      this);
}
