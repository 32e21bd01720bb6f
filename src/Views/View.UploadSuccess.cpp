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

  Lab_PageChanges = new QLabel(Rect_UploadSucceed);
  Lab_PageChanges->setObjectName(QStringLiteral("Lab_PageChanges"));
  Lab_PageChanges->setAlignment(Qt::AlignCenter);
  Lab_PageChanges->setGeometry(4, 61, Rect_UploadSucceed->width() - 8, 18);
  StyleBook::SetStyleLookup(Lab_PageChanges, QStringLiteral("lightlabel"));
  // A size below the title's: the line says more in the same width.
  QFont small = Lab_PageChanges->font();
  small.setPointSizeF(small.pointSizeF() - 1);
  Lab_PageChanges->setFont(small);
  Lab_PageChanges->hide();

  Img_UploadSucceedClose = AddCloseImage(QStringLiteral("Img_UploadSucceedClose"));
  Img_UploadSucceedClose->SetOnClick([this] { Img_UploadSucceedCloseClick(); });
  Lab_ViewProject = AddConfirmLabel(QStringLiteral("Layout2"), QStringLiteral("Lab_ViewProject"),
                                    CurrentMessages[TOrcaMessageID::msgViewProject]);
  Lab_ViewProject->SetOnClick([this] { Lab_ViewProjectClick(); });
}

QString TFrame_UploadSuccess::PageChangesText(const TPageChanges &AChanges) {
  if (!AChanges.HasEarlier)
    return CurrentMessages[TOrcaMessageID::msgNoEarlierUpload];
  if (AChanges.None())
    return CurrentMessages[TOrcaMessageID::msgNoPageChanged];
  const qsizetype changed = AChanges.Changed.size();
  return CurrentMessages[changed == 1 ? TOrcaMessageID::msgPageChangedSummary : TOrcaMessageID::msgPagesChangedSummary]
      .arg(changed)
      .arg(AChanges.Added.size())
      .arg(AChanges.Removed.size());
}

QString TFrame_UploadSuccess::PageChangesNames(const TPageChanges &AChanges) {
  // One page a line, marked as a change list marks its lines.
  QStringList lines;
  for (const QString &name : AChanges.Changed)
    lines << QStringLiteral("~ ") + name;
  for (const QString &name : AChanges.Added)
    lines << QStringLiteral("+ ") + name;
  for (const QString &name : AChanges.Removed)
    lines << QStringLiteral("\u2212 ") + name;
  return lines.join(QLatin1Char('\n'));
}

void TFrame_UploadSuccess::SetPageChanges(const TPageChanges &AChanges) {
  Lab_PageChanges->setText(PageChangesText(AChanges));
  const QString names = PageChangesNames(AChanges);
  Lab_PageChanges->setToolTip(names);
  Lab_PageChanges->setAccessibleDescription(names);
  Lab_PageChanges->show();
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
        // Copied for the same reason as in Lab_ViewProjectClick: freeing the dialog destroys
        // FOnCloseProc while the call is still running.
        if (auto proc = FOnCloseProc)
          proc();
      },
      this);
}
