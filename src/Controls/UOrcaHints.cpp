/*
 * Shows a delayed callout with hint text near a hovered widget and hides it after a time, on
 * leaving or on a mouse press. Registered controls carry their text, help ID and delay as dynamic
 * properties, and the manager follows them through an event filter. Entering a control fills and
 * places the one shared callout while it is hidden and starts a timer; the first tick shows the
 * callout and the next hides it. While in use the callout is a child of the control's window, so
 * it can be destroyed with that window and is then built anew at the next hover.
 */
#include "UOrcaHints.h"

#include "Tessel.Exceptions.h"
#include "UAccessibility.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
// Where a registered control keeps its hint data.
const char *const HintProperty = "Hint";
const char *const HelpIDProperty = "TagString";
const char *const BeforeTimeProperty = "TagFloat";

// Space around the text inside the callout; the pointer's side gets its
// length plus 2.
constexpr int TextMarginSide = 6;
// Just the starting value: DoMouseEnter sets an offset of at least 12 before the callout is shown.
constexpr int PointerOffset = 8;
constexpr int PointerLength = 6;
constexpr int PointerWidth = 12;
constexpr int HelpMarginLeft = 6;
// Limits the text and the help button together, without the margins.
constexpr int WidthCap = 600;

// Halves go to the even neighbour.
int RoundEven(qreal AValue) { return int(std::nearbyint(AValue)); }

// A help ID of "0" counts as none, just like an empty one.
bool HasHelpID(const QString &AHelpID) { return !AHelpID.isEmpty() && AHelpID != QStringLiteral("0"); }

// Owns the help button's pictures: index 0 is the normal one, 1 hover, 2 pressed. They are shared
// statics, yet the manager's destructor empties them.
std::unique_ptr<QPixmap> &SharedPicture(int AIndex) {
  static std::unique_ptr<QPixmap> pictures[3];
  return pictures[AIndex];
}
} // namespace

// ---------------------------------------------------------------------------
// TCalloutRect

TCalloutRect::TCalloutRect(QWidget *AParent) : QWidget(AParent) { Accessibility::Install(); }

// The filter comes off before the base destructor runs, so the watcher gets no events from a
// half-destroyed widget.
TCalloutRect::~TCalloutRect() {
  if (FWatcher)
    removeEventFilter(FWatcher);
}

// One watcher at a time: the former one is detached first, and null just detaches.
void TCalloutRect::SetWatcher(QObject *AWatcher) {
  if (FWatcher)
    removeEventFilter(FWatcher);
  FWatcher = AWatcher;
  if (AWatcher)
    installEventFilter(AWatcher);
}

// The distance from the body's left edge to the near end of the pointer's base, not to its tip.
// With offset 12 and width 12 the tip lies 18 from that edge.
void TCalloutRect::SetCalloutOffset(int AValue) {
  FCalloutOffset = AValue;
  update();
}


// The length is taken out of the widget's own height on the pointer's side, so the geometry must
// include it.
void TCalloutRect::SetCalloutLength(int AValue) {
  FCalloutLength = AValue;
  update();
}

void TCalloutRect::SetCalloutWidth(int AValue) {
  FCalloutWidth = AValue;
  update();
}

void TCalloutRect::SetCalloutPosition(TCalloutPosition AValue) {
  FCalloutPosition = AValue;
  update();
}

void TCalloutRect::SetFill(const QColor &AValue) {
  FFill = AValue;
  update();
}

void TCalloutRect::SetStroke(const QColor &AValue) {
  FStroke = AValue;
  update();
}

// Draws body and pointer as one closed path, so the outline does not cross the pointer's base. For
// a callout 26 high with length 6 and the pointer on top, the area runs from 0.5 to 25.5 and the
// body starts at 6.5.
void TCalloutRect::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a point in, so the one-point outline lies on whole pixels.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool top = FCalloutPosition == TCalloutPosition::Top;
  const QRectF body = top ? area.adjusted(0, FCalloutLength, 0, 0) : area.adjusted(0, 0, 0, -FCalloutLength);
  const qreal left = body.left() + FCalloutOffset;
  const qreal right = left + FCalloutWidth;
  const qreal middle = left + FCalloutWidth / 2.0;
  QPainterPath path;
  if (top) {
    path.moveTo(body.topLeft());
    path.lineTo(left, body.top());
    path.lineTo(middle, area.top());
    path.lineTo(right, body.top());
    path.lineTo(body.topRight());
    path.lineTo(body.bottomRight());
    path.lineTo(body.bottomLeft());
  } else {
    // The same clockwise walk as above, with the pointer met on the way back along the lower edge,
    // hence right before left.
    path.moveTo(body.topLeft());
    path.lineTo(body.topRight());
    path.lineTo(body.bottomRight());
    path.lineTo(right, body.bottom());
    path.lineTo(middle, area.bottom());
    path.lineTo(left, body.bottom());
    path.lineTo(body.bottomLeft());
  }
  path.closeSubpath();
  painter.setPen(QPen(FStroke, 1));
  painter.setBrush(FFill);
  painter.drawPath(path);
}

// ---------------------------------------------------------------------------
// THintText

THintText::THintText(QWidget *AParent) : QWidget(AParent) { Accessibility::Install(); }

void THintText::SetText(const QString &AValue) {
  FText = AValue;
  update();
}

void THintText::SetColor(const QColor &AValue) {
  FColor = AValue;
  update();
}

// The height comes from the font, not the text, so an empty hint still gets a full line with zero
// width.
QSizeF THintText::TextSize() const {
  const QFontMetricsF metrics(font());
  return QSizeF(metrics.horizontalAdvance(FText), metrics.height());
}

// Draws one line even if the text holds line breaks; text wider than the widget, as after the
// width cap, is cut off.
void THintText::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(FColor);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FText);
}

// ---------------------------------------------------------------------------
// THelpButton

THelpButton::THelpButton(QWidget *AOwner, QWidget *AMaster) : QWidget(AOwner), FMaster(AMaster) {
  setFixedSize(20, 20);
  // Mouse events pass through to the widget beneath, which is why presses are watched on the
  // master instead of here.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Context help has no target here: nothing to offer a reader.
  Accessibility::Decoration(this);
  if (AMaster)
    AMaster->installEventFilter(this);
}

// Keeps the pointer, not a copy, so the pixmap has to stay alive as long as the button may paint
// it.
void THelpButton::SetUpIcon(const QPixmap *AValue) {
  FUpIcon = AValue;
  Display(FUpIcon);
}

void THelpButton::Display(const QPixmap *AValue) {
  FShown = AValue;
  update();
}

bool THelpButton::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == FMaster.data()) {
    if (AEvent->type() == QEvent::MouseButtonPress) {
      Display(FDownIcon);
    } else if (AEvent->type() == QEvent::MouseButtonRelease) {
      Display(FUpIcon);
      // The event's position is in the master's coordinates. mapFrom needs the master to be an
      // ancestor of this button, which holds because DoMouseEnter passes the callout as both owner
      // and master.
      const QPoint at = mapFrom(FMaster.data(), static_cast<QMouseEvent *>(AEvent)->position().toPoint());
      if (!FContextID.isEmpty() && rect().contains(at) && isVisible())
        ShowHelp();
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void THelpButton::paintEvent(QPaintEvent *) {
  if (!FShown || FShown->isNull())
    return;
  QPainter painter(this);
  painter.drawPixmap(rect(), *FShown);
}

// ---------------------------------------------------------------------------
// THintManager

THintManager::THintManager(QObject *AOwner) : QObject(AOwner) {
  // The timer repeats by default, so DoTimer stops it first at each tick and restarts it when
  // another tick is wanted.
  FTimer = new QTimer(this);
  FTimer->setInterval(FCommonTimeBefore);
  connect(FTimer, &QTimer::timeout, this, [this] { DoTimer(); });
}

THintManager::~THintManager() {
  FIsSelfReleased = true;
  FTimer->stop();
  if (FCallHint) {
    // Without this, deleting the callout would emit destroyed and call CalloutDestroyed in the
    // middle of this destructor.
    disconnect(FCallHint.data(), nullptr, this, nullptr);
    delete FCallHint.data();
  }
  ClearHint();
  // The pictures go last, after the callout and with it the help button that points at them.
  for (int i = 0; i < 3; ++i)
    SharedPicture(i).reset();
}

// Times of zero or less keep the current value. The delay reaches controls registered afterwards,
// since SetHint stores it per control, and the colours reach a callout or text made afterwards.
void THintManager::Init(int ATimeBeforeShow, int ATimeToShow, bool ADynamicShow, const QColor &AFillColor,
                        const QColor &AStrokeColor, const QColor &AFontColor) {
  if (ATimeBeforeShow > 0)
    FCommonTimeBefore = ATimeBeforeShow;
  if (ATimeToShow > 0)
    FTimeShow = ATimeToShow;
  FDynamicTime = ADynamicShow;
  FFillColor = AFillColor;
  FStrokeColor = AStrokeColor;
  FFontColor = AFontColor;
}

QPixmap *THintManager::HelpButtonBitmap() { return SharedPicture(0).get(); }
// Takes ownership of the pixmap and deletes the one held before; the two setters below do the
// same.
void THintManager::SetHelpButtonBitmap(QPixmap *AValue) { SharedPicture(0).reset(AValue); }
QPixmap *THintManager::HelpButtonHoverBitmap() { return SharedPicture(1).get(); }
void THintManager::SetHelpButtonHoverBitmap(QPixmap *AValue) { SharedPicture(1).reset(AValue); }
QPixmap *THintManager::HelpButtonDownBitmap() { return SharedPicture(2).get(); }
void THintManager::SetHelpButtonDownBitmap(QPixmap *AValue) { SharedPicture(2).reset(AValue); }

// These readers work on unregistered controls too: a property that was never set gives an empty
// string, or 0 for the time.
QString THintManager::HintOf(const QWidget *AControl) { return AControl->property(HintProperty).toString(); }
QString THintManager::HelpIDOf(const QWidget *AControl) { return AControl->property(HelpIDProperty).toString(); }
double THintManager::BeforeTimeOf(const QWidget *AControl) { return AControl->property(BeforeTimeProperty).toDouble(); }

bool THintManager::IsRegistered(const QWidget *AControl) const { return Find(AControl) != nullptr; }

bool THintManager::IsHintShown() const { return FCallHint && FCallHint->isVisible(); }

THintManager::TOldEvents *THintManager::Find(const QObject *AControl) const {
  for (const auto &record : FOldEventsList)
    if (record->Control == AControl)
      return record.get();
  return nullptr;
}

void THintManager::SetHint(QWidget *AControl, const QString &AText, const QString &AHelpID, double ABeforeTime) {
  if (!AControl)
    return;
  // Compared before the property is overwritten, so that the name change is announced only when
  // the text really differs.
  const bool renamed = HintOf(AControl) != AText;
  AControl->setProperty(HintProperty, AText);
  // A picture button is read by its hint.
  if (renamed)
    Accessibility::NameChanged(AControl);
  AControl->setProperty(HelpIDProperty, AHelpID);
  // Registering twice must not watch the control twice.
  CancelHint(AControl);
  // A delay of -1 means the common delay. Its present value is stored, so a later Init does not
  // alter this control.
  AControl->setProperty(BeforeTimeProperty, ABeforeTime == -1 ? double(FCommonTimeBefore) : ABeforeTime);
  auto record = std::make_unique<TOldEvents>();
  record->Control = AControl;
  // The connection is kept in the record so that DropRecord can break it; otherwise each new
  // registration would add another call on destruction.
  record->Destroyed =
      connect(AControl, &QObject::destroyed, this, [this](QObject *AObject) { ControlDestroyed(AObject); });
  FOldEventsList.push_back(std::move(record));
  FTimeShow = 5000;
  AControl->installEventFilter(this);
}

// Forgets one control. ARestore also removes the event filter and must be false for a control
// already being destroyed. SetHint cancels before it adds, so there is at most one record per
// control and the loop may return right after the erase, which invalidates the iterator.
void THintManager::DropRecord(const QObject *AControl, bool ARestore) {
  for (auto it = FOldEventsList.begin(); it != FOldEventsList.end(); ++it) {
    if ((*it)->Control != AControl)
      continue;
    disconnect((*it)->Destroyed);
    if (ARestore)
      (*it)->Control->removeEventFilter(this);
    FOldEventsList.erase(it);
    return;
  }
}

void THintManager::CancelHint(QWidget *AControl) { DropRecord(AControl, true); }

void THintManager::ClearHint() {
  // Each pass removes the front record, which is what ends the loop.
  while (!FOldEventsList.empty())
    DropRecord(FOldEventsList.front()->Control, true);
}

void THintManager::ControlDestroyed(QObject *AControl) {
  // The control is past its widget part: only its identity is used.
  DropRecord(AControl, false);
  FTimer->stop();
  if (FCallHint && FCallHint->TagObject() == AControl) {
    FCallHint->hide();
    // The callout may be a sibling in a window that is deleting its children; without a parent it
    // survives that.
    FCallHint->setParent(nullptr);
    FCallHint->SetTagObject(nullptr);
  }
}

void THintManager::CalloutDestroyed() {
  // Gone with the window it was shown in: the next hover makes a new one.
  FCallHint = nullptr;
  // The text, the shadow and the help button belonged to the callout and died with it, so these
  // pointers must be cleared together. DoMouseEnter tests them to decide what to create.
  FText = nullptr;
  FShadowEffect = nullptr;
  FHelpButton = nullptr;
  FHideOnCalloutLeave = false;
  FTimer->stop();
}

void THintManager::MakeCallout() {
  // Made without a parent; DoMouseEnter puts it into the window of the hovered control.
  auto *callout = new TCalloutRect(nullptr);
  callout->setObjectName(QStringLiteral("HintCallout"));
  callout->SetCalloutOffset(PointerOffset);
  callout->SetCalloutLength(PointerLength);
  callout->SetCalloutWidth(PointerWidth);
  callout->SetFill(FFillColor);
  callout->SetStroke(FStrokeColor);
  callout->hide();
  auto *shadow = new QGraphicsDropShadowEffect(callout);
  shadow->setOffset(0, 6);               // distance 6, straight down
  shadow->setBlurRadius(12);             // softness 0.5
  shadow->setColor(QColor(0, 0, 0, 38)); // black at 0.15
  callout->setGraphicsEffect(shadow);
  // Lets eventFilter see the pointer leave the callout itself.
  callout->SetWatcher(this);
  connect(callout, &QObject::destroyed, this, [this] { CalloutDestroyed(); });
  FCallHint = callout;
  FShadowEffect = shadow;
}

// Prepares the callout for this control: detach it from the last one, fill in the text, measure,
// place, then start the delay. It stays hidden throughout, because DoTimer takes a visible callout
// as one to hide.
void THintManager::DoMouseEnter(QWidget *AControl) {
  if (!FCallHint) {
    MakeCallout();
  } else if (FCallHint->isVisible()) {
    FCallHint->hide();
    FCallHint->setParent(nullptr);
  }
  TCalloutRect *callout = FCallHint.data();
  QWidget *form = AControl->window();
  if (callout->parentWidget() != form)
    callout->setParent(form);
  // Changing the parent hides a widget by itself; this covers the case where the parent stayed the
  // same.
  callout->hide();
  callout->SetTagObject(AControl);
  FHideOnCalloutLeave = false;

  const QString helpID = HelpIDOf(AControl);
  const bool withHelp = HasHelpID(helpID);
  if (!FHelpButton) {
    FHelpButton = new THelpButton(callout, callout);
    FHelpButton->setObjectName(QStringLiteral("HintHelpButton"));
    FHelpButton->SetUpIcon(HelpButtonBitmap());
    // Without a hover or pressed picture of its own the button uses the normal one.
    FHelpButton->SetHoverIcon(HelpButtonHoverBitmap() ? HelpButtonHoverBitmap() : HelpButtonBitmap());
    FHelpButton->SetDownIcon(HelpButtonDownBitmap() ? HelpButtonDownBitmap() : HelpButtonBitmap());
  }
  if (withHelp)
    FHelpButton->SetContextID(helpID);
  // No context help exists here: the button is never shown.
  FHelpButton->hide();

  if (!FText) {
    FText = new THintText(callout);
    FText->setObjectName(QStringLiteral("HintText"));
    FText->SetColor(FFontColor);
  }
  FText->SetText(HintOf(AControl));
  const QSizeF textSize = FText->TextSize();
  int width = RoundEven(textSize.width());
  const int height = RoundEven(textSize.height());
  const int helpWidth = withHelp ? FHelpButton->width() : 0;
  // A 700 wide text with the 20 wide button is cut to 600, of which the text gets 580.
  width = qMin(width + helpWidth, WidthCap);

  const int pointerSide = PointerLength + 2;
  const int otherSide = 2;
  // A text of 100 by 16 without help gives 6 + 100 + 6 = 112 by 8 + 16 + 2 = 26. With help the
  // width is 6 + 120 + 6 + 6 = 138 and the text starts at 32, which again leaves 6 on its right.
  const int calloutWidth = TextMarginSide + width + TextMarginSide + (withHelp ? HelpMarginLeft : 0);
  const int calloutHeight = pointerSide + height + otherSide;

  // In window coordinates, because the callout is a child of the window and not of the control.
  const QRect control(AControl->mapTo(form, QPoint(0, 0)), AControl->size());
  const int controlBottom = control.top() + control.height();
  const int controlRight = control.left() + control.width();
  int x = control.left();
  int y = controlBottom + 2;
  const int clientWidth = form->width();
  const int clientHeight = form->height();
  if (x + calloutWidth > clientWidth)
    x = clientWidth - calloutWidth - 5;
  // When the callout was pushed left, the pointer still starts at the control's left edge. In a
  // window 800 wide, a control at 750 and a callout of 112 give x = 683 and offset 67, and 683 +
  // 67 = 750.
  const int offset = qMax(control.left() - x, 12);
  if (controlRight < x + offset + PointerWidth / 2) {
    // A narrow control: the pointer's middle goes under its centre.
    const qreal centre = control.left() + control.width() / 2.0;
    // A control at 100 that is 10 wide has its centre at 105; x becomes 105 - 6 - 12 = 87 and the
    // tip lands at 87 + 12 + 6 = 105.
    x = qRound(centre - PointerWidth / 2.0 - offset);
  }
  callout->SetCalloutOffset(offset);
  int textTop = pointerSide;
  if (y + calloutHeight > clientHeight) {
    // No room below, so the callout goes up with its pointer at the bottom. With the control's
    // lower edge at 590, a window height of 600 and a callout of 26, y goes from 592 to 541, and
    // the callout ends at 567, 23 above that edge.
    y = y - calloutHeight - 25;
    callout->SetCalloutPosition(TCalloutRect::TCalloutPosition::Bottom);
    // The pointer's space is now below the text, so the text moves up to the small margin.
    textTop = otherSide;
  } else {
    callout->SetCalloutPosition(TCalloutRect::TCalloutPosition::Top);
  }
  callout->setGeometry(x, y, calloutWidth, calloutHeight);
  int textLeft = TextMarginSide;
  if (withHelp) {
    FHelpButton->move(HelpMarginLeft, textTop);
    textLeft += HelpMarginLeft + FHelpButton->width();
  }
  FText->setGeometry(textLeft, textTop, qMax(0, width - helpWidth), height);

  callout->update();
  FTimer->stop();
  // The control's own delay replaces the display time that DoTimer may have left in the interval.
  FTimer->setInterval(qRound(BeforeTimeOf(AControl)));
  FTimer->start();
}

// The cursor position exists only in a GUI application; with any other application object, or
// none, this throws.
QPoint THintManager::MousePosition(QWidget *AForm) const {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    throw ETesselError(QStringLiteral("Can not support the MouseService."));
  return AForm->mapFromGlobal(QCursor::pos());
}

// Normally hides the hint at once. With a help ID the pointer may move on to the callout, so the
// callout stays while the pointer is in the zone between them.
void THintManager::DoMouseLeave(QWidget *AControl) {
  if (!FCallHint)
    return;
  const QString helpID = HelpIDOf(AControl);
  if (HasHelpID(helpID) && FCallHint->TagObject() == AControl) {
    QWidget *form = AControl->window();
    const QPoint at = MousePosition(form);
    const QRect control(AControl->mapTo(form, QPoint(0, 0)), AControl->size());
    const int left = AControl->parentWidget() ? AControl->parentWidget()->mapTo(form, QPoint(0, 0)).x() : 0;
    // From the control's lower edge down over the callout.
    const QRect zone(left, control.top() + control.height() - 6, FCallHint->width(), FCallHint->height() + 12);
    if (zone.contains(at)) {
      // With the timer stopped a visible callout no longer times out; the flag makes eventFilter
      // hide it when the pointer leaves it.
      FTimer->stop();
      FHideOnCalloutLeave = true;
      return;
    }
  }
  HideHint();
}

void THintManager::DoMouseDown(QWidget *) { HideHint(); }

void THintManager::HideHint() {
  FTimer->stop();
  FHideOnCalloutLeave = false;
  if (!FCallHint)
    return;
  FCallHint->hide();
  // Without parent and tag the callout does not die with the window, and DoTimer finds nothing to
  // show.
  FCallHint->setParent(nullptr);
  FCallHint->SetTagObject(nullptr);
}

// Serves both phases: a hidden callout means the delay has passed and it is shown, a visible one
// means its display time is over.
void THintManager::DoTimer() {
  FTimer->stop();
  if (!FCallHint)
    return;
  if (FCallHint->isVisible()) {
    HideHint();
    return;
  }
  if (!FCallHint->parentWidget() || !FCallHint->TagObject())
    return; // nothing to show it for any more
  FCallHint->show();
  // Siblings in the window may have been created or raised since, so the callout is put on top
  // again.
  FCallHint->raise();
  int showTime = FTimeShow;
  if (FDynamicTime && FText)
    showTime += 45 * int(FText->Text().size());
  FTimer->setInterval(showTime);
  FTimer->start();
}

bool THintManager::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // The callout is watched but not registered, so it is handled before the lookup below would turn
  // it away.
  if (FCallHint && AWatched == FCallHint.data()) {
    // Without the flag, leaving the callout changes nothing and the timer ends the display.
    if (AEvent->type() == QEvent::Leave && FHideOnCalloutLeave)
      HideHint();
    return false;
  }
  if (!Find(AWatched))
    return false;
  // The cast holds because records are made only by SetHint, which takes a QWidget.
  auto *control = static_cast<QWidget *>(AWatched);
  // Never consumed: the control's own handling runs as before.
  switch (AEvent->type()) {
  case QEvent::Enter:
    DoMouseEnter(control);
    break;
  case QEvent::Leave:
    DoMouseLeave(control);
    break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
    DoMouseDown(control);
    break;
  default:
    break;
  }
  return false;
}

// ---------------------------------------------------------------------------

namespace {
THintManager *GHintManager = nullptr;
}

// Creates the manager on first use, and again with default settings if called after
// FinalizeHintManager.
THintManager *HintManager() {
  if (!GHintManager)
    GHintManager = new THintManager();
  return GHintManager;
}

void InitHintManager() { HintManager(); }

// Deletes a widget and pixmaps, so it has to run while the application object still exists.
// Clearing the pointer makes a second call harmless.
void FinalizeHintManager() {
  delete GHintManager;
  GHintManager = nullptr;
}
