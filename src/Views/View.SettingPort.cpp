/*
 * Asks for a port number in a small dialog and closes through one callback that takes no argument.
 * The digit filter cleans the text as it is entered, so the OK handler has only an empty field to
 * refuse. Both ways of closing go through DeferClose, and FIsOkStatus, set only by an accepted OK,
 * tells them apart.
 */
#include "View.SettingPort.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Tessel.Tasks.h"
#include "Tessel.Validate.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "ULanguageManager.h"
#include "UStyleBook.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QLineEdit>
#include <QValidator>

namespace {
// Keeps only the digits of whatever is typed or pasted, so letters have no
// effect at all.
class TDigitFilter : public QValidator {
public:
  using QValidator::QValidator;
  // Rewrites the text in place and moves the cursor back by the number of dropped characters
  // before it. "8a0b" with the cursor at 3 becomes "80" with the cursor at 2. The result is
  // Acceptable even when no digit is left, so the edit goes through and Lab_PortOKClick deals with
  // the empty field.
  State validate(QString &AInput, int &APos) const override {
    QString digits;
    int pos = 0;
    for (qsizetype i = 0; i < AInput.size(); ++i) {
      const QChar c = AInput.at(i);
      // Compared with '0' to '9' directly, so digits of other scripts are dropped too.
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        digits.append(c);
      if (i < APos && c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        ++pos;
    }
    AInput = digits;
    APos = pos;
    return Acceptable;
  }
};
} // namespace

TFrame_SettingPort::TFrame_SettingPort(QWidget *AOwner)
    : TDialogFrame(AOwner, QStringLiteral("Rect_Port"), QSize(240, 148), false) {
  setObjectName(QStringLiteral("Frame_SettingPort"));
  Rect_Port = Card();

  Edt_Port = new QLineEdit(Rect_Port);
  Edt_Port->setObjectName(QStringLiteral("Edt_Port"));
  Edt_Port->setGeometry(30, 40, 180, 32);
  Edt_Port->setPlaceholderText(CurrentMessages[TOrcaMessageID::msgPortInputPlaceHolder]);
  // The line edit does not take ownership through setValidator; the parent passed here is what
  // frees the filter.
  Edt_Port->setValidator(new TDigitFilter(Edt_Port));
  StyleBook::SetStyleLookup(Edt_Port, QStringLiteral("editstyle"));
  Accessibility::Name(Edt_Port, [] { return AccessibleText(TAccessibleText::Port); });
  SetAccessibleTitle([] { return CurrentMessages[TOrcaMessageID::msgSwitchPort]; });

  Lab_PortOK = AddConfirmLabel(QStringLiteral("Lay_PortOK"), QStringLiteral("Lab_PortOK"),
                               CurrentMessages[TOrcaMessageID::msgOK]);
  Lab_PortOK->setProperty("TagString", QStringLiteral("OK"));
  Lab_PortOK->SetOnClick([this] { Lab_PortOKClick(); });
  Img_PortClose = AddCloseImage(QStringLiteral("Img_PortClose"));
  Img_PortClose->setProperty("TagString", QStringLiteral("Close"));
  Img_PortClose->SetOnClick([this] { Img_PortCloseClick(); });

  FIsOkStatus = false;
  CallByTimeOut(
      10, [this] { Edt_Port->setFocus(Qt::OtherFocusReason); }, this);
}

QString TFrame_SettingPort::Port() const { return TrimBelowSpace(Edt_Port->text()); }

void TFrame_SettingPort::SetPort(const QString &AValue) { Edt_Port->setText(AValue); }

void TFrame_SettingPort::Lab_PortOKClick() {
  // The field takes digits only, so this only refuses an empty field; any
  // number is taken as it stands.
  if (!HasDigit(Port())) {
    ViewManager()->ShowError(CurrentMessages[TOrcaMessageID::msgInputPortError]);
    return;
  }
  // Set before the close is scheduled, so the callback already finds it true. Closing by the image
  // leaves it unchanged.
  FIsOkStatus = true;
  DeferClose();
}

void TFrame_SettingPort::Img_PortCloseClick() { DeferClose(); }

// Waits 10 ms so that the click handler has returned before the caller can free the dialog. With
// no callback set, nothing happens.
void TFrame_SettingPort::DeferClose() {
  CallByTimeOut(
      10,
      [this] {
        // A copy runs: the caller frees the dialog, and the original, inside it.
        if (auto proc = FOnCloseProc)
          proc();
      },
      this);
}
