// The team chooser laid over the main window from the main view's menu: a
// dimmed layer with the list of the user's teams. It reports the team the
// user clicks, or that the user clicked beside the list; the caller frees it.
#pragma once

#include "UBrioTypes.h"

#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class TLSListBox;
class QVariantAnimation;

// One row of the team list: the team's name on a white background that
// turns light grey under the pointer; the current team stays grey.
class TTeamListItem : public QWidget {
  Q_OBJECT
public:
  explicit TTeamListItem(QWidget *AOwner);

  const TTeam &Team() const { return FTeamInfo; }
  void SetTeam(const TTeam &AValue);
  bool IsSelected() const { return FIsSelected; }
  void SetIsSelected(bool AValue);
  void SetOnSelect(std::function<void(const TTeam &)> AProc) { FOnSelect = std::move(AProc); }

  // The colour the background is painted now.
  QColor BackgroundColor() const;
  // The row the arrow keys have reached: outlined in the focus colour.
  bool IsKeyRow() const { return FIsKeyRow; }
  void SetIsKeyRow(bool AValue);

protected:
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void SetBackground(const QColor &AColor);

  QWidget *FBackground = nullptr;
  QVariantAnimation *FColorAni = nullptr;
  QLabel *FLabel = nullptr;
  TTeam FTeamInfo;
  bool FIsSelected = false;
  bool FIsKeyRow = false;
  std::function<void(const TTeam &)> FOnSelect;
};

class TFrame_SelectTeam : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_SelectTeam(QWidget *AOwner);

  void SetOnSelectTeamProc(std::function<void(const TTeam &)> AProc) { FOnSelectTeamProc = std::move(AProc); }
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

  TLSListBox *TeamList() const { return Lst_Team; }

protected:
  // A screen reader hears the chooser open, on the row the keys start on.
  void showEvent(QShowEvent *AEvent) override;

private:
  void FillTeams();
  void SelectTeam(const TTeam &ATeam);
  void Rect_MaskClick();
  bool KeyPress(QKeyEvent *AEvent);
  TTeamListItem *Row(int AIndex) const;

  QWidget *Rect_Mask = nullptr;
  TLSListBox *Lst_Team = nullptr;
  std::function<void(const TTeam &)> FOnSelectTeamProc;
  std::function<void()> FOnCloseProc;
  // The row the arrow keys have reached (the current team's at first).
  int FKeyRow = -1;
};
