/*
 * Offers a team selector and a project selector that mirror the shared model, and writes each
 * choice back to both the model and the options. The constructor fills the selectors from what the
 * model holds, wires the change events and only then starts loading. Each answer refills the
 * selectors, and choosing a team, by hand or through a refill, loads that team's projects, which
 * refills the project selector in turn. Answers may arrive after the page is gone, so the loading
 * callbacks hold a QPointer and check it before touching the page.
 */
#include "View.SelectTeamAndProject.h"

#include "BrioConfig.h"
#include "LSControls.h"
#include "Model.Brio.h"
#include "Presenter.Common.h"
#include "Tessel.Tasks.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UAppOptions.h"
#include "UBrioControls.h"
#include "UControlUtils.h"
#include "ULanguageManager.h"
#include "UStyleBook.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// The flattened search: app sets stand for their members and are never
// chosen themselves.
TBrioOlProject *FindProject(const TBrioOlProject::TList &AList, const QString &AID) {
  for (const auto &project : AList) {
    if (project->IsAppSet) {
      for (const auto &member : project->AppSets())
        if (member->ID == AID)
          return member.get();
    } else if (project->ID == AID) {
      return project.get();
    }
  }
  // An app set whose own ID equals AID is still no match, so that search also ends in null. A
  // found pointer stays owned by the list and is good only as long as the list keeps that project.
  return nullptr;
}
} // namespace

TFrame_SelectTeamAndProject::TFrame_SelectTeamAndProject(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_SelectTeamAndProject"));
  resize(280, 380);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Rect_Background = new QWidget(this);
  Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
  Rect_Background->setAutoFillBackground(true);
  QPalette palette = Rect_Background->palette();
  palette.setColor(QPalette::Window, Qt::white);
  Rect_Background->setPalette(palette);
  StyleBook::SetStyleLookup(Rect_Background, QStringLiteral("rectbackground"));
  layout->addWidget(Rect_Background);

  Lay_Title = new QWidget(Rect_Background);
  Lay_Title->setObjectName(QStringLiteral("Lay_Title"));
  Lay_Title->setGeometry(0, 40, 280, 20);
  auto *titleLayout = new QHBoxLayout(Lay_Title);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  Lab_Title = new QLabel(Lay_Title);
  Lab_Title->setObjectName(QStringLiteral("Lab_Title"));
  Lab_Title->setAlignment(Qt::AlignCenter);
  StyleBook::SetStyleLookup(Lab_Title, QStringLiteral("normallabel"));
  titleLayout->addWidget(Lab_Title, 0, Qt::AlignCenter);

  Comb_Team = new TLsComboBox(Rect_Background);
  Comb_Team->setObjectName(QStringLiteral("Comb_Team"));
  Comb_Team->setGeometry(50, 81, 180, 32);
  Comb_Team->setStyleSheet(QStringLiteral("QAbstractItemView::item { min-height: 30px; }"));
  StyleBook::SetStyleLookup(Comb_Team, QStringLiteral("comboboxstyle"));
  Accessibility::Name(Comb_Team, [] { return AccessibleText(TAccessibleText::Team); });

  Btn_Start = new QPushButton(Rect_Background);
  Btn_Start->setObjectName(QStringLiteral("Btn_Start"));
  Btn_Start->setGeometry(50, 185, 180, 33);
  Btn_Start->setCursor(Qt::PointingHandCursor);
  StyleBook::SetStyleLookup(Btn_Start, QStringLiteral("redbuttonstyle"));
  connect(Btn_Start, &QPushButton::clicked, this, [this] { Btn_StartClick(); });
  ControlUtils::ClickOnEnter(Btn_Start);

  Lab_Version = new TLslabel(Rect_Background);
  Lab_Version->setObjectName(QStringLiteral("Lab_Version"));
  Lab_Version->move(16, 348);
  Lab_Version->setCursor(Qt::PointingHandCursor);
  Lab_Version->setWordWrap(false);
  // A link for the hand cursor only: the colours, hover included, are the
  // style's ("lightlink" or "hotlink").
  Lab_Version->SetIsShowLinkColor(false);
  Lab_Version->SetIsUnderLine(false);
  Lab_Version->SetIsLink(true);
  StyleBook::SetStyleLookup(Lab_Version, QStringLiteral("lightlink"));
  Lab_Version->SetOnClick([this] { Lab_VersionClick(); });

  // Texts.
  Lab_Title->setText(CurrentMessages[TOrcaMessageID::msgTeamSetTeamAndProject]);
  Btn_Start->setText(CurrentMessages[TOrcaMessageID::msgTeamStart]);

  FMyComboBox = new TProjectComboBox(Rect_Background);
  FMyComboBox->setObjectName(QStringLiteral("FMyComboBox"));
  FMyComboBox->setGeometry(50, 123, 180, 32);
  Accessibility::Name(FMyComboBox, [] { return AccessibleText(TAccessibleText::Project); });

  // The first fill runs before the change events are wired: FTeamChangeWired is still false, so
  // showing the current team neither stores it again nor starts a load of its projects.
  // AfterConstruction starts the loading instead.
  FillTeams();
  FillProjects();
  connect(Comb_Team, &QComboBox::currentIndexChanged, this, [this] { TeamChanged(); });
  FTeamChangeWired = true;
  // Wired after the first FillProjects, so a handler set here cannot be run by that fill.
  FMyComboBox->SetOnChange([this](QObject *) { ProjectChanged(); });
  UpdateVersionLabel();

  // Kept last because the answers refill both selectors, which have to exist by then.
  AfterConstruction();
}

void TFrame_SelectTeamAndProject::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  // The version stays 32 above the bottom edge (348 in a 380-point frame)
  // when the window's content area is lower than the frame.
  Lab_Version->move(16, height() - 32);
}

void TFrame_SelectTeamAndProject::AfterConstruction() {
  QPointer<TFrame_SelectTeamAndProject> self(this);
  TCommonPresenter::LoadTeamProject(
      [self] {
        if (!self)
          return;
        // When the current team is found, this also runs TeamChanged, which requests that team's
        // projects. The FillProjects after it shows what the model holds in the meantime.
        self->FillTeams();
        self->FillProjects();
      },
      [self] {
        // The model dropped its projects: stop offering them.
        if (self)
          self->FillProjects();
      });
}

void TFrame_SelectTeamAndProject::FillTeams() {
  const TBrioModel *model = BrioModel();
  int index = -1;
  {
    // The selector would choose its first entry on its own while filling;
    // only the final choice counts as a change.
    const QSignalBlocker blocker(Comb_Team);
    Comb_Team->clear();
    const std::vector<TTeam> &teams = model->TeamList();
    for (std::size_t i = 0; i < teams.size(); ++i) {
      Comb_Team->addItem(teams[i].Name);
      // The first match wins and the index then stays put. If no team matches, it remains -1,
      // which leaves the selector without a choice and skips TeamChanged below.
      if (index < 0 && teams[i] == model->CurrentTeam())
        index = int(i);
    }
    Comb_Team->setCurrentIndex(index);
  }
  // Choosing from code counts like the user's choice once the change event
  // is wired.
  if (FTeamChangeWired && index >= 0)
    TeamChanged();
}

void TFrame_SelectTeamAndProject::FillProjects() {
  const TBrioModel *model = BrioModel();
  FMyComboBox->SetItems(model->ProjectList());
  // The project is looked up in the same list that has just been given to the selector, so the
  // pointer refers to one of its entries, or is null when the current project is not among them.
  FMyComboBox->SetSelected(FindProject(model->ProjectList(), model->CurrentProject()->ID));
}

// Makes the selected team current, remembers its ID in the options and requests its projects. The
// change signal and FillTeams both lead here, so a refill with a known current team asks for the
// projects again.
void TFrame_SelectTeamAndProject::TeamChanged() {
  TBrioModel *model = BrioModel();
  const int index = Comb_Team->currentIndex();
  // The index is -1 when nothing is chosen. The upper bound covers a model list that has become
  // shorter than the selector: with two teams left, index 2 is refused.
  if (index < 0 || index >= int(model->TeamList().size()))
    return;
  // Taken as a copy, so the ID used below does not depend on the model's list staying unchanged
  // through SetCurrentTeam.
  const TTeam team = model->TeamList()[std::size_t(index)];
  model->SetCurrentTeam(team);
  AppOptions()->Team()->TeamID = team.ID;
  QPointer<TFrame_SelectTeamAndProject> self(this);
  model->LoadProjects(
      team.ID,
      [self](const TBrioOlProject::TList &) {
        if (self)
          self->FillProjects();
      },
      [self](const QString &AText) {
        if (self)
          self->FillProjects(); // the model has dropped the old projects
        // Shown even when the page is gone, because it goes through the view manager and not
        // through this frame.
        ViewManager()->ShowError(AText);
      });
}

void TFrame_SelectTeamAndProject::ProjectChanged() {
  // With nothing selected, the model and the options keep their previous project. Otherwise both
  // are set together so that they name the same one.
  if (TBrioOlProject *project = FMyComboBox->Selected()) {
    BrioModel()->SetCurrentProject(project);
    AppOptions()->Project()->ProjectID = project->ID;
  }
}

void TFrame_SelectTeamAndProject::Btn_StartClick() {
  // Set before the delayed callback, so the flag is already in place when the caller takes over.
  AppOptions()->Context()->HasUsed = true;
  CallByTimeOut(
      10,
      [this] {
        // Run from a copy: the call may free this frame, which would destroy the stored function
        // while it is running.
        if (const auto proc = FOnCloseProc)
          proc();
      },
      this);
}

void TFrame_SelectTeamAndProject::Lab_VersionClick() {
  QPointer<TFrame_SelectTeamAndProject> self(this);
  // The check may finish after the page has closed; the label is then left alone.
  TCommonPresenter::CheckUpdate(true, [self] {
    if (self)
      self->UpdateVersionLabel();
  });
}

// Reads the model's update flag at the moment of the call, so it has to run again after a check
// for the label to change. The constructor shows the state known so far, and Lab_VersionClick
// repeats it once the check has answered.
void TFrame_SelectTeamAndProject::UpdateVersionLabel() {
  if (BrioModel()->NeedPluginUpdate()) {
    Lab_Version->setText(CurrentMessages[TOrcaMessageID::msgNewVersionHint]);
    StyleBook::SetStyleLookup(Lab_Version, QStringLiteral("hotlink"));
  } else {
    Lab_Version->setText(QStringLiteral("Brio ") + QLatin1String(BrioConfig::ClientVersion));
  }
}
