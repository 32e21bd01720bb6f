// Small specialisations of the standard controls that the views use in place
// of the plain ones: a label that behaves like a hyperlink, a drop-down the
// mouse wheel cannot change, and a list box that selects on right click.
#pragma once

#include "UControlUtils.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

#include <functional>

// A label that behaves like a hyperlink: hand cursor, its own colour under
// the pointer and an optional underline. Its colours and underline are its
// own settings; a named style still gives the font family and size.
// It takes clicks: a left press released inside emits clicked().
class TLslabel : public QLabel {
  Q_OBJECT
public:
  explicit TLslabel(QWidget *AParent = nullptr);
  explicit TLslabel(const QString &AText, QWidget *AParent = nullptr);

  bool IsLink() const { return FIsLink; }
  void SetIsLink(bool AValue);
  bool IsUnderLineAlways() const { return FIsUnderLineAlways; }
  void SetIsUnderLineAlways(bool AValue);
  bool IsHovered() const { return FIsHovered; }
  // The colour when not hovered. Until one is set, it is the colour the
  // label's style gives (and follows the style's own fades); once set, the
  // label keeps it whatever its style says.
  QColor FontNormalColor() const;
  // Shown at once.
  void SetFontNormalColor(const QColor &AValue);
  QColor LinkColor() const { return FLinkColor; }
  // Only stored: it shows at the next hover.
  void SetLinkColor(const QColor &AValue) { FLinkColor = AValue; }
  bool IsShowLinkColor() const { return FIsShowLinkColor; }
  void SetIsShowLinkColor(bool AValue);
  bool IsUnderLine() const { return FIsUnderLine; }
  void SetIsUnderLine(bool AValue);

  // The label sizes itself to its text (on by default). Outside a layout
  // it resizes itself whenever the text or font changes.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool AValue);
  // Shadows QLabel::setText so an auto-sized label follows its text.
  void setText(const QString &AText);

  // What the label currently shows (after the look has been refreshed).
  QColor CurrentColor() const { return FShowsLinkColor ? FShownLinkColor : FontNormalColor(); }
  bool IsUnderlined() const { return FUnderlined; }
  // The text as drawn: ended with an ellipsis when the label is narrower
  // than its one line.
  QString ShownText() const;

  // Called on a click, before clicked() is emitted. A label that takes
  // clicks is also reached with Tab, and Enter, Return or Space on it click
  // it.
  void SetOnClick(std::function<void()> AProc);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void clicked();

protected:
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  void Init();
  void Click();
  void RefreshLook();
  void FitToText();

  bool FIsLink = false;
  bool FIsUnderLineAlways = false;
  bool FIsHovered = false;
  QColor FFontNormalColor; // invalid: the style's colour
  QColor FLinkColor = QColor::fromRgba(0xFFEB6840);
  bool FIsShowLinkColor = true;
  bool FIsUnderLine = true;

  bool FAutoSize = true;
  ControlUtils::TClickTracker FClick;
  bool FUnderlined = false;
  bool FShowsLinkColor = false;
  bool FShowsFocus = false; // focused while the keyboard was in use
  QColor FShownLinkColor;   // the link colour as it was at the last refresh
  std::function<void()> FOnClick;
};

// A drop-down list that ignores the mouse wheel, so turning the wheel over
// the closed control never changes the selection.
class TLsComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TLsComboBox(QWidget *AParent = nullptr);

protected:
  void wheelEvent(QWheelEvent *AEvent) override;
};

// A list box where a right click selects the item under the pointer (or
// clears the selection on an empty area), with a count of selected items.
class TLSListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TLSListBox(QWidget *AParent = nullptr);
  // Number of items whose selected flag is set.
  int GetMultiCount() const;

protected:
  void contextMenuEvent(QContextMenuEvent *AEvent) override;
};
