// What the small dialogs over the main window share: the dimming layer, the
// white card centred in it, the close image in the card's top right corner
// and the confirming label at the bottom of the card.
#pragma once

#include "UBrioControls.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class TLsImage;
class TLslabel;

// The text without the characters up to and including the space (code
// points below 33) at both ends.
QString TrimBelowSpace(const QString &AText);

class TDialogFrame : public QWidget {
  Q_OBJECT
public:
  // A frame of 280 by 380 points. AMaskCatchesClicks false lets clicks on
  // the dimmed area through to whatever lies below the dialog.
  TDialogFrame(QWidget *AOwner, const QString &ACardName, const QSize &ACardSize, bool AMaskCatchesClicks);
  ~TDialogFrame() override;

  TBrioRect *Rect_Mask() const { return FMask; }
  TBrioRect *Card() const { return FCard; }
  // What a screen reader calls the dialog (its card), in the language in
  // effect when it is read.
  void SetAccessibleTitle(std::function<QString()> ATitle);

protected:
  // The dialog owns the keyboard while it shows: Enter or Return that no
  // control takes confirms, Escape closes (as the confirming label and the
  // close image do).
  virtual void KeyConfirm() {}
  virtual void KeyClose() {}

  // The 10-point close image at (220, 10) of the card.
  TLsImage *AddCloseImage(const QString &AName);
  // The centred, auto-sized confirming label in a 20-point row at the
  // bottom of the card, 30 points above its edge.
  TLslabel *AddConfirmLabel(const QString &ALayoutName, const QString &ALabelName, const QString &AText);

  bool event(QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void PlaceCard();
  void FollowParent();

  bool FMaskCatchesClicks;
  QPointer<TBrioRect> FMask;
  TBrioRect *FCard = nullptr;
};
