/*
 * Runs two callback-driven model calls for the upload views and turns their outcomes into
 * overlays, model state and callbacks. Loading is a chain: the projects are requested only from
 * inside the team reply, because they need the current team's ID. One overlay spans the whole
 * chain, so each way out of it has to hide the overlay. The update check stores its answer in the
 * model, where a later call reads it before asking again.
 */
#include "Presenter.Common.h"

#include "Model.Brio.h"
#include "Tessel.SystemUtils.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

void TCommonPresenter::LoadTeamProject(TProc ASuccess, TProc AProjectsDropped) {
  ViewManager()->ShowIndicator();
  BrioModel()->LoadTeams(
      [ASuccess, AProjectsDropped](const std::vector<TTeam> &ATeams) {
        if (ATeams.empty()) {
          ViewManager()->HideIndicator();
          return;
        }
        BrioModel()->LoadProjects(
            BrioModel()->CurrentTeam().ID,
            [ASuccess](const TBrioOlProject::TList &) {
              ViewManager()->HideIndicator();
              if (ASuccess)
                ASuccess();
            },
            [AProjectsDropped](const QString &AText) {
              ViewManager()->HideIndicator();
              if (AProjectsDropped)
                AProjectsDropped();
              ViewManager()->ShowError(AText);
            });
      },
      [](const QString &AText) {
        ViewManager()->HideIndicator();
        ViewManager()->ShowError(AText);
      });
}

void TCommonPresenter::CheckUpdate(bool AShowHint, TProc ASuccess) {
  TBrioModel *model = BrioModel();
  // A known update ends the check here: the page opens even for a silent call, and ASuccess does
  // not run.
  if (model->NeedPluginUpdate()) {
    ShellOpen(model->PluginPageURL());
    return;
  }
  if (AShowHint)
    ViewManager()->ShowIndicator();
  // The silent check leaves the overlay alone: at start-up it belongs to the
  // sign-in that runs at the same time.
  model->CheckPluginUpldate(
      [AShowHint, ASuccess](bool AHasUpdate, const QString &APageURL, const QString &AMessage) {
        if (AShowHint)
          ViewManager()->HideIndicator();
        BrioModel()->SetPluginPageURL(APageURL);
        BrioModel()->SetNeedPluginUpdate(AHasUpdate);
        if (AHasUpdate) {
          if (ASuccess)
            ASuccess();
        } else if (AShowHint) {
          ViewManager()->ShowError(AMessage);
        }
      },
      [AShowHint](const QString &AText) {
        // A silent check drops the failure, and the model keeps its previous answer.
        if (AShowHint) {
          ViewManager()->HideIndicator();
          ViewManager()->ShowError(AText);
        }
      });
}
