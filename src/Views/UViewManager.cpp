#include "UViewManager.h"

#include "UControlUtils.h"
#include "View.Error.h"
#include "View.Indicator.h"

namespace {
// Without a parent an overlay would become a window of its own: it then
// stays hidden until it has one.
void ShowOver(QWidget *AOverlay) {
  if (!AOverlay->parentWidget())
    return;
  AOverlay->show();
  AOverlay->raise();
}
} // namespace

void TViewManager::ShowIndicator() {
  if (!FIndicator) {
    FIndicator = new TFrame_Indicator(nullptr);
    FIndicator->setParent(FAlertParent.data());
    ControlUtils::AlignToContents(FIndicator);
  }
  ShowOver(FIndicator);
}

void TViewManager::HideIndicator() {
  if (FIndicator) {
    // Hidden now, freed once the current event is over: the call may come
    // from inside one of its own handlers.
    FIndicator->hide();
    FIndicator->deleteLater();
    FIndicator = nullptr;
  }
}

void TViewManager::ShowError(const QString &AMessage) {
  if (FErrorView) {
    FErrorView->hide();
    FErrorView->deleteLater();
    FErrorView = nullptr;
  }
  auto *view = new TFrame_Error(nullptr);
  view->setParent(FAlertParent.data());
  ControlUtils::AlignToContents(view);
  ShowOver(view);
  view->SetErrorMessage(AMessage);
  QPointer<TFrame_Error> guard(view);
  view->SetOnCloseProc([this, guard] {
    if (guard && FErrorView == guard) {
      guard->hide();
      guard->deleteLater();
      FErrorView = nullptr;
    }
  });
  FErrorView = view;
}

TFrame_Indicator *TViewManager::Indicator() const { return FIndicator.data(); }

TFrame_Error *TViewManager::ErrorView() const { return FErrorView.data(); }

TViewManager *ViewManager() {
  static TViewManager manager;
  return &manager;
}
