// The dialog that tells the user the upload finished and offers to open
// the project in the browser.
#pragma once

#include "UDialogParts.h"

#include <functional>

class QLabel;
class TLsImage;
class TLslabel;

class TFrame_UploadSuccess : public TDialogFrame {
  Q_OBJECT
public:
  explicit TFrame_UploadSuccess(QWidget *AOwner);

  // Both are called 10 ms after the click; the caller frees the dialog.
  const std::function<void()> &OnCloseProc() const { return FOnCloseProc; }
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }
  const std::function<void()> &OnViewProjectProc() const { return FOnViewProjectProc; }
  void SetOnViewProjectProc(std::function<void()> AProc) { FOnViewProjectProc = std::move(AProc); }

  void Lab_ViewProjectClick();
  void Img_UploadSucceedCloseClick();

protected:
  void KeyConfirm() override { Lab_ViewProjectClick(); }
  void KeyClose() override { Img_UploadSucceedCloseClick(); }

private:
  TBrioRect *Rect_UploadSucceed = nullptr;
  QLabel *Lab_UploadSucceed = nullptr;
  TLsImage *Img_UploadSucceedClose = nullptr;
  TLslabel *Lab_ViewProject = nullptr;
  std::function<void()> FOnCloseProc;
  std::function<void()> FOnViewProjectProc;
};
