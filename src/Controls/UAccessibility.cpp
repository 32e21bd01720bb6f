/*
 * Gives screen readers a view of the hand-drawn widgets by pairing a widget with a note object and
 * an accessible interface. Describe, Name and the setters store functions and flags in a TNote,
 * which lives as a child of the widget. When Qt asks about a widget, Factory picks an interface by
 * class name, and that interface looks the note up again at each question, so answers follow the
 * current language and state. TBrioAccessible holds the common order of answers, note first and
 * then the class's own defaults, while its subclasses override the Own... hooks. The functions at
 * the end send events that prompt the reader to ask again. Install has to run before Qt first asks
 * about a widget, which is why NoteFor calls it.
 */
#include "UAccessibility.h"

#include "LSControls.h"
#include "LsImage.h"
#include "UBrioControls.h"
#include "UOrcaHints.h"
#include "UProgressBar.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace Accessibility {
namespace {
// What Describe and its companions said about one widget; a child object
// of the widget, so it goes with it.
class TNote : public QObject {
public:
  // The widget is passed as QObject parent, so it owns and deletes the note. The event filter is
  // what lets the note hear of a language change without the widget's class knowing about it.
  explicit TNote(QWidget *AWidget) : QObject(AWidget), FWidget(AWidget) {
    setObjectName(QStringLiteral("brio_accessible_note"));
    AWidget->installEventFilter(this);
  }

  // Kept apart from Role because a note can exist without one: SetDescription or SetStates alone
  // leave this false, and the widget then keeps the role of its class.
  bool HasRole = false;
  QAccessible::Role Role = QAccessible::NoRole;
  TText Name;
  TText Description;
  TText Value;
  TStates States;
  // Asked afresh at each question, so a list may rebuild its rows without telling the note.
  std::function<QList<QWidget *>()> Children;
  std::function<void()> Press;
  bool Leaf = false;
  bool Decoration = false;
  // Set by Name. Such a widget keeps Qt's own interface, which does not read notes, so its name
  // has to be pushed into the widget rather than asked for.
  bool NamesStandardControl = false;

  // Evaluates the name function now and stores the result, so it has to run again after a language
  // change. Without the flag or a function it leaves the widget's name as it is.
  void ApplyName() {
    if (NamesStandardControl && Name)
      FWidget->setAccessibleName(Name()); // Qt tells the reader itself
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched == FWidget && AEvent->type() == QEvent::LanguageChange) {
      if (NamesStandardControl)
        ApplyName();
      else if (Name)
        NameChanged(FWidget);
    }
    // The filter sees the event before the widget's own handler does. Returning false lets it
    // travel on, so the widget can still translate itself.
    return false;
  }

private:
  QWidget *FWidget;
};

// Searches direct children alone, since a search through the whole subtree could return the note
// of a described widget further down. The plain cast is enough because TNote declares no Q_OBJECT
// and so cannot be told apart by qobject_cast. Gives null for a widget that was never described.
TNote *NoteOf(const QObject *AObject) {
  if (!AObject)
    return nullptr;
  // Found by its name, which only notes carry.
  return static_cast<TNote *>(
      AObject->findChild<QObject *>(QStringLiteral("brio_accessible_note"), Qt::FindDirectChildrenOnly));
}

// The interface made for a widget may be made before the widget is
// described (showing one sends events); it is dropped so the next question
// makes one that reads the description.
void Refresh(QWidget *AWidget) {
  // The query returns the interface Qt has cached, or makes one. Deleting it by its id also takes
  // it out of the cache, so Qt has to go through Factory again next time.
  QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(AWidget));
  if (id)
    QAccessible::deleteAccessibleInterface(id);
}

// Returns the widget's one note, making it at the first call; later calls from other setters add
// to the same note. The refresh is needed just once, because a TBrioAccessible reads the note live
// and sees later changes by itself.
TNote *NoteFor(QWidget *AWidget) {
  Install();
  TNote *note = NoteOf(AWidget);
  if (!note) {
    note = new TNote(AWidget);
    Refresh(AWidget);
  }
  return note;
}

// Our clickable parts show the pointing hand; that is what says a click
// does something on them.
bool TakesClicks(const QWidget *AWidget) {
  // cursor() on a widget without a cursor of its own gives the one inherited from its parent. The
  // WA_SetCursor test keeps a plain part inside a clickable widget from counting as clickable too.
  return AWidget->testAttribute(Qt::WA_SetCursor) && AWidget->cursor().shape() == Qt::PointingHandCursor;
}

// Plays a left click at the middle of the widget, for a 180 by 32 widget at (90, 16). Both halves
// are sent because controls such as TBrioRect and TProjectComboBox act on the release, and only
// after a press they saw themselves.
void SendClick(QWidget *AWidget) {
  const QPointF local = QRectF(AWidget->rect()).center();
  const QPointF global = AWidget->mapToGlobal(local);
  QPointer<QWidget> guard(AWidget);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AWidget, &press);
  // The press handler may delete the widget; the QPointer is null then and the release must not be
  // sent.
  if (!guard)
    return;
  // The button set is empty here because it describes the buttons still held after the event,
  // while the press above counts its own button as held.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AWidget, &release);
}

// The interface of every widget of ours: the description first, then what
// the class itself says (the subclasses below).
class TBrioAccessible : public QAccessibleWidget {
public:
  TBrioAccessible(QWidget *AWidget, QAccessible::Role ARole) : QAccessibleWidget(AWidget, ARole) {}

  // A role given with Describe wins over the class's own, even for a class that Factory knows.
  QAccessible::Role role() const override {
    const TNote *note = NoteOf(object());
    return note && note->HasRole ? note->Role : OwnRole();
  }

  QString text(QAccessible::Text AText) const override {
    const TNote *note = NoteOf(object());
    QString text;
    switch (AText) {
    case QAccessible::Name:
      // The name comes from the first source that is not empty: the note, then the widget's
      // accessibleName, then the class. A note function that returns an empty string therefore
      // falls through, and a picture with such a note is still named by its hint.
      if (note && note->Name)
        text = note->Name();
      if (text.isEmpty())
        text = widget()->accessibleName();
      if (text.isEmpty())
        text = OwnName();
      return text;
    case QAccessible::Description:
      if (note && note->Description)
        text = note->Description();
      return text.isEmpty() ? QAccessibleWidget::text(AText) : text;
    case QAccessible::Value:
      // Unlike the name, a value function in the note has the last word: an empty answer is
      // returned as it is and OwnValue is not asked.
      if (note && note->Value)
        return note->Value();
      return OwnValue();
    default:
      return QAccessibleWidget::text(AText);
    }
  }

  // Builds the state in layers: Qt's own, the class's, then the note's. Since later layers write
  // to the same object, a States function can also clear a flag that the class set. Decoration
  // comes last, so nothing can make a decoration visible again.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    OwnStates(state);
    if (const TNote *note = NoteOf(object())) {
      if (note->States)
        note->States(state);
      if (note->Decoration)
        state.invisible = true;
    }
    return state;
  }

  // Keeps the upward link in step with child(): a row that some ancestor lists through SetChildren
  // names that ancestor as its parent, although a viewport may lie between them. A wrapper that is
  // not in the list keeps its ordinary parent, and a top-level window skips the search.
  QAccessibleInterface *parent() const override {
    // A list that reads widgets of its own as its children is their parent.
    for (QWidget *up = widget()->parentWidget(); up && !widget()->isWindow(); up = up->parentWidget()) {
      const TNote *note = NoteOf(up);
      if (note && note->Children && note->Children().contains(widget()))
        return QAccessible::queryAccessibleInterface(up);
      // The window itself has been checked by now; the search must not go on into the window that
      // owns it.
      if (up->isWindow())
        break;
    }
    return QAccessibleWidget::parent();
  }
  // Being a leaf beats having a child list: a widget with both reports no children. child() and
  // indexOfChild() test in the same order, and the three must agree or a reader walking the tree
  // gets lost.
  int childCount() const override {
    if (IsLeaf())
      return 0;
    if (const TNote *note = NoteOf(object()); note && note->Children)
      return int(note->Children().size());
    return QAccessibleWidget::childCount();
  }
  QAccessibleInterface *child(int AIndex) const override {
    if (IsLeaf())
      return nullptr;
    if (const TNote *note = NoteOf(object()); note && note->Children) {
      // One copy serves both the range check and the access, because two calls of the function
      // could return lists of different length.
      const QList<QWidget *> children = note->Children();
      return AIndex >= 0 && AIndex < children.size() ? QAccessible::queryAccessibleInterface(children[AIndex])
                                                     : nullptr;
    }
    return QAccessibleWidget::child(AIndex);
  }
  int indexOfChild(const QAccessibleInterface *AChild) const override {
    if (IsLeaf() || !AChild)
      return -1;
    if (const TNote *note = NoteOf(object()); note && note->Children)
      return int(note->Children().indexOf(qobject_cast<QWidget *>(AChild->object())));
    return QAccessibleWidget::indexOfChild(AChild);
  }

  // Offers the press on top of Qt's own actions, without listing it twice when Qt already has it.
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (Pressable() && !names.contains(pressAction()))
      names.prepend(pressAction());
    return names;
  }
  // Asks Pressable again, since the widget may have been disabled after the reader fetched the
  // action names. What is not ours to press goes to Qt's handling.
  void doAction(const QString &AAction) override {
    if (AAction == pressAction() && Pressable())
      Press();
    else
      QAccessibleWidget::doAction(AAction);
  }

protected:
  // Hooks for the subclasses, used where the note is silent. The defaults add nothing, so a plain
  // described widget behaves as Qt's widget interface does.
  virtual QAccessible::Role OwnRole() const { return QAccessibleWidget::role(); }
  virtual QString OwnName() const { return {}; }
  virtual QString OwnValue() const { return {}; }
  virtual void OwnStates(QAccessible::State &) const {}
  virtual bool OwnLeaf() const { return false; }
  // A disabled widget is never pressable here. An enabled one needs either a press procedure in
  // its note or the pointing hand as its own cursor.
  virtual bool Pressable() const {
    const TNote *note = NoteOf(object());
    return widget()->isEnabled() && ((note && note->Press) || TakesClicks(widget()));
  }
  // The procedure from SetPress replaces the simulated click, which would land in the middle of
  // the widget and could miss the part that takes clicks.
  virtual void Press() {
    const TNote *note = NoteOf(object());
    if (note && note->Press) {
      const std::function<void()> press = note->Press; // it may free the widget
      press();
    } else {
      SendClick(widget());
    }
  }

  // A decoration hides its inner parts as well as itself.
  bool IsLeaf() const {
    const TNote *note = NoteOf(object());
    return (note && (note->Leaf || note->Decoration)) || OwnLeaf();
  }
};

// A label that takes clicks reads as a link; its name is its whole text,
// also when it is drawn cut short.
class TLinkAccessible : public TBrioAccessible {
public:
  explicit TLinkAccessible(TLslabel *ALabel) : TBrioAccessible(ALabel, QAccessible::Link) {}

protected:
  // The cast holds because Factory makes this interface for objects of the class TLslabel alone.
  TLslabel *Label() const { return static_cast<TLslabel *>(widget()); }
  // Asked at each question, so a label that gains or loses its cursor or its place in the Tab
  // order changes between link and plain text without a new interface.
  bool IsActiveLink() const { return TakesClicks(Label()) || Label()->focusPolicy() != Qt::NoFocus; }
  QAccessible::Role OwnRole() const override { return IsActiveLink() ? QAccessible::Link : QAccessible::StaticText; }
  QString OwnName() const override { return Label()->text(); }
  void OwnStates(QAccessible::State &AState) const override {
    if (IsActiveLink())
      AState.linked = true;
  }
  bool OwnLeaf() const override { return true; }
};

// A picture that takes clicks is a button, named by its hint unless the view
// named it; one that does not is a picture, and without a name only
// decoration.
class TPictureButtonAccessible : public TBrioAccessible {
public:
  explicit TPictureButtonAccessible(QWidget *AImage) : TBrioAccessible(AImage, QAccessible::Button) {}

protected:
  // The focus policy counts as well as the cursor: a picture that can be reached with the keyboard
  // has to read as a button.
  bool IsButton() const { return TakesClicks(widget()) || widget()->focusPolicy() != Qt::NoFocus; }
  QAccessible::Role OwnRole() const override { return IsButton() ? QAccessible::Button : QAccessible::Graphic; }
  QString OwnName() const override { return THintManager::HintOf(widget()); }
  void OwnStates(QAccessible::State &AState) const override {
    // Asks through text(), so a name from the note or from accessibleName keeps the picture
    // readable, not just a hint. A button without a name stays visible, because it can still be
    // pressed.
    if (!IsButton() && text(QAccessible::Name).isEmpty())
      AState.invisible = true;
  }
  bool OwnLeaf() const override { return true; }
};

// The project chooser: a combo box whose value is the chosen project and
// whose one child, while it is open, is the list of projects.
class TProjectComboAccessible : public TBrioAccessible {
public:
  explicit TProjectComboAccessible(TProjectComboBox *ACombo) : TBrioAccessible(ACombo, QAccessible::ComboBox) {}

  // The pop-up is a child while it is open and none otherwise; child() and indexOfChild() use the
  // same condition, so index 0 is valid exactly when the count is 1.
  int childCount() const override { return Combo()->IsDropped() ? 1 : 0; }
  QAccessibleInterface *child(int AIndex) const override {
    return AIndex == 0 && Combo()->IsDropped() ? QAccessible::queryAccessibleInterface(Combo()->Popup()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *AChild) const override {
    return AChild && Combo()->IsDropped() && AChild->object() == Combo()->Popup() ? 0 : -1;
  }

protected:
  TProjectComboBox *Combo() const { return static_cast<TProjectComboBox *>(widget()); }
  QAccessible::Role OwnRole() const override { return QAccessible::ComboBox; }
  // The text on the face, which SetSelected and ChooseItem keep up to date.
  QString OwnValue() const override { return Combo()->Text()->text(); }
  void OwnStates(QAccessible::State &AState) const override {
    AState.hasPopup = true;
    AState.expandable = true;
    AState.expanded = Combo()->IsDropped();
    AState.collapsed = !Combo()->IsDropped();
  }
  // Enabled is enough here: the press goes straight to Click, which opens a closed list and closes
  // an open one, without a simulated mouse event.
  bool Pressable() const override { return Combo()->isEnabled(); }
  void Press() override { Combo()->Click(); }
};

// The open chooser's pop-up is its list: its rows are its children, the
// members of an unfolded app set under their app set's row (the frame,
// shadow and scroll box around them are not read).
class TProjectListAccessible : public TBrioAccessible {
public:
  TProjectListAccessible(QWidget *AList, TProjectComboBox *ACombo)
      : TBrioAccessible(AList, QAccessible::List), FCombo(ACombo) {}

  // Answers with the combo box, matching its child(). If the combo box is gone, the ordinary
  // parent is used.
  QAccessibleInterface *parent() const override {
    return FCombo ? QAccessible::queryAccessibleInterface(FCombo.data()) : TBrioAccessible::parent();
  }
  // Counts the top rows alone. Members of an app set are reported by their own header row, so they
  // do not appear twice.
  int childCount() const override { return FCombo ? int(FCombo->ListItems().size()) : 0; }
  QAccessibleInterface *child(int AIndex) const override {
    if (!FCombo || AIndex < 0 || AIndex >= int(FCombo->ListItems().size()))
      return nullptr;
    return QAccessible::queryAccessibleInterface(FCombo->ListItems()[std::size_t(AIndex)]);
  }
  int indexOfChild(const QAccessibleInterface *AChild) const override {
    if (!FCombo || !AChild)
      return -1;
    const auto &rows = FCombo->ListItems();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == AChild->object())
        return int(i);
    return -1;
  }

protected:
  QAccessible::Role OwnRole() const override { return QAccessible::List; }
  // The pop-up has no name of its own and borrows the one the combo box answers with, including a
  // name given in the combo box's note.
  QString OwnName() const override {
    QAccessibleInterface *combo = FCombo ? QAccessible::queryAccessibleInterface(FCombo.data()) : nullptr;
    return combo ? combo->text(QAccessible::Name) : QString();
  }

private:
  // An interface can be asked after the combo box was destroyed; the QPointer turns null then, and
  // the methods above test it before use.
  QPointer<TProjectComboBox> FCombo;
};

// One row of the list: a project, or an app set that folds and unfolds and
// holds its members (the row's pictures and label are not read apart).
class TProjectRowAccessible : public TBrioAccessible {
public:
  explicit TProjectRowAccessible(TProjectComboBoxItem *ARow) : TBrioAccessible(ARow, QAccessible::ListItem) {}

  QAccessibleInterface *parent() const override {
    // The app set is tested first because a member row knows the combo box too. The other way
    // round, members would claim the list as parent while the list does not count them.
    if (TProjectComboBoxItem *owner = Row()->AppSetRow())
      return QAccessible::queryAccessibleInterface(owner);
    if (TProjectComboBox *combo = Row()->ListBox())
      return QAccessible::queryAccessibleInterface(combo->Popup());
    return TBrioAccessible::parent();
  }
  // Member rows exist while the app set is folded, but they are hidden, so a folded row reports
  // none. child() relies on this count for its range check.
  int childCount() const override { return Unfolded() ? int(Row()->ItemList().size()) : 0; }
  QAccessibleInterface *child(int AIndex) const override {
    if (AIndex < 0 || AIndex >= childCount())
      return nullptr;
    return QAccessible::queryAccessibleInterface(Row()->ItemList()[std::size_t(AIndex)]);
  }
  int indexOfChild(const QAccessibleInterface *AChild) const override {
    if (!AChild || !Unfolded())
      return -1;
    const auto &members = Row()->ItemList();
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i] == AChild->object())
        return int(i);
    return -1;
  }

  // An app set offers folding as an action of its own, beside the press.
  QStringList actionNames() const override {
    QStringList names = TBrioAccessible::actionNames();
    if (IsAppSet())
      names << toggleAction();
    return names;
  }
  void doAction(const QString &AAction) override {
    if (AAction == toggleAction() && IsAppSet())
      Row()->ToggleFold();
    else
      TBrioAccessible::doAction(AAction);
  }

protected:
  TProjectComboBoxItem *Row() const { return static_cast<TProjectComboBoxItem *>(widget()); }
  // A row whose project is gone has null data and counts as neither app set nor unfolded, so the
  // members below can read Data() once one of these is true.
  bool IsAppSet() const { return Row()->Data() && Row()->Data()->IsAppSet; }
  bool Unfolded() const { return IsAppSet() && !Row()->Data()->Collapse; }
  QAccessible::Role OwnRole() const override { return QAccessible::ListItem; }
  QString OwnName() const override { return Row()->FullText(); }
  // Selection is decided by comparing project pointers, and an app set header can be neither
  // selectable nor selected. The row never holds Qt's focus, so focused is overwritten with
  // whether the open list's keys are on it.
  void OwnStates(QAccessible::State &AState) const override {
    TProjectComboBox *combo = Row()->ListBox();
    AState.selectable = !IsAppSet();
    AState.selected = combo && !IsAppSet() && Row()->Data() && combo->Selected() == Row()->Data();
    AState.focused = combo && combo->IsDropped() && combo->KeyRow() == Row();
    AState.active = AState.focused;
    if (IsAppSet()) {
      AState.expandable = true;
      AState.expanded = !Row()->Data()->Collapse;
      AState.collapsed = Row()->Data()->Collapse;
    }
  }
  bool Pressable() const override { return Row()->Data() != nullptr; }
  // Aimed at the title, because the click handler sits on that rectangle and not on the row around
  // it.
  void Press() override { SendClick(Row()->Title()); }
};

// The hint callout reads as a tool tip with its text.
class TCalloutAccessible : public TBrioAccessible {
public:
  explicit TCalloutAccessible(TCalloutRect *ACallout) : TBrioAccessible(ACallout, QAccessible::ToolTip) {}

protected:
  QAccessible::Role OwnRole() const override { return QAccessible::ToolTip; }
  QString OwnName() const override {
    // Looks the text part up by type at each question, so the name follows whatever text the
    // callout shows now, and is empty without such a part.
    const auto *text = widget()->findChild<THintText *>();
    return text ? text->Text() : QString();
  }
  bool OwnLeaf() const override { return true; }
};

// The callout is a leaf, so a walk down from it does not come here; this answers when the text
// widget itself is asked about.
class THintTextAccessible : public TBrioAccessible {
public:
  explicit THintTextAccessible(THintText *AText) : TBrioAccessible(AText, QAccessible::StaticText) {}

protected:
  QAccessible::Role OwnRole() const override { return QAccessible::StaticText; }
  QString OwnName() const override { return static_cast<THintText *>(widget())->Text(); }
};

// The upload's bar: its value is the percent last told, as a number and,
// with the stage before it, as text.
class TProgressAccessible : public TBrioAccessible, public QAccessibleValueInterface {
public:
  explicit TProgressAccessible(TBrioProgressBar *ABar) : TBrioAccessible(ABar, QAccessible::ProgressBar) {}

  void *interface_cast(QAccessible::InterfaceType AType) override {
    // The value interface is a second base class, so its part of the object lies at another
    // address than the first. The static_cast adjusts the pointer before it becomes void;
    // returning plain this would hand Qt the wrong part.
    if (AType == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface *>(this);
    return TBrioAccessible::interface_cast(AType);
  }
  QVariant currentValue() const override { return Bar()->ToldValue(); }
  void setCurrentValue(const QVariant &) override {} // read only
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 0; }

protected:
  TBrioProgressBar *Bar() const { return static_cast<TBrioProgressBar *>(widget()); }
  QAccessible::Role OwnRole() const override { return QAccessible::ProgressBar; }
  // The stage serves as the name, so it is read even where a reader speaks the numeric value by
  // itself.
  QString OwnName() const override { return Bar()->Stage(); }
  QString OwnValue() const override { return Bar()->ToldText(); }
  bool OwnLeaf() const override { return true; }
};

// Widgets of other classes that were described.
class TDescribedAccessible : public TBrioAccessible {
public:
  explicit TDescribedAccessible(QWidget *AWidget) : TBrioAccessible(AWidget, QAccessible::Client) {}
};

// Qt calls this with the widget's class name and then with those of its base classes until it gets
// an interface, which is why names are compared and a subclass of TLsImage is served as well. Null
// passes the question on. Qt keeps and deletes what is returned here.
QAccessibleInterface *Factory(const QString &AClassName, QObject *AObject) {
  if (!AObject || !AObject->isWidgetType())
    return nullptr;
  auto *widget = static_cast<QWidget *>(AObject);
  if (AClassName == QLatin1String("TLslabel"))
    return new TLinkAccessible(static_cast<TLslabel *>(widget));
  if (AClassName == QLatin1String("TLsImage") || AClassName == QLatin1String("TBrioImage"))
    return new TPictureButtonAccessible(widget);
  if (AClassName == QLatin1String("TProjectComboBox"))
    return new TProjectComboAccessible(static_cast<TProjectComboBox *>(widget));
  if (AClassName == QLatin1String("TProjectComboBoxItem"))
    return new TProjectRowAccessible(static_cast<TProjectComboBoxItem *>(widget));
  if (AClassName == QLatin1String("TCalloutRect"))
    return new TCalloutAccessible(static_cast<TCalloutRect *>(widget));
  if (AClassName == QLatin1String("THintText"))
    return new THintTextAccessible(static_cast<THintText *>(widget));
  if (AClassName == QLatin1String("TBrioProgressBar"))
    return new TProgressAccessible(static_cast<TBrioProgressBar *>(widget));
  // The chooser's pop-up is a plain window of its own.
  if (auto *combo = qobject_cast<TProjectComboBox *>(widget->parentWidget()); combo && combo->Popup() == widget)
    return new TProjectListAccessible(widget, combo);
  // Asked first with the widget's own class: a described widget is ours
  // whatever that class is.
  if (const TNote *note = NoteOf(widget); note && note->HasRole) {
    // A note without a role, as Name or SetDescription alone make it, does not get this far, so a
    // standard control keeps the interface Qt has for it.
    if (QLatin1String(widget->metaObject()->className()) == AClassName)
      return new TDescribedAccessible(widget);
  }
  return nullptr;
}
} // namespace

// Cheap to call from constructors: after the first call it returns at once.
void Install() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  QAccessible::installFactory(&Factory);
}

// Overwrites role, name and leaf flag and leaves states, value, press and children alone, so it
// can be called before or after the other setters. The name function is stored, not run, and
// whatever it captures has to live as long as the widget.
void Describe(QWidget *AWidget, QAccessible::Role ARole, TText AName, bool ALeaf) {
  TNote *note = NoteFor(AWidget);
  note->HasRole = true;
  note->Role = ARole;
  note->Name = std::move(AName);
  note->Leaf = ALeaf;
}

// The setters from here to SetChildren replace one field each and make the note if needed. Passing
// an empty function brings back the default answer.
void SetDescription(QWidget *AWidget, TText ADescription) { NoteFor(AWidget)->Description = std::move(ADescription); }
void SetStates(QWidget *AWidget, TStates AStates) { NoteFor(AWidget)->States = std::move(AStates); }
void SetValueText(QWidget *AWidget, TText AValue) { NoteFor(AWidget)->Value = std::move(AValue); }

void SetPress(QWidget *AWidget, std::function<void()> APress) { NoteFor(AWidget)->Press = std::move(APress); }

void SetChildren(QWidget *AWidget, std::function<QList<QWidget *>()> AChildren) {
  NoteFor(AWidget)->Children = std::move(AChildren);
}

void Name(QWidget *AWidget, TText AName) {
  TNote *note = NoteFor(AWidget);
  // Has to be set before ApplyName, which does nothing without it.
  note->NamesStandardControl = true;
  note->Name = std::move(AName);
  note->ApplyName();
}

// Makes the widget both invisible to the reader and a leaf. There is no call to take it back.
void Decoration(QWidget *AWidget) { NoteFor(AWidget)->Decoration = true; }

void Alert(QWidget *AWidget) {
  QAccessibleEvent event(AWidget, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

// The event carries no text; it makes the reader ask again, which runs the name function in the
// new language.
void NameChanged(QWidget *AWidget) {
  QAccessibleEvent event(AWidget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

// AChanged marks which states changed, not their new values. A fold therefore sets both expanded
// and collapsed, and the reader fetches the real values from state().
void StateChanged(QWidget *AWidget, QAccessible::State AChanged) {
  QAccessibleStateChangeEvent event(AWidget, AChanged);
  QAccessible::updateAccessibility(&event);
}

// Leaves Qt's focus where it is. The caller has to record the new row first, as SetKeyRow does,
// because the reader may ask at once whether it is focused.
void FocusMoved(QWidget *AWidget) {
  QAccessibleEvent event(AWidget, QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

// AIsMenu has to be the same in the matching Closed call, or the reader gets the end of something
// that never started.
void Opened(QWidget *AWidget, bool AIsMenu) {
  QAccessibleEvent event(AWidget, AIsMenu ? QAccessible::PopupMenuStart : QAccessible::DialogStart);
  QAccessible::updateAccessibility(&event);
}

void Closed(QWidget *AWidget, bool AIsMenu) {
  QAccessibleEvent event(AWidget, AIsMenu ? QAccessible::PopupMenuEnd : QAccessible::DialogEnd);
  QAccessible::updateAccessibility(&event);
}
} // namespace Accessibility
