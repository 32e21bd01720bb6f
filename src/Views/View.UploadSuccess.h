// The dialog that tells the user the upload finished and offers to open
// the project in the browser.
#pragma once

#include "UAxurePageChanges.h"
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

  // The line under the title: how many pages changed, were added and were
  // removed since this computer's last upload of the project (their names
  // in its tool tip), or that there is no earlier upload to compare with.
  void SetPageChanges(const TPageChanges &AChanges);
  static QString PageChangesText(const TPageChanges &AChanges);
  static QString PageChangesNames(const TPageChanges &AChanges);

  void Lab_ViewProjectClick();
  void Img_UploadSucceedCloseClick();

protected:
  void KeyConfirm() override { Lab_ViewProjectClick(); }
  void KeyClose() override { Img_UploadSucceedCloseClick(); }

private:
  TBrioRect *Rect_UploadSucceed = nullptr;
  QLabel *Lab_UploadSucceed = nullptr;
  QLabel *Lab_PageChanges = nullptr;
  TLsImage *Img_UploadSucceedClose = nullptr;
  TLslabel *Lab_ViewProject = nullptr;
  std::function<void()> FOnCloseProc;
  std::function<void()> FOnViewProjectProc;
};
