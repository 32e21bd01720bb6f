// Steps shared by the views that choose where uploads go: loading the teams
// and the current team's projects behind the busy overlay, and asking the
// service whether a newer version of the program exists.
#pragma once

#include <functional>

class TCommonPresenter {
public:
  using TProc = std::function<void()>;

  // Loads the teams, then the projects of the team the model chose. ASuccess
  // (may be empty) runs once both are loaded; failures go to the error
  // overlay. An account without teams ends quietly without ASuccess.
  // AProjectsDropped (may be empty) runs after a failed project load, when
  // the model has already emptied its project list, so that a view can stop
  // offering the projects it was given before.
  static void LoadTeamProject(TProc ASuccess = {}, TProc AProjectsDropped = {});
  // Once an update is known, opens its page. Otherwise asks the service and
  // records the answer in the model; ASuccess (may be empty) runs when an
  // update exists. With AShowHint the busy overlay shows while asking and
  // the "up to date" message or the failure text reaches the user.
  static void CheckUpdate(bool AShowHint, TProc ASuccess = {});
};
