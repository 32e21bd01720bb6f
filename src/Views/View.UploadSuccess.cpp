#include "View.UploadSuccess.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Tessel.Tasks.h"
#include "ULanguageManager.h"
#include "UStyleBook.h"

#include <QLabel>

TFrame_UploadSuccess::TFrame_UploadSuccess(QWidget *AOwner)
    : TDialogFrame(AOwner, QStringLiteral("Rect_UploadSucceed"), QSize(240, 132), true) {
  setObjectName(QStringLiteral("Frame_UploadSuccess"));
  Rect_UploadSucceed = Card();

  Lab_UploadSucceed = new QLabel(CurrentMessages[TOrcaMessageID::msgUploadSuccess], Rect_UploadSucceed);
  Lab_UploadSucceed->setObjectName(QStringLiteral("Lab_UploadSucceed"));
  Lab_UploadSucceed->setAlignment(Qt::AlignCenter);
  Lab_UploadSucceed->setGeometry(0, 40, Rect_UploadSucceed->width(), 20);
  StyleBook::SetStyleLookup(Lab_UploadSucceed, QStringLiteral("normallabel"));
  SetAccessibleTitle([] { return CurrentMessages[TOrcaMessageID::msgUploadSuccess]; });

  Img_UploadSucceedClose = AddCloseImage(QStringLiteral("Img_UploadSucceedClose"));
  Img_UploadSucceedClose->SetOnClick([this] { Img_UploadSucceedCloseClick(); });
  Lab_ViewProject = AddConfirmLabel(QStringLiteral("Layout2"), QStringLiteral("Lab_ViewProject"),
                                    CurrentMessages[TOrcaMessageID::msgViewProject]);
  Lab_ViewProject->SetOnClick([this] { Lab_ViewProjectClick(); });
}

void TFrame_UploadSuccess::Lab_ViewProjectClick() {
  CallByTimeOut(
      10,
      [this] {
        // A copy runs: the caller frees the dialog, and the original, inside it.
        if (auto proc = FOnViewProjectProc)
          proc();
      },
      this);
}

void TFrame_UploadSuccess::Img_UploadSucceedCloseClick() {
  CallByTimeOut(
      10,
      [this] {
        if (auto proc = FOnCloseProc)
          proc();
      },
      this);
}
