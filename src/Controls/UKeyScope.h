// Layers that own the keyboard while they show: the dialogs laid over the
// window, the error card, the busy overlay. What the layer covers can be
// seen through its dimmed area, but no key may reach it: a key meant for a
// control outside the front layer of its window goes to the layer instead,
// Tab and Shift+Tab cycle through the layer's own controls, and Enter,
// Return and Escape run the layer's confirming and closing actions when no
// control inside it took them.
//
// When a layer hides and the focus was inside it, the focus goes back to
// where it was before the layer showed.
#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

namespace KeyScope {
struct TKeys {
  // Enter or Return that no control inside the layer took.
  std::function<void()> OnEnter;
  // Escape.
  std::function<void()> OnEscape;
  // Any other key press; true when it was used.
  std::function<bool(QKeyEvent *AEvent)> OnKey;
};

// Makes AWidget a layer (for as long as it lives). Installing again
// replaces its keys.
void Install(QWidget *AWidget, TKeys AKeys = {});
// The visible layer in front of the others in AWidget's window, or null.
QWidget *FrontLayer(const QWidget *AWidget);

// True from a key press until the next press of a mouse button: the
// keyboard is in use, so a focused control shows that it has the focus
// (a click that leaves a control focused shows nothing).
bool KeyboardInUse();
// Starts following the input (for KeyboardInUse); later calls do nothing.
void Watch();
} // namespace KeyScope
