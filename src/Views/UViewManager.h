// One process-wide place that lays the busy overlay and the error card over
// the window's card, so every view waits and fails the same way.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class TFrame_Indicator;
class TFrame_Error;

class TViewManager {
public:
  TViewManager() = default;
  TViewManager(const TViewManager &) = delete;
  TViewManager &operator=(const TViewManager &) = delete;

  // The control overlays are parented to (the window's white card).
  QWidget *AlertParent() const { return FAlertParent.data(); }
  void SetAlertParent(QWidget *AParent) { FAlertParent = AParent; }

  // One busy overlay however often called, always brought to the front.
  void ShowIndicator();
  // Frees the busy overlay; does nothing when there is none.
  void HideIndicator();
  // At most one error card: a newer message replaces the older one.
  void ShowError(const QString &AMessage);

  // Out of line: users of the manager need not know the overlays' classes.
  TFrame_Indicator *Indicator() const;
  TFrame_Error *ErrorView() const;

private:
  QPointer<QWidget> FAlertParent;
  // Without owner: the manager alone frees them (they also go with their
  // parent, which the pointers notice).
  QPointer<TFrame_Indicator> FIndicator;
  QPointer<TFrame_Error> FErrorView;
};

// Created on first use; lives until the process ends.
TViewManager *ViewManager();
