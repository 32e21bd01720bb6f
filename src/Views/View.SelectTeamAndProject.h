// The page shown after the first sign-in on this machine: choose a team and a
// project, then Apply. It loads the teams and projects, stores the choice in
// the options and hands over to the main window through OnCloseProc.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class TLsComboBox;
class TLslabel;
class TProjectComboBox;

class TFrame_SelectTeamAndProject : public QWidget {
  Q_OBJECT
public:
  // Fills both selectors from what the model holds now, then starts loading
  // the teams and the current team's projects.
  explicit TFrame_SelectTeamAndProject(QWidget *AOwner);

  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

  TProjectComboBox *ProjectComboBox() const { return FMyComboBox; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void AfterConstruction();
  void FillTeams();
  void FillProjects();
  void TeamChanged();
  void ProjectChanged();
  void Btn_StartClick();
  void Lab_VersionClick();
  void UpdateVersionLabel();

  QWidget *Rect_Background = nullptr;
  QWidget *Lay_Title = nullptr;
  QLabel *Lab_Title = nullptr;
  TLsComboBox *Comb_Team = nullptr;
  TProjectComboBox *FMyComboBox = nullptr;
  QPushButton *Btn_Start = nullptr;
  TLslabel *Lab_Version = nullptr;
  // The team selector's change event runs the team-changed step only once
  // the constructor's own fill is done.
  bool FTeamChangeWired = false;
  std::function<void()> FOnCloseProc;
};
