/*
 * Holds the keyboard inside the front layer of a window with one event filter on the application,
 * which sees events before their receivers do. Install hangs a data object on the layer and
 * registers it with the filter. For a key event the filter looks up the front visible layer of the
 * receiver's window and then lets the key pass, cycles the focus or runs one of the layer's
 * procedures. Show and hide events of a layer save and restore the focus, and key, mouse and touch
 * presses update the keyboard-in-use flag.
 */
#include "UKeyScope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace KeyScope {
namespace {

// What a layer carries; a child of the layer, so it goes with it.
class TLayerData : public QObject {
public:
  // Install finds the data again by this object name, so both places must use the same string.
  TLayerData(QWidget *ALayer, TKeys AKeys) : QObject(ALayer), Keys(std::move(AKeys)) {
    setObjectName(QStringLiteral("KeyScope"));
  }
  QWidget *Layer() const { return static_cast<QWidget *>(parent()); }

  TKeys Keys;
  // Where the focus was when the layer showed.
  QPointer<QWidget> FocusBefore;
};

// The layer counts as inside itself; a null widget is outside.
bool Contains(const QWidget *ALayer, const QWidget *AWidget) {
  return AWidget && (AWidget == ALayer || ALayer->isAncestorOf(AWidget));
}

// True when A is drawn over B (both in one window).
bool IsAbove(const QWidget *A, const QWidget *B) {
  // A child is painted over its parent, so an ancestor is never above its own descendant.
  if (A->isAncestorOf(B))
    return false;
  if (B->isAncestorOf(A))
    return true;
  std::vector<const QWidget *> chainA;
  for (const QWidget *w = A; w; w = w->parentWidget())
    chainA.push_back(w);
  // Trails w by one step, so at the common ancestor it is the child that leads to B.
  const QWidget *belowB = B;
  for (const QWidget *w = B->parentWidget(); w; belowB = w, w = w->parentWidget()) {
    // Within one window found cannot be the first entry: w would then be A itself, an ancestor of
    // B, and that case has returned above. So found - 1 exists.
    const auto found = std::find(chainA.begin(), chainA.end(), w);
    if (found == chainA.end())
      continue;
    // w is the nearest common ancestor; compare the two children of it
    // that lead to A and B (the later child is drawn on top).
    const QWidget *belowA = *(found - 1);
    const QObjectList &children = w->children();
    return children.indexOf(const_cast<QWidget *>(belowA)) > children.indexOf(const_cast<QWidget *>(belowB));
  }
  return false;
}

// Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift, and both mean backward. With Ctrl
// or Alt held it is no Tab here. AForward is written only when the result is true.
bool IsTab(const QKeyEvent *AEvent, bool *AForward) {
  if (AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
    return false;
  if (AEvent->key() == Qt::Key_Backtab || (AEvent->key() == Qt::Key_Tab && (AEvent->modifiers() & Qt::ShiftModifier))) {
    *AForward = false;
    return true;
  }
  if (AEvent->key() == Qt::Key_Tab) {
    *AForward = true;
    return true;
  }
  return false;
}

// The controls of the layer that Tab reaches, in the window's tab order.
std::vector<QWidget *> TabStops(QWidget *ALayer) {
  std::vector<QWidget *> stops;
  QWidget *start = ALayer->window();
  QWidget *w = start;
  // The focus chain is a ring through the whole window, so the walk ends when it is back at the
  // window.
  do {
    // A widget with a focus proxy is left out: setFocus would land on the proxy, and CycleFocus
    // could not find its place in the list by the focused widget.
    if (w != ALayer && ALayer->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy())
      stops.push_back(w);
    w = w->nextInFocusChain();
  } while (w && w != start);
  return stops;
}

void CycleFocus(QWidget *ALayer, bool AForward) {
  const std::vector<QWidget *> stops = TabStops(ALayer);
  if (stops.empty())
    return;
  // With stops a, b, c and the focus on c, forward wraps to a. When the focus is on none of them,
  // forward starts at a and backward at c.
  const auto current = std::find(stops.begin(), stops.end(), ALayer->window()->focusWidget());
  QWidget *next = nullptr;
  if (current == stops.end())
    next = AForward ? stops.front() : stops.back();
  else if (AForward)
    next = current + 1 == stops.end() ? stops.front() : *(current + 1);
  else
    next = current == stops.begin() ? stops.back() : *(current - 1);
  next->setFocus(AForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

class TKeyScopeFilter : public QObject {
public:
  explicit TKeyScopeFilter(QObject *AParent) : QObject(AParent) {}

  void Add(TLayerData *AData) {
    Prune();
    FLayers.emplace_back(AData);
  }

  // Judged anew at each call from visibility and stacking, so no order of showing has to be kept.
  // A layer replaces the candidate only when it is above it. AExcept leaves out a layer that is
  // just being hidden.
  TLayerData *Front(const QWidget *AWindow, const QObject *AExcept = nullptr) {
    Prune();
    TLayerData *front = nullptr;
    for (const QPointer<TLayerData> &data : FLayers) {
      QWidget *layer = data->Layer();
      if (layer == AExcept || !layer->isVisible() || layer->window() != AWindow)
        continue;
      if (!front || IsAbove(layer, front->Layer()))
        front = data.data();
    }
    return front;
  }

  bool KeyboardInUse() const { return FKeyboardInUse; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
      FKeyboardInUse = false;
      break;
    default:
      break;
    }
    switch (AEvent->type()) {
    case QEvent::KeyPress:
      // Set before the widget test, so a press counts even when no layer shows.
      FKeyboardInUse = true;
      // Qt hands a key to the QWindow before the focused widget; that first delivery is not to a
      // widget and passes untouched.
      return AWatched->isWidgetType() && FilterKey(static_cast<QWidget *>(AWatched), AEvent);
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
      return AWatched->isWidgetType() && FilterKey(static_cast<QWidget *>(AWatched), AEvent);
    case QEvent::Show:
      if (TLayerData *data = DataOf(AWatched))
        Shown(data);
      break;
    case QEvent::Hide:
      if (TLayerData *data = DataOf(AWatched))
        Hidden(data);
      break;
    default:
      break;
    }
    return false;
  }

private:
  // The pointers turn null when a layer dies with its data; callers that dereference entries
  // unchecked must prune first.
  void Prune() { FLayers.erase(std::remove(FLayers.begin(), FLayers.end(), nullptr), FLayers.end()); }

  TLayerData *DataOf(QObject *AObject) {
    if (!AObject->isWidgetType())
      return nullptr;
    for (const QPointer<TLayerData> &data : FLayers)
      if (data && data->parent() == AObject)
        return data.data();
    return nullptr;
  }

  // True means the event ends here and the receiver never sees it. Without a visible layer in the
  // window nothing is held back.
  bool FilterKey(QWidget *AReceiver, QEvent *AEvent) {
    TLayerData *data = Front(AReceiver->window());
    if (!data)
      return false;
    QWidget *layer = data->Layer();
    const bool inside = Contains(layer, AReceiver);
    if (AEvent->type() == QEvent::InputMethod) {
      if (inside)
        return false;
      AEvent->accept();
      return true;
    }
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // Qt asks with ShortcutOverride before it tries shortcuts; once accepted, the key comes as an
    // ordinary KeyPress and passes through here again.
    if (AEvent->type() == QEvent::ShortcutOverride) {
      if (inside)
        return false;
      // No shortcut of what lies below fires either.
      key->accept();
      return true;
    }
    bool forward = true;
    if (IsTab(key, &forward)) {
      // The release is swallowed too but moves nothing, or one stroke would advance the focus
      // twice.
      if (AEvent->type() == QEvent::KeyPress)
        CycleFocus(layer, forward);
      key->accept();
      return true;
    }
    // A control of the layer handles its own keys; what it leaves comes to
    // the layer itself on the way to the window.
    if (inside && AReceiver != layer)
      return false;
    // Qt offers a key to the parent widget unless it was both filtered and accepted, so the accept
    // belongs with the true result.
    key->accept();
    if (AEvent->type() == QEvent::KeyPress)
      RunKeys(data, key);
    return true;
  }

  // The procedures may free the layer (and its data): copies run.
  static void RunKeys(TLayerData *AData, QKeyEvent *AEvent) {
    // Holding Enter or Escape runs its procedure once, as auto-repeats are dropped, while OnKey
    // receives repeats. An Enter or Escape without a procedure ends here and is not offered to
    // OnKey.
    const int key = AEvent->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (const auto proc = AData->Keys.OnEnter; proc && !AEvent->isAutoRepeat())
        proc();
    } else if (key == Qt::Key_Escape) {
      if (const auto proc = AData->Keys.OnEscape; proc && !AEvent->isAutoRepeat())
        proc();
    } else if (const auto proc = AData->Keys.OnKey) {
      proc(AEvent);
    }
  }

  void Shown(TLayerData *AData) {
    QWidget *layer = AData->Layer();
    QWidget *focus = layer->window()->focusWidget();
    // A focus already inside the layer is no place to return to, so the earlier value stays.
    if (!Contains(layer, focus))
      AData->FocusBefore = focus;
  }

  // Before Qt moves a focus that was inside the hidden layer along the
  // window's chain: it goes back where it was, or into the layer now in front.
  void Hidden(TLayerData *AData) {
    QWidget *layer = AData->Layer();
    QWidget *window = layer->window();
    QWidget *focus = window->focusWidget();
    // A focus that has already moved elsewhere is left alone; no focus at all is treated like one
    // inside the layer.
    if (focus && !Contains(layer, focus))
      return;
    TLayerData *next = Front(window, layer);
    QWidget *target = AData->FocusBefore.data();
    // The old place must not lie under another layer that still shows. If it does, the first tab
    // stop of that layer gets the focus; if there is none, the focus is left to Qt.
    const bool usable = target && target->isVisible() && target->isEnabled() && !Contains(layer, target) &&
                        (!next || Contains(next->Layer(), target));
    if (!usable) {
      target = nullptr;
      if (next) {
        const std::vector<QWidget *> stops = TabStops(next->Layer());
        if (!stops.empty())
          target = stops.front();
      }
    }
    if (target)
      target->setFocus(Qt::OtherFocusReason);
  }

  std::vector<QPointer<TLayerData>> FLayers;
  bool FKeyboardInUse = false;
};

TKeyScopeFilter *Filter() {
  // The filter belongs to the application object and goes with it; the pointer then reads null,
  // and a later call makes a new filter if an application exists.
  static QPointer<TKeyScopeFilter> filter;
  if (!filter && QCoreApplication::instance()) {
    filter = new TKeyScopeFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
  }
  return filter.data();
}

} // namespace

void Install(QWidget *AWidget, TKeys AKeys) {
  if (!AWidget)
    return;
  // Only the keys change, so the remembered focus of a layer that is showing survives.
  if (auto *data = AWidget->findChild<TLayerData *>(QStringLiteral("KeyScope"), Qt::FindDirectChildrenOnly)) {
    data->Keys = std::move(AKeys);
    return;
  }
  TKeyScopeFilter *filter = Filter();
  if (!filter)
    return;
  auto *data = new TLayerData(AWidget, std::move(AKeys));
  filter->Add(data);
  // No show event will come for a widget already visible, so the focus is noted now.
  if (AWidget->isVisible()) {
    QWidget *focus = AWidget->window()->focusWidget();
    if (!Contains(AWidget, focus))
      data->FocusBefore = focus;
  }
}

bool KeyboardInUse() {
  // Asking also starts the following; until the first key press the answer is false.
  TKeyScopeFilter *filter = Filter();
  return filter && filter->KeyboardInUse();
}

void Watch() { Filter(); }

QWidget *FrontLayer(const QWidget *AWidget) {
  TKeyScopeFilter *filter = AWidget ? Filter() : nullptr;
  TLayerData *data = filter ? filter->Front(AWidget->window()) : nullptr;
  return data ? data->Layer() : nullptr;
}

} // namespace KeyScope
