// What a screen reader is told about the controls we draw ourselves. Qt
// describes its own controls (buttons, edits, check boxes, lists); ours are
// plain widgets to it, so without this a reader meets unnamed filler.
//
// The factory installed by Install gives the link labels, picture buttons,
// pictures, the project chooser and its rows, and the hint callouts
// interfaces of their own. Any other widget of ours is described with
// Describe: a role, a name asked for each time it is read (so it is always in
// the current language), and optionally its states and a description.
// A described widget that changes its language tells the reader its name
// changed.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace Accessibility {
using TText = std::function<QString()>;
using TStates = std::function<void(QAccessible::State &)>;

// Installs the factory, once; every control of ours calls it as it is made,
// so it is in place before the first question about one of them.
void Install();

// Says what a widget of ours is. ALeaf hides its inner parts (a menu entry's
// label, a row's picture): the reader hears the widget, not its pieces.
// Enough for a widget that is not one of the classes the factory knows
// (those read a description too, before their own defaults).
void Describe(QWidget *AWidget, QAccessible::Role ARole, TText AName, bool ALeaf = false);
void SetDescription(QWidget *AWidget, TText ADescription);
// States added to what the widget's own state gives (checked, expanded...).
void SetStates(QWidget *AWidget, TStates AStates);
// The text read as the widget's value (a combo box's choice, a bar's
// percent).
void SetValueText(QWidget *AWidget, TText AValue);

// What the reader's press does, for a widget that takes its clicks in a
// part of it.
void SetPress(QWidget *AWidget, std::function<void()> APress);

// The widgets read as this one's children, in order, in place of its child
// widgets (a list whose rows are widgets of their own, inside its viewport).
void SetChildren(QWidget *AWidget, std::function<QList<QWidget *>()> AChildren);

// Names a standard control (an edit, a list): set now and again whenever
// the widget's language changes.
void Name(QWidget *AWidget, TText AName);

// A picture that only decorates: left out of what is read.
void Decoration(QWidget *AWidget);

// Tells the reader that the widget's text is to be read out now (a notice,
// an error card), as an alert.
void Alert(QWidget *AWidget);
// Tells the reader the widget's name, states or value changed.
void NameChanged(QWidget *AWidget);
void StateChanged(QWidget *AWidget, QAccessible::State AChanged);
// The reader's focus moves to this widget (a row or an entry the keys are
// on, while the real focus stays on its list or menu).
void FocusMoved(QWidget *AWidget);
// A pop-up menu or a dialog opened or closed.
void Opened(QWidget *AWidget, bool AIsMenu);
void Closed(QWidget *AWidget, bool AIsMenu);
} // namespace Accessibility
