// An image that shows a second picture while the pointer is over it. Each
// picture is a QIcon holding one bitmap per screen scale (see UPictures.h),
// so it stays crisp at any device pixel ratio.
#pragma once

#include "UControlUtils.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class TLsImage : public QWidget {
  Q_OBJECT
public:
  explicit TLsImage(QWidget *AParent = nullptr);

  // The picture while the pointer is away; shown at once (even while the
  // pointer is over it, until the next enter).
  QIcon DefaultMultiResBitmap() const { return FDefaultMultiResBitmap; }
  void SetDefaultMultiResBitmap(const QIcon &AValue);
  // The picture while the pointer is over the image; shown at the next hover.
  QIcon HoverMultiResBitmap() const { return FHoverMultiResBitmap; }
  void SetHoverMultiResBitmap(const QIcon &AValue);

  // The picture displayed now (one of the two above).
  QIcon Bitmap() const { return FBitmap; }
  bool IsHovered() const { return FIsHovered; }

  // A left press released inside: SetOnClick's procedure, then clicked().
  // An image that takes clicks and has a hover picture of its own is also
  // reached with Tab: it shows that picture while the keyboard is on it, and
  // Enter, Return or Space click it.
  void SetOnClick(std::function<void()> AProc);

  QSize sizeHint() const override;

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;

private:
  void Display(const QIcon &AValue);
  void Click();
  void FollowFocusPolicy();

  QIcon FDefaultMultiResBitmap;
  QIcon FHoverMultiResBitmap;
  QIcon FBitmap;
  bool FIsHovered = false;
  bool FShowsFocus = false; // focused while the keyboard was in use
  ControlUtils::TClickTracker FClick;
  std::function<void()> FOnClick;
};
