// The dialog that creates a project in the current team, private or shared
// with the team, and makes it the current project.
#pragma once

#include "UDialogParts.h"

#include <functional>

class QLineEdit;
class QRadioButton;
class TLsImage;
class TLslabel;

class TFrame_NewProject : public TDialogFrame {
  Q_OBJECT
public:
  explicit TFrame_NewProject(QWidget *AOwner);

  // "OK" once a project was created and made current (straight from the
  // service's answer), "None" when the user closed the dialog (10 ms after
  // the click). The caller frees the dialog in both cases.
  const std::function<void(const QString &)> &OnCloseProc() const { return FCloseProc; }
  void SetOnCloseProc(std::function<void(const QString &)> AProc) { FCloseProc = std::move(AProc); }

  void Lab_NewOkClick();
  void Img_NewCloseClick();

protected:
  void KeyConfirm() override { Lab_NewOkClick(); }
  void KeyClose() override { Img_NewCloseClick(); }

private:
  TBrioRect *Rect_New = nullptr;
  QLineEdit *Edt_Account = nullptr;
  QRadioButton *Radio_Private = nullptr;
  QRadioButton *Radio_Team = nullptr;
  TLslabel *Lab_NewOk = nullptr;
  TLsImage *Img_NewClose = nullptr;
  std::function<void(const QString &)> FCloseProc;
};
