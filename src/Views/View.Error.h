// The error card: a small white card with the message, an OK link and a
// close image, over a layer that blocks clicks on the window.
#pragma once

#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;
class QLabel;
class TClickBlockRect;
class TLsImage;
class TLslabel;

class TFrame_Error : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Error(QWidget *AOwner);

  QString ErrorMessage() const { return FErrorMessage; }
  // Also shows the text on the card.
  void SetErrorMessage(const QString &AMessage);
  // Called 10 ms after a click on the OK link or the close image, never from
  // inside the click itself, so the procedure may free the card.
  const std::function<void()> &OnCloseProc() const { return FOnCloseProc; }
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

  TClickBlockRect *Rect_Progress = nullptr;
  QWidget *Rect_Error = nullptr;
  QGraphicsDropShadowEffect *ShadowEffect2 = nullptr;
  QLabel *Lab_ErrorHint = nullptr;
  QWidget *Layout1 = nullptr;
  TLslabel *Lab_ErrorOK = nullptr;
  TLsImage *Img_ErrorClose = nullptr;

protected:
  // A screen reader reads the card out as it shows.
  void showEvent(QShowEvent *AEvent) override;

private:
  void Lab_ErrorOKClick();
  void Img_ErrorCloseClick();
  void DoCloseEvent();

  QString FErrorMessage;
  std::function<void()> FOnCloseProc;
};
