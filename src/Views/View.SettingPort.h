// The dialog that asks for the port of Axure's local preview server. Its
// dimmed area lets clicks through to the view beneath.
#pragma once

#include "UDialogParts.h"

#include <functional>

class QLineEdit;
class TLsImage;
class TLslabel;

class TFrame_SettingPort : public TDialogFrame {
  Q_OBJECT
public:
  explicit TFrame_SettingPort(QWidget *AOwner);

  // The field's text without control characters and spaces at the ends.
  QString Port() const;
  void SetPort(const QString &AValue);
  // True once the user confirmed a port; closing leaves it false.
  bool IsOKStatus() const { return FIsOkStatus; }

  // Called 10 ms after the dialog was confirmed or closed; the caller reads
  // IsOKStatus and Port, then frees the dialog.
  const std::function<void()> &OnCloseProc() const { return FOnCloseProc; }
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

  void Lab_PortOKClick();
  void Img_PortCloseClick();

protected:
  void KeyConfirm() override { Lab_PortOKClick(); }
  void KeyClose() override { Img_PortCloseClick(); }

private:
  void DeferClose();

  TBrioRect *Rect_Port = nullptr;
  QLineEdit *Edt_Port = nullptr;
  TLslabel *Lab_PortOK = nullptr;
  TLsImage *Img_PortClose = nullptr;
  std::function<void()> FOnCloseProc;
  bool FIsOkStatus = false;
};
