// Tooltips of our own making: a white callout with a small pointer, a soft
// shadow and one line of text, placed under the control (or above it near
// the window's bottom edge), shown after a delay and hidden after a while.
//
// The manager watches each registered control through an event filter, so
// the control's own handling of enter, leave and press always runs as well;
// unregistering removes the filter and leaves the control as it was.
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QGraphicsDropShadowEffect;
class QTimer;

// The callout box: a rectangle with a triangular pointer on its top or
// bottom edge. The pointer's part of the height belongs to the widget.
class TCalloutRect : public QWidget {
  Q_OBJECT
public:
  enum class TCalloutPosition { Top, Bottom };
  explicit TCalloutRect(QWidget *AParent = nullptr);
  // Stops the watcher's filter first: QWidget's own destructor still sends
  // events, and by then the callout is no longer a callout.
  ~TCalloutRect() override;
  // The object whose event filter watches the callout.
  void SetWatcher(QObject *AWatcher);

  int CalloutOffset() const { return FCalloutOffset; }
  void SetCalloutOffset(int AValue);
  int CalloutLength() const { return FCalloutLength; }
  void SetCalloutLength(int AValue);
  int CalloutWidth() const { return FCalloutWidth; }
  void SetCalloutWidth(int AValue);
  TCalloutPosition CalloutPosition() const { return FCalloutPosition; }
  void SetCalloutPosition(TCalloutPosition AValue);
  QColor Fill() const { return FFill; }
  void SetFill(const QColor &AValue);
  QColor Stroke() const { return FStroke; }
  void SetStroke(const QColor &AValue);
  // The control the callout is shown for, while it is.
  QObject *TagObject() const { return FTagObject.data(); }
  void SetTagObject(QObject *AValue) { FTagObject = AValue; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  int FCalloutOffset = 8;
  int FCalloutLength = 6;
  int FCalloutWidth = 12;
  TCalloutPosition FCalloutPosition = TCalloutPosition::Top;
  QColor FFill = Qt::white;
  QColor FStroke = Qt::black;
  QPointer<QObject> FTagObject;
  QPointer<QObject> FWatcher;
};

// One line of text in its own colour; no wrapping, cut at its width.
class THintText : public QWidget {
  Q_OBJECT
public:
  explicit THintText(QWidget *AParent);
  QString Text() const { return FText; }
  void SetText(const QString &AValue);
  QColor Color() const { return FColor; }
  void SetColor(const QColor &AValue);
  // The text's own size in points (unrounded).
  QSizeF TextSize() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString FText;
  QColor FColor = Qt::black;
};

// A 20-point picture button that ignores the mouse itself and follows the
// presses on its master instead. Pictures are not owned.
class THelpButton : public QWidget {
  Q_OBJECT
public:
  THelpButton(QWidget *AOwner, QWidget *AMaster);
  const QPixmap *UpIcon() const { return FUpIcon; }
  // Shown at once.
  void SetUpIcon(const QPixmap *AValue);
  const QPixmap *HoverIcon() const { return FHoverIcon; }
  void SetHoverIcon(const QPixmap *AValue) { FHoverIcon = AValue; }
  const QPixmap *DownIcon() const { return FDownIcon; }
  void SetDownIcon(const QPixmap *AValue) { FDownIcon = AValue; }
  QString ContextID() const { return FContextID; }
  void SetContextID(const QString &AValue) { FContextID = AValue; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;

private:
  void Display(const QPixmap *AValue);
  // Context help has no target in this program: it does nothing.
  void ShowHelp() {}

  const QPixmap *FUpIcon = nullptr;
  const QPixmap *FHoverIcon = nullptr;
  const QPixmap *FDownIcon = nullptr;
  const QPixmap *FShown = nullptr;
  QPointer<QWidget> FMaster;
  QString FContextID;
};

class THintManager : public QObject {
  Q_OBJECT
public:
  explicit THintManager(QObject *AOwner = nullptr);
  ~THintManager() override;

  // A delay or showing time above 0 replaces the current one; the flag and
  // the colours are always taken (the colours apply to a callout made later).
  void Init(int ATimeBeforeShow, int ATimeToShow, bool ADynamicShow, const QColor &AFillColor,
            const QColor &AStrokeColor, const QColor &AFontColor);
  // Registers the control (again): its hint text, help ID and delay in ms
  // (-1: the default delay). Sets the showing time to 5000 ms.
  void SetHint(QWidget *AControl, const QString &AText, const QString &AHelpID = QString(), double ABeforeTime = -1);
  // Forgets the control; it keeps only its own behaviour.
  void CancelHint(QWidget *AControl);
  void ClearHint();
  bool IsSelfReleased() const { return FIsSelfReleased; }

  // The help button's three pictures, held once for the process; setting one
  // frees the one held before and takes ownership of the new one.
  static QPixmap *HelpButtonBitmap();
  static void SetHelpButtonBitmap(QPixmap *AValue);
  static QPixmap *HelpButtonHoverBitmap();
  static void SetHelpButtonHoverBitmap(QPixmap *AValue);
  static QPixmap *HelpButtonDownBitmap();
  static void SetHelpButtonDownBitmap(QPixmap *AValue);

  // What the manager holds now, for the views and for checks.
  bool IsRegistered(const QWidget *AControl) const;
  int RegisteredCount() const { return int(FOldEventsList.size()); }
  TCalloutRect *CallHint() const { return FCallHint.data(); }
  THintText *HintText() const { return FText.data(); }
  THelpButton *HelpButton() const { return FHelpButton.data(); }
  QTimer *Timer() const { return FTimer; }
  bool DynamicTime() const { return FDynamicTime; }
  int TimeShow() const { return FTimeShow; }
  int CommonTimeBefore() const { return FCommonTimeBefore; }
  bool IsHintShown() const;

  // The hint text, help ID and delay a registered control carries.
  static QString HintOf(const QWidget *AControl);
  static QString HelpIDOf(const QWidget *AControl);
  static double BeforeTimeOf(const QWidget *AControl);

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  struct TOldEvents {
    QWidget *Control = nullptr; // identity only: may be mid-destruction
    QMetaObject::Connection Destroyed;
  };

  TOldEvents *Find(const QObject *AControl) const;
  void DropRecord(const QObject *AControl, bool ARestore);
  void DoMouseEnter(QWidget *AControl);
  void DoMouseLeave(QWidget *AControl);
  void DoMouseDown(QWidget *AControl);
  void DoTimer();
  void HideHint();
  void MakeCallout();
  void ControlDestroyed(QObject *AControl);
  void CalloutDestroyed();
  QPoint MousePosition(QWidget *AForm) const;

  QPointer<TCalloutRect> FCallHint;
  QPointer<THintText> FText;
  std::vector<std::unique_ptr<TOldEvents>> FOldEventsList;
  QPointer<QGraphicsDropShadowEffect> FShadowEffect;
  QTimer *FTimer = nullptr;
  bool FDynamicTime = false;
  int FTimeShow = 2000;
  int FCommonTimeBefore = 400;
  QColor FFillColor = Qt::white;
  QColor FStrokeColor = Qt::black;
  QColor FFontColor = Qt::black;
  QPointer<THelpButton> FHelpButton;
  bool FIsSelfReleased = false;
  // With a help ID the hint may stay while the pointer moves onto it; it
  // then goes when the pointer leaves the callout.
  bool FHideOnCalloutLeave = false;
};

// The process's manager: made at start-up (InitHintManager) or on first use,
// freed by FinalizeHintManager while the application object still exists.
THintManager *HintManager();
void InitHintManager();
void FinalizeHintManager();
