// The project chooser: a drop-down whose pop-up lists the projects of a team
// and its app sets (named groups of projects that cannot be chosen
// themselves), each app set with an arrow that folds or unfolds its members.
//
// The control keeps plain references into the list it is given and writes
// the folding state (Collapse) back into those objects. It never keeps one
// alive: every reference is a TBrioOlProjectRef, so when the owner of the
// list reloads it, the old rows read as empty, cannot be chosen, and are
// dropped the next time the pop-up opens. Give the new list to SetItems to
// show it.
#pragma once

#include "UBrioTypes.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QGraphicsDropShadowEffect;
class QKeyEvent;
class QScrollArea;
class TProjectComboBox;

// A vector path drawn unscaled from its top-left corner, filled, without
// stroke. Understands the absolute commands M, L, H, V and Z.
class TBrioPath : public QWidget {
  Q_OBJECT
public:
  explicit TBrioPath(QWidget *AParent = nullptr);

  QString Data() const { return FData; }
  void SetData(const QString &AData);
  QColor Fill() const { return FFill; }
  void SetFill(const QColor &AColor);

  static QPainterPath ParsePath(const QString &AData);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString FData;
  QPainterPath FPath;
  QColor FFill;
};

// A filled rectangle with optional rounded corners and an optional line
// along its bottom edge.
class TBrioRect : public QWidget {
  Q_OBJECT
public:
  explicit TBrioRect(QWidget *AParent = nullptr);

  QColor Fill() const { return FFill; }
  void SetFill(const QColor &AColor);
  // Fill kind: solid when true, none when false.
  bool FillVisible() const { return FFillVisible; }
  void SetFillVisible(bool AValue);
  double Radius() const { return FRadius; }
  void SetRadius(double AValue);
  QColor Stroke() const { return FStroke; }
  void SetStroke(const QColor &AColor);
  // The one-point line along the bottom edge.
  bool BottomLine() const { return FBottomLine; }
  void SetBottomLine(bool AValue);
  // A one-point line in the stroke colour all round (the focus outline).
  bool Outline() const { return FOutline; }
  void SetOutline(bool AValue);
  // Space left free for the children on the left (the indent of members).
  int PaddingLeft() const { return FPaddingLeft; }
  void SetPaddingLeft(int AValue);

  // Mouse hooks: a click is a press and a release of the left button inside.
  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;

private:
  QColor FFill;
  bool FFillVisible = true;
  double FRadius = 0;
  QColor FStroke;
  bool FBottomLine = false;
  bool FOutline = false;
  int FPaddingLeft = 0;
  bool FPressed = false;
};

// A plain picture: one bitmap per screen scale (a QIcon, see UPictures.h),
// drawn centred at its size in points whatever the pointer does. For a
// picture that changes under the pointer, see TLsImage.
class TBrioImage : public QWidget {
  Q_OBJECT
public:
  explicit TBrioImage(QWidget *AParent = nullptr);

  QIcon Bitmap() const { return FBitmap; }
  void SetBitmap(const QIcon &AValue);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QIcon FBitmap;
};

// One row of the pop-up: a project, or an app set with its member rows.
class TProjectComboBoxItem : public QWidget {
  Q_OBJECT
public:
  // AOwner is the combo box's list column for a top-level row and the app
  // set's row for a member row (the row is parented there and goes with it).
  TProjectComboBoxItem(QWidget *AOwner, TProjectComboBox *AListBox);

  // The row's project; null once the project has been destroyed.
  TBrioOlProject *Data() const { return FData.Get(); }
  // The project's whole name (the label may show it cut short).
  QString FullText() const { return FFullText; }
  void SetData(TBrioOlProject *AValue);
  bool IsHoverOrSelect() const { return FIsHoverOrSelect; }
  void SetIsHoverOrSelect(bool AValue);
  TProjectComboBox *ListBox() const { return FListBox; }

  // Member rows of an app set.
  const std::vector<TProjectComboBoxItem *> &ItemList() const { return FItemList; }
  // True when this row or one of its members refers to a destroyed project.
  bool HasExpiredData() const;
  // Folds or unfolds an app set, as a click on its arrow does.
  void ToggleFold();
  // The app set's row that holds this member row, or null.
  TProjectComboBoxItem *AppSetRow() const;

  // Recomputes the row's height (title plus the members of an unfolded app
  // set), shows or hides the member area and places the members.
  void CalcHeight();
  // Sets the fold arrow from the app set's Collapse.
  void UpdateArrow();
  void SetSeparator(bool AValue);
  bool Separator() const;
  void SetIndent(int AValue);

  // Parts, for the combo box and for tests.
  TBrioRect *Title() const { return FTitle; }
  QWidget *Button() const { return FButton; }
  TBrioPath *Arrow() const { return FArrow; }
  QLabel *Label() const { return FLabel; }
  QWidget *Content() const { return FContent; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void DoTitleClick();
  void DoButtonClick();
  void DoMouseEnter();
  void LayoutTitle();
  void ClearItems();

  QLabel *FLabel = nullptr;
  TBrioRect *FButton = nullptr;
  TBrioPath *FArrow = nullptr;
  TBrioOlProjectRef FData;
  bool FIsHoverOrSelect = false;
  QWidget *FContent = nullptr;
  TBrioRect *FTitle = nullptr;
  QPointer<TProjectComboBox> FListBox;
  std::vector<TProjectComboBoxItem *> FItemList;
  QString FFullText;
};

class TProjectComboBox : public QWidget {
  Q_OBJECT
public:
  using TNotifyEvent = std::function<void(QObject *ASender)>;

  explicit TProjectComboBox(QWidget *AOwner = nullptr);
  ~TProjectComboBox() override;

  float ItemHeight() const { return FItemHeight; }
  void SetItemHeight(float AValue);
  // The top-level projects given to SetItems that still exist.
  std::vector<TBrioOlProject *> Items() const;
  // Remembers references to the list's projects (not the list) and rebuilds
  // the rows. The projects must stay where they are until the next call or
  // their destruction; nothing is copied or owned.
  void SetItems(const TBrioOlProject::TList &AItems);
  // The chosen project; null when none or when it has been destroyed.
  TBrioOlProject *Selected() const { return FSelected.Get(); }
  // From code: shows the project, highlights its row and unfolds its app
  // set. Does not raise OnChange.
  void SetSelected(TBrioOlProject *AValue);
  int MaxRowCount() const { return FMaxRowCount; }
  // Raised, with the combo box as sender, when the user picks a project.
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent AEvent) { FOnChange = std::move(AEvent); }

  // Opens or closes the pop-up as a click on the control does.
  void Click();
  bool IsDropped() const;
  void ClosePopup();

  // Parts, for the rows and for tests.
  QWidget *Popup() const { return FPopup; }
  TBrioRect *Border() const { return FBorder; }
  QScrollArea *ScrollBox() const { return FScrollBox; }
  QWidget *ListBox() const { return FListBox; }
  QLabel *Text() const { return FText; }
  const std::vector<TProjectComboBoxItem *> &ListItems() const { return FListItems; }
  // The height of the pop-up's list as the sizing rule gives it.
  int PopupHeight() const;
  // The row the keyboard is on in the open pop-up (the highlighted one).
  TProjectComboBoxItem *KeyRow() const { return FKeyRow.data(); }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  // Space, Enter, Return, F4 and the arrows open the pop-up.
  void keyPressEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;

private:
  friend class TProjectComboBoxItem;
  friend class TComboPopup;
  friend class TComboListColumn;

  void Rebuild();
  void Layout();
  void PlaceRows();
  void UpdatePopupSize();
  int VisibleRowCount() const;
  void ClearHighlights();
  void ChooseItem(TProjectComboBoxItem *AItem);
  void DropExpiredRows();
  // The keys of the open pop-up; true when one was used.
  bool PopupKey(QKeyEvent *AEvent);
  // The rows shown now, top to bottom (members of unfolded app sets
  // included).
  std::vector<TProjectComboBoxItem *> VisibleRows() const;
  void SetKeyRow(TProjectComboBoxItem *ARow);
  // Tells a screen reader the pop-up opened or closed (and where the keys
  // are), or that the choice changed.
  void TellDropped();
  void TellValue();
  void ScrollTo(const TProjectComboBoxItem *ARow, bool ACentre);

  QWidget *FPopup = nullptr;
  TBrioRect *FBox = nullptr;
  QLabel *FText = nullptr;
  QWidget *FButton = nullptr;
  TBrioPath *FArrow = nullptr;
  QScrollArea *FScrollBox = nullptr;
  QWidget *FListBox = nullptr;
  TBrioRect *FBorder = nullptr;
  QGraphicsDropShadowEffect *FEffect = nullptr;
  std::vector<TBrioOlProjectRef> FItems;
  float FItemHeight = 26;
  TNotifyEvent FOnChange;
  std::vector<TProjectComboBoxItem *> FListItems;
  TBrioOlProjectRef FSelected;
  QString FSelectID;
  int FMaxRowCount = 8;
  bool FPressed = false;
  QPointer<TProjectComboBoxItem> FKeyRow;
};
