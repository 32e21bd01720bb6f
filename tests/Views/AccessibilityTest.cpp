// What a screen reader finds: the accessible tree of every view, dialog and
// menu walked in-process, in each of the four languages, and what it is told
// while an upload runs.
//
// The events are heard the way a platform's bridge hears them: Qt hands
// every event to the bridges it has loaded, whether or not a reader has
// switched accessibility on (the offscreen platform never does, so an
// update handler would hear nothing). This file brings a bridge, built in.
#define QT_STATICPLUGIN
#include "SessionSupport.h"

#include "From_Main.h"
#include "LSControls.h"
#include "LsImage.h"
#include "PreviewSim.h"
#include "UBrioControls.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UProgressBar.h"
#include "View.FreedBack.h"
#include "View.Login.h"
#include "View.Main.h"
#include "View.NewProject.h"
#include "View.SelectTeam.h"
#include "View.SelectTeamAndProject.h"
#include "View.SettingPort.h"
#include "View.UploadSuccess.h"

#include <QAccessible>
#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>

using namespace SessionTest;

namespace {
const char *const kLanguages[] = {"en-US", "zh-CN", "zh-TW", "ja-JP"};

// Roles that say nothing about what a control does.
bool Generic(QAccessible::Role ARole) {
  switch (ARole) {
  case QAccessible::NoRole:
  case QAccessible::Client:
  case QAccessible::Pane:
  case QAccessible::Grouping:
  case QAccessible::Window:
  case QAccessible::Separator:
  case QAccessible::StaticText:
  case QAccessible::Graphic:
  case QAccessible::Whitespace:
  case QAccessible::ScrollBar:
  case QAccessible::Indicator:
    return true;
  default:
    return false;
  }
}

// Reached by Tab, or by the pointer (every control that takes clicks shows
// the pointing hand).
bool Reachable(const QWidget *AWidget, const QWidget *ARoot) {
  if (AWidget != ARoot && !AWidget->isVisibleTo(ARoot))
    return false;
  if (!AWidget->isEnabled())
    return false;
  const bool tab = AWidget->focusPolicy() & Qt::TabFocus;
  const bool pointer = AWidget->testAttribute(Qt::WA_SetCursor) &&
                       AWidget->cursor().shape() == Qt::PointingHandCursor &&
                       !AWidget->testAttribute(Qt::WA_TransparentForMouseEvents);
  return tab || pointer;
}

QString RoleName(QAccessible::Role ARole, const QAccessible::State &AState) {
  static const std::map<QAccessible::Role, const char *> names = {
      {QAccessible::Button, "push button"},  {QAccessible::Link, "link"},
      {QAccessible::EditableText, "entry"},  {QAccessible::ComboBox, "combo box"},
      {QAccessible::ProgressBar, "progress bar"}, {QAccessible::MenuItem, "menu item"},
      {QAccessible::PopupMenu, "menu"},      {QAccessible::List, "list"},
      {QAccessible::ListItem, "list item"},  {QAccessible::Dialog, "dialog"},
      {QAccessible::AlertMessage, "alert"},  {QAccessible::Graphic, "image"},
      {QAccessible::CheckBox, "check box"},  {QAccessible::RadioButton, "radio button"},
      {QAccessible::StaticText, "label"},    {QAccessible::ToolTip, "tool tip"},
  };
  if (ARole == QAccessible::EditableText && AState.passwordEdit)
    return QStringLiteral("password text");
  const auto found = names.find(ARole);
  return found == names.end() ? QStringLiteral("role %1").arg(int(ARole)) : QString::fromUtf8(found->second);
}

// One line as a reader says it: role, name, value, states.
QString Spoken(QAccessibleInterface *AIface, bool AFocusSaid = true) {
  const QAccessible::State state = AIface->state();
  QString line = RoleName(AIface->role(), state) + QStringLiteral(" \"") + AIface->text(QAccessible::Name) +
                 QLatin1Char('"');
  const QString value = AIface->text(QAccessible::Value);
  if (!value.isEmpty() && !state.passwordEdit)
    line += QStringLiteral(" = \"") + value + QLatin1Char('"');
  QStringList states;
  if (state.focused && AFocusSaid)
    states << QStringLiteral("focused");
  if (state.checked)
    states << QStringLiteral("checked");
  if (state.expandable)
    states << (state.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
  if (state.disabled)
    states << QStringLiteral("unavailable");
  if (!states.isEmpty())
    line += QStringLiteral(" (") + states.join(QStringLiteral(", ")) + QLatin1Char(')');
  return line;
}

struct TTree {
  QSet<QObject *> Met;    // every object met walking down from the root
  QStringList Faults;     // named controls without a name, and the like
};

// Walks the tree from ARoot's interface: each child must name its parent
// as its parent, and a control met that is shown must have a name.
void Walk(QAccessibleInterface *AIface, TTree &ATree, int ADepth = 0) {
  if (!AIface || ADepth > 40)
    return;
  ATree.Met.insert(AIface->object());
  const QAccessible::State state = AIface->state();
  const auto *widget = qobject_cast<QWidget *>(AIface->object());
  const bool shown = !state.invisible && (!widget || widget->isVisible());
  if (shown && !Generic(AIface->role()) && AIface->text(QAccessible::Name).trimmed().isEmpty())
    ATree.Faults << QStringLiteral("unnamed ") + RoleName(AIface->role(), state) + QStringLiteral(" ") +
                        (AIface->object() ? AIface->object()->objectName() : QString());
  for (int i = 0; i < AIface->childCount(); ++i) {
    QAccessibleInterface *child = AIface->child(i);
    if (!child)
      continue;
    if (child->parent() != AIface)
      ATree.Faults << QStringLiteral("child does not know its parent: ") + child->object()->objectName();
    Walk(child, ATree, ADepth + 1);
  }
}

// The faults of what ARoot shows: every reachable widget is, or lies inside,
// a control met in the tree with a role that says what it does and a name.
QStringList Faults(QWidget *ARoot) {
  TTree tree;
  Walk(QAccessible::queryAccessibleInterface(ARoot), tree);
  QList<QWidget *> widgets = ARoot->findChildren<QWidget *>();
  widgets.prepend(ARoot);
  for (QWidget *w : widgets) {
    if (!Reachable(w, ARoot))
      continue;
    QWidget *control = w;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    while (control && (!iface || Generic(iface->role()) || iface->state().invisible)) {
      control = control == ARoot ? nullptr : control->parentWidget();
      iface = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
    const QString name = w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className()) : w->objectName();
    if (!control) {
      QAccessibleInterface *own = QAccessible::queryAccessibleInterface(w);
      tree.Faults << name + QStringLiteral(" has a generic role: ") + (own ? RoleName(own->role(), own->state()) : QString());
    } else if (!tree.Met.contains(control)) {
      tree.Faults << name + QStringLiteral(" is not in the tree");
    } else if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
      tree.Faults << name + QStringLiteral(" has no name");
    }
  }
  tree.Faults.removeDuplicates();
  return tree.Faults;
}

std::string Report(const QStringList &AFaults) { return AFaults.join(QLatin1Char('\n')).toStdString(); }

// What a reader says going through ARoot: the controls as Tab reaches them
// from AFirst, then those only the pointer reaches, in the tree's order.
QStringList Transcript(QWidget *ARoot, QWidget *AFirst) {
  QStringList lines;
  QSet<QWidget *> said;
  const auto say = [&](QWidget *AWidget) {
    QWidget *control = AWidget;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    while (control && (Generic(iface->role()) || iface->state().invisible)) {
      control = control == ARoot ? nullptr : control->parentWidget();
      iface = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
    if (control && !said.contains(control)) {
      said.insert(control);
      lines << Spoken(iface, false);
    }
  };
  AFirst->setFocus(Qt::OtherFocusReason);
  for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
    QWidget *focus = QApplication::focusWidget();
    if (said.contains(focus) || !ARoot->isAncestorOf(focus))
      break;
    say(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  for (QWidget *w : ARoot->findChildren<QWidget *>())
    if (Reachable(w, ARoot))
      say(w);
  return lines;
}

// What the update handler heard.
struct THeard {
  QAccessible::Event Type;
  QObject *Object;
  QString Name;
  QString Value;
  qint64 Ms;
};

std::vector<THeard> *GHeard = nullptr;
QElapsedTimer *GClock = nullptr;
} // namespace

void RecordAccessibleEvent(QAccessibleEvent *AEvent) {
  if (!GHeard)
    return;
  THeard heard{AEvent->type(), AEvent->object(), {}, {}, GClock->elapsed()};
  if (QAccessibleInterface *iface = AEvent->accessibleInterface()) {
    heard.Name = iface->text(QAccessible::Name);
    heard.Value = iface->text(QAccessible::Value);
  }
  GHeard->push_back(heard);
}

class TRecordingBridge : public QAccessibleBridge {
public:
  void setRootObject(QAccessibleInterface *) override {}
  void notifyAccessibilityUpdate(QAccessibleEvent *AEvent) override { RecordAccessibleEvent(AEvent); }
};

class TRecordingBridgePlugin : public QAccessibleBridgePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "AccessibilityTestBridge.json")
public:
  // Qt keeps the bridges it loads until the process ends and frees none:
  // this one lives as long without being a leak.
  QAccessibleBridge *create(const QString &) override {
    static TRecordingBridge bridge;
    return &bridge;
  }
};

Q_IMPORT_PLUGIN(TRecordingBridgePlugin)

namespace {

class AccessibilityTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    FClock.start();
    GClock = &FClock;
    GHeard = &FHeard;
  }
  void TearDown() override {
    GHeard = nullptr;
    GClock = nullptr;
    LanguageManager()->ApplyLanguage(QStringLiteral("en-US"));
    SessionFixture::TearDown();
  }
  template <class T> T *Show() {
    auto *view = new T(Host());
    view->setGeometry(Host()->rect());
    view->show();
    return view;
  }
  std::vector<THeard> Heard(QAccessible::Event AType, const QObject *AObject = nullptr) const {
    std::vector<THeard> found;
    for (const THeard &heard : FHeard)
      if (heard.Type == AType && (!AObject || heard.Object == AObject))
        found.push_back(heard);
    return found;
  }

  QElapsedTimer FClock;
  std::vector<THeard> FHeard;
};
} // namespace

// Every view, dialog, overlay and menu, in each language: no reachable
// control without a role that says what it does or without a name, and the
// names in that language.
TEST_F(AccessibilityTest, EveryReachableControlHasARoleAndANameInEveryLanguage) {
  PreviewSim::TPreviewSim preview(QStringLiteral(BRIO_SAMPLE_DIR));
  ASSERT_GT(preview.Start(), 0);
  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  std::map<std::string, std::map<std::string, QString>> names; // case -> object -> name, in English

  for (const char *key : kLanguages) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(LanguageManager()->ApplyLanguage(Q(key)));
    const auto check = [&](const std::string &ACase, QWidget *ARoot) {
      ASSERT_NE(ARoot, nullptr) << ACase;
      QTest::qWait(20);
      EXPECT_EQ(Report(Faults(ARoot)), "") << ACase;
      // Named in this language: a name that reads the same in English and
      // in another language is only right for what is not translated.
      for (QWidget *w : ARoot->findChildren<QWidget *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!Reachable(w, ARoot) || w->objectName().isEmpty() || !iface || Generic(iface->role()))
          continue;
        const QString name = iface->text(QAccessible::Name);
        QString &english = names[ACase][w->objectName().toStdString()];
        if (std::string(key) == "en-US")
          english = name;
        // "OK" is the word in every one of them; the version, the names of
        // projects, each language's own name and the QR-code sign-in's
        // texts (Chinese in every language) are not translated.
        else if (!english.isEmpty() && english == name && !name.startsWith(QStringLiteral("Brio ")) &&
                 std::none_of(name.begin(), name.end(), [](QChar AChar) { return AChar.unicode() >= 0x2E80; }) &&
                 name != QStringLiteral("OK") && !w->objectName().startsWith(QStringLiteral("Rect_Lang_")) &&
                 !qobject_cast<TProjectComboBoxItem *>(w) &&
                 !qobject_cast<QComboBox *>(w)) // Qt names a combo box by its choice here
          ADD_FAILURE() << ACase << " " << w->objectName().toStdString() << " keeps its English name "
                        << name.toStdString();
      }
    };

    auto *login = Show<TFrame_Login>();
    ASSERT_TRUE(Settled());
    check("login", login);
    // With the parts a private deployment and the QR-code sign-in add, and
    // the QR panel open.
    login->SetIsPrivateDeployment(true);
    login->SetWeChatLinkVisible(true);
    check("login, every part", login);
    Click(Find(login, "Lab_WeChat"));
    ASSERT_TRUE(Settled());
    check("QR panel", Find(Host(), "Rect_Mask"));
    delete login;

    auto *selection = Show<TFrame_SelectTeamAndProject>();
    ASSERT_TRUE(Settled());
    check("selection", selection);
    delete selection;

    auto *view = Show<TFrame_Main>();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !BrioModel()->CurrentProject()->ID.isEmpty(); }));
    view->SetPort(QString::number(preview.Port()));
    view->PreviewStateChange(true);
    check("main", view);

    // The project chooser's list, open.
    TProjectComboBox *combo = view->ProjectComboBox();
    combo->Click();
    ASSERT_TRUE(combo->IsDropped());
    check("project list", combo->Popup());
    combo->ClosePopup();

    // The settings menu and its languages.
    QWidget *popup = view->SettingPopup();
    Click(Find(view, "Img_Setting"));
    ASSERT_TRUE(popup->isVisible());
    check("settings menu", popup);
    Click(Find(popup, "Rect_Language"));
    check("language menu", popup);
    popup->hide();

    // The dialogs and overlays the menu and the tool row open.
    Click(Find(view, "Img_New"));
    check("new project", Find(Host(), "Frame_NewProject"));
    delete Find(Host(), "Frame_NewProject");
    Click(Find(view, "Img_Setting"));
    Click(Find(popup, "Rect_ChangePort"));
    check("port", Find(Host(), "Frame_SettingPort"));
    delete Find(Host(), "Frame_SettingPort");
    Click(Find(view, "Img_Setting"));
    FHeard.clear();
    Click(Find(popup, "Rect_ChangeTeam"));
    check("team chooser", Find(Host(), "Frame_SelectTeam"));
    // Heard opening, on the current team's row.
    ASSERT_EQ(Heard(QAccessible::DialogStart, Find(Find(Host(), "Frame_SelectTeam"), "Rect_Mask")).size(), 1u);
    ASSERT_FALSE(Heard(QAccessible::Focus).empty());
    EXPECT_EQ(Heard(QAccessible::Focus).back().Name, BrioModel()->CurrentTeam().Name);
    delete Find(Host(), "Frame_SelectTeam");
    delete view;

    check("upload success", Show<TFrame_UploadSuccess>());
    delete Find(Host(), "Frame_UploadSuccess");
    check("feedback", Show<TFrame_Feedback>());
    delete Find(Host(), "Frame_Feedback");
    ViewManager()->ShowError(CurrentMessages[TOrcaMessageID::msgUploadFailed]);
    check("error", ViewManager()->ErrorView());
    // Read as an alert with its text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ViewManager()->ErrorView()->Rect_Error)->text(QAccessible::Name),
              CurrentMessages[TOrcaMessageID::msgUploadFailed]);
    ViewManager()->ErrorView()->hide();
    ViewManager()->ShowIndicator();
    check("busy", Host());
    ViewManager()->HideIndicator();
  }
}

// The window's own buttons, the busy overlay's spinner and a hint callout,
// which live outside the views.
TEST_F(AccessibilityTest, TheWindowsButtonsTheSpinnerAndTheHintCalloutAreRead) {
  TForm_MainSetup setup;
  setup.NotifyPort = 0;
  setup.PreviewPort = 1;
  auto form = std::make_unique<TForm_Main>(setup);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Report(Faults(form.get())), "");
  const auto spoken = [](QWidget *AWidget) { return Spoken(QAccessible::queryAccessibleInterface(AWidget)); };
  EXPECT_EQ(spoken(Find(form.get(), "Img_Close")), Q("push button \"Close\""));
  EXPECT_EQ(spoken(Find(form.get(), "Img_Min")), Q("push button \"Minimise\""));
  // The reader's press does what a click does.
  QAccessibleInterface *minimise = QAccessible::queryAccessibleInterface(Find(form.get(), "Img_Min"));
  ASSERT_TRUE(minimise->actionInterface());
  minimise->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return form->isMinimized(); }));
  form->showNormal();

  ViewManager()->SetAlertParent(form->findChild<QWidget *>(QStringLiteral("Rect_Background")));
  ViewManager()->ShowIndicator();
  QWidget *spinner = Find(form.get(), "AI_Progress");
  ASSERT_NE(spinner, nullptr);
  QAccessibleInterface *busy = QAccessible::queryAccessibleInterface(spinner);
  EXPECT_EQ(busy->role(), QAccessible::ProgressBar);
  EXPECT_TRUE(busy->state().busy);
  EXPECT_EQ(busy->text(QAccessible::Name), Q("Please wait"));
  ViewManager()->HideIndicator();
  form->close();
  form.reset();

  // A hint callout reads as a tool tip with the hint's text.
  auto *host = Host();
  auto *image = new TLsImage(host);
  image->setObjectName(Q("Img_Hinted"));
  image->setGeometry(20, 20, 16, 16);
  image->show();
  HintManager()->SetHint(image, Q("New Project"), QString(), 10);
  QTest::mouseMove(image, image->rect().center());
  ASSERT_TRUE(TestSupport::WaitUntil([] { return HintManager()->IsHintShown(); }));
  QAccessibleInterface *tip = QAccessible::queryAccessibleInterface(HintManager()->CallHint());
  EXPECT_EQ(Spoken(tip), Q("tool tip \"New Project\""));
  HintManager()->CancelHint(image);
  delete image;
}

// What a reader hears on the sign-in and main views, in Tab order; and
// the main view's names follow a switch of language at once.
TEST_F(AccessibilityTest, TheSignInAndMainViewsReadAsAReaderSaysThem) {
  auto *login = Show<TFrame_Login>();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(login, "Edt_Account")->hasFocus(); }));
  EXPECT_EQ(Spoken(QAccessible::queryAccessibleInterface(Find(login, "Edt_Account"))),
            Q("entry \"Email\" (focused)"));
  const QStringList loginLines = Transcript(login, Find(login, "Edt_Account"));
  EXPECT_EQ(loginLines.join(QLatin1Char('\n')).toStdString(),
            "entry \"Email\"\n"
            "password text \"Password\"\n"
            "push button \"Log in\"\n"
            "link \"Register\"\n"
            "link \"Forgot password?\"\n"
            "link \"Tutorials\"");
  // The logo is a picture with its text; it takes no focus.
  EXPECT_EQ(Spoken(QAccessible::queryAccessibleInterface(Find(login, "Img_Logo"))), Q("image \"Brio\""));
  // A refused sign-in is read out at once.
  FHeard.clear();
  Click(Find(login, "Btn_Login"));
  const std::vector<THeard> refused = Heard(QAccessible::Alert, Find(login, "Lab_LoginHint"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.front().Name, Q("Incorrect account or password"));
  delete login;

  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  auto *view = Show<TFrame_Main>();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return view->ProjectComboBox()->Selected() != nullptr; }));
  view->PreviewStateChange(true);
  const QStringList transcript = Transcript(view, Find(view, "Img_New"));
  EXPECT_EQ(transcript.join(QLatin1Char('\n')).toStdString(),
            "push button \"New Project\"\n"
            "push button \"Refresh\"\n"
            "push button \"Settings\" (collapsed)\n"
            "push button \"Upload\"\n"
            "link \"Brio 1.0.0.6\"\n"
            "link \"My project\"\n"
            "combo box \"Project\" = \"" +
                BrioModel()->CurrentProject()->Name.toStdString() + "\" (collapsed)");

  // A switch of language renames what is read, and says so.
  FHeard.clear();
  ASSERT_TRUE(LanguageManager()->ApplyLanguage(Q("ja-JP")));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Find(view, "Img_New"))->text(QAccessible::Name),
            Q("新規プロジェクト"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view->ProjectComboBox())->text(QAccessible::Name),
            Q("プロジェクト"));
  EXPECT_FALSE(Heard(QAccessible::NameChanged, Find(view, "Img_New")).empty());
  EXPECT_FALSE(Heard(QAccessible::NameChanged, view->ProjectComboBox()).empty());
  delete view;
}

// The keys in the project chooser's list and in the settings menu: the
// reader's focus follows the row or entry they are on, the chooser and the
// settings button say whether they are open, and a choice is told as the
// chooser's new value.
TEST_F(AccessibilityTest, TheChooserAndTheMenuTellWhereTheKeysAre) {
  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  auto *view = Show<TFrame_Main>();
  ASSERT_TRUE(Settled());
  TProjectComboBox *combo = view->ProjectComboBox();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return combo->Selected() != nullptr; }));
  view->PreviewStateChange(true);
  QAccessibleInterface *chooser = QAccessible::queryAccessibleInterface(combo);

  FHeard.clear();
  combo->setFocus(Qt::TabFocusReason);
  QTest::keyClick(combo, Qt::Key_Space);
  ASSERT_TRUE(combo->IsDropped());
  EXPECT_TRUE(chooser->state().expanded);
  EXPECT_FALSE(Heard(QAccessible::StateChanged, combo).empty());
  // The list is the chooser's one child; its rows are the projects.
  ASSERT_EQ(chooser->childCount(), 1);
  QAccessibleInterface *list = chooser->child(0);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->parent(), chooser);
  ASSERT_EQ(list->childCount(), int(combo->ListItems().size()));
  for (int i = 0; i < list->childCount(); ++i) {
    EXPECT_EQ(list->child(i)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(i)->text(QAccessible::Name), combo->ListItems()[std::size_t(i)]->FullText());
    EXPECT_EQ(list->child(i)->parent(), list);
  }
  // Down through the rows: the reader's focus is on each in turn; an app
  // set unfolds with Right and says so.
  TProjectComboBoxItem *row = nullptr;
  bool unfolded = false;
  for (int i = 0; i < 20; ++i) {
    FHeard.clear();
    QTest::keyClick(combo->Popup(), Qt::Key_Down);
    row = combo->KeyRow();
    ASSERT_NE(row, nullptr);
    const std::vector<THeard> moved = Heard(QAccessible::Focus);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back().Object, row);
    EXPECT_EQ(moved.back().Name, row->FullText());
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row);
    EXPECT_TRUE(item->state().focused);
    if (!row->Data()->IsAppSet)
      break;
    EXPECT_TRUE(item->state().expandable);
    if (row->Data()->Collapse) {
      QTest::keyClick(combo->Popup(), Qt::Key_Right);
      EXPECT_TRUE(item->state().expanded);
      EXPECT_FALSE(Heard(QAccessible::StateChanged, row).empty());
      EXPECT_EQ(item->childCount(), int(row->ItemList().size()));
      unfolded = true;
    }
  }
  ASSERT_FALSE(row->Data()->IsAppSet);
  FHeard.clear();
  QTest::keyClick(combo->Popup(), Qt::Key_Return);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_FALSE(chooser->state().expanded);
  const std::vector<THeard> chosen = Heard(QAccessible::ValueChanged, combo);
  ASSERT_FALSE(chosen.empty());
  EXPECT_EQ(chosen.back().Value, row->FullText());
  EXPECT_EQ(chooser->text(QAccessible::Value), row->FullText());
  EXPECT_TRUE(unfolded); // the demo team has a folded app set below its first project

  // The settings menu: opened as a menu, its entries followed by the keys.
  QWidget *popup = view->SettingPopup();
  QAccessibleInterface *settings = QAccessible::queryAccessibleInterface(Find(view, "Img_Setting"));
  FHeard.clear();
  Click(Find(view, "Img_Setting"));
  ASSERT_TRUE(popup->isVisible());
  EXPECT_TRUE(settings->state().expanded);
  const std::vector<THeard> menus = Heard(QAccessible::PopupMenuStart);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus.front().Name, Q("Settings"));
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);
  const std::vector<THeard> entries = Heard(QAccessible::Focus);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, Q("Switch team"));
  EXPECT_EQ(entries[1].Name, Q("Switch account"));
  QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(Find(popup, "Rect_Logout"));
  EXPECT_EQ(Spoken(entry), Q("menu item \"Switch account\" (focused)"));
  // The languages: the one in effect is checked.
  Click(Find(popup, "Rect_Language"));
  EXPECT_EQ(Spoken(QAccessible::queryAccessibleInterface(Find(popup, "Rect_Lang_en-US"))),
            Q("menu item \"English\" (checked)"));
  EXPECT_EQ(Spoken(QAccessible::queryAccessibleInterface(Find(popup, "Rect_Lang_ja-JP"))), Q("menu item \"日本語\""));
  popup->hide();
  EXPECT_FALSE(settings->state().expanded);
  EXPECT_FALSE(Heard(QAccessible::PopupMenuEnd).empty());
  delete view;
}

// One upload as a reader hears it: the bar's stage and percent a few times
// a second, climbing; the success dialog opening with the focus on it; an
// unchanged prototype's notice and a failed run's error card as alerts.
TEST_F(AccessibilityTest, AnUploadIsToldAsItGoes) {
  PreviewSim::TPreviewSim preview(QStringLiteral(BRIO_SAMPLE_DIR));
  ASSERT_GT(preview.Start(), 0);
  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  auto *view = Show<TFrame_Main>();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !BrioModel()->CurrentProject()->ID.isEmpty(); }));
  view->SetPort(QString::number(preview.Port()));
  view->PreviewStateChange(true);
  auto *bar = Find<TBrioProgressBar>(view, "Pgb_Upload");
  // Slow enough that the run lasts a few seconds: many steps to be told.
  preview.SetDelay(QStringLiteral("/data/document.js"), 600);

  FHeard.clear();
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(Host(), "Frame_UploadSuccess") != nullptr; }, 30000))
      << ErrorShown().toStdString();

  const std::vector<THeard> told = Heard(QAccessible::ValueChanged, bar);
  ASSERT_GE(told.size(), 3u);
  QSet<QString> stages;
  int last = -1;
  for (std::size_t i = 0; i < told.size(); ++i) {
    const THeard &heard = told[i];
    stages.insert(heard.Name);
    EXPECT_TRUE(heard.Value.endsWith(QLatin1Char('%'))) << heard.Value.toStdString();
    EXPECT_TRUE(heard.Value.startsWith(heard.Name)) << heard.Value.toStdString();
    const int percent = heard.Value.section(QLatin1Char(' '), -1).chopped(1).toInt();
    if (percent != 0) { // back to nought once the run is over
      EXPECT_GE(percent, last) << heard.Value.toStdString();
    }
    last = percent;
    // Not more than a few a second: within any one second, one for each
    // stage's start, the full bar and two or three more (a run told at each
    // step is heard a dozen times in its busiest second here).
    int inSecond = 0;
    for (std::size_t j = i; j < told.size() && told[j].Ms - heard.Ms < 1000; ++j)
      ++inSecond;
    EXPECT_LE(inSecond, 8) << heard.Value.toStdString();
  }
  EXPECT_TRUE(stages.contains(Q("Detecting...")));
  EXPECT_TRUE(stages.contains(Q("Uploading...")));

  // The dialog opened, as a dialog, with the reader's focus on it.
  QWidget *card = Find(Host(), "Rect_UploadSucceed");
  const std::vector<THeard> opened = Heard(QAccessible::DialogStart, card);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().Name, Q("Upload completed."));
  EXPECT_FALSE(Heard(QAccessible::Focus, card).empty());
  QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(card);
  EXPECT_EQ(dialog->role(), QAccessible::Dialog);
  EXPECT_TRUE(dialog->state().focused);
  Click(Find(Host(), "Img_UploadSucceedClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(Host(), "Frame_UploadSuccess") == nullptr; }));

  // Again, unchanged: the notice is read out.
  preview.SetDelay(QStringLiteral("/data/document.js"), 0);
  FHeard.clear();
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Heard(QAccessible::Alert).empty(); }, 20000));
  EXPECT_EQ(Heard(QAccessible::Alert).front().Object, Find(view, "Rect_NoUpload"));
  EXPECT_EQ(Heard(QAccessible::Alert).front().Name, Q("Project not modified. No need to upload."));

  // With the preview gone, the run fails: the error card is read out.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !view->IsUploading(); }));
  preview.Stop();
  FHeard.clear();
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !ErrorShown().isEmpty(); }, 20000));
  const std::vector<THeard> alerts = Heard(QAccessible::Alert);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().Object, ViewManager()->ErrorView()->Rect_Error);
  EXPECT_EQ(alerts.back().Name, ErrorShown());
  delete view;
}

#include "AccessibilityTest.moc"
