#include "View.NewProject.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Model.Brio.h"
#include "Tessel.Tasks.h"
#include "UAppOptions.h"
#include "UAccessibility.h"
#include "UBrioControls.h"
#include "ULanguageManager.h"
#include "UStyleBook.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

TFrame_NewProject::TFrame_NewProject(QWidget *AOwner)
    : TDialogFrame(AOwner, QStringLiteral("Rect_New"), QSize(240, 200), true) {
  setObjectName(QStringLiteral("Frame_NewProject"));
  Rect_New = Card();

  Edt_Account = new QLineEdit(Rect_New);
  Edt_Account->setObjectName(QStringLiteral("Edt_Account"));
  Edt_Account->setGeometry(30, 40, 180, 32);
  Edt_Account->setPlaceholderText(CurrentMessages[TOrcaMessageID::msgNewProjectPlaceHolder]);
  StyleBook::SetStyleLookup(Edt_Account, QStringLiteral("editstyle"));
  Accessibility::Name(Edt_Account, [] { return CurrentMessages[TOrcaMessageID::msgNewProjectPlaceHolder]; });
  SetAccessibleTitle([] { return CurrentMessages[TOrcaMessageID::msgNewProject]; });

  // Children of the same card, so one excludes the other.
  Radio_Private = new QRadioButton(CurrentMessages[TOrcaMessageID::msgPrivateProject], Rect_New);
  Radio_Private->setObjectName(QStringLiteral("Radio_Private"));
  Radio_Private->setGeometry(30, 82, 150, 20);
  StyleBook::SetStyleLookup(Radio_Private, QStringLiteral("radiobutton"));
  Radio_Private->setChecked(true);

  Radio_Team = new QRadioButton(CurrentMessages[TOrcaMessageID::msgTeamProject], Rect_New);
  Radio_Team->setObjectName(QStringLiteral("Radio_Team"));
  Radio_Team->setGeometry(30, 112, 150, 20);
  StyleBook::SetStyleLookup(Radio_Team, QStringLiteral("radiobutton"));

  Lab_NewOk =
      AddConfirmLabel(QStringLiteral("Lay_NewOk"), QStringLiteral("Lab_NewOk"), CurrentMessages[TOrcaMessageID::msgOK]);
  Lab_NewOk->SetOnClick([this] { Lab_NewOkClick(); });
  Img_NewClose = AddCloseImage(QStringLiteral("Img_NewClose"));
  Img_NewClose->SetOnClick([this] { Img_NewCloseClick(); });

  // Once the caller has placed and shown the dialog.
  CallByTimeOut(
      10, [this] { Edt_Account->setFocus(Qt::OtherFocusReason); }, this);
}

void TFrame_NewProject::Lab_NewOkClick() {
  const QString name = TrimBelowSpace(Edt_Account->text());
  if (name.isEmpty()) {
    ViewManager()->ShowError(CurrentMessages[TOrcaMessageID::msgEmptyProjectName]);
    return;
  }
  ViewManager()->ShowIndicator();
  // The answer may come after the dialog is gone (the window closed): the
  // project then still joins the model's list, only the report is dropped.
  QPointer<TFrame_NewProject> self(this);
  BrioModel()->CreateProject(
      name, QStringLiteral("web"), BrioModel()->CurrentTeam().ID, Radio_Team->isChecked(),
      [self, name](const QString &AProjectID) {
        auto project = std::make_unique<TBrioOlProject>();
        project->ID = AProjectID;
        project->Name = name; // the name as sent; the busy overlay kept the field unchanged
        AppOptions()->Project()->ProjectID = AProjectID;
        BrioModel()->SetCurrentProject(BrioModel()->AppendProject(std::move(project)));
        ViewManager()->HideIndicator();
        // A copy runs: the caller frees the dialog, and the original, inside it.
        if (self)
          if (auto proc = self->FCloseProc)
            proc(QStringLiteral("OK"));
      },
      [](const QString &AMessage) {
        ViewManager()->HideIndicator();
        ViewManager()->ShowError(AMessage);
      });
}

void TFrame_NewProject::Img_NewCloseClick() {
  CallByTimeOut(
      10,
      [this] {
        if (auto proc = FCloseProc)
          proc(QStringLiteral("None"));
      },
      this);
}
