// The keyboard in the real main window, against the stand-in service and the
// preview simulator: keys go to the window as a person's would, and the
// tests look at where the focus lands and what the keys did.
#include "SessionSupport.h"

#include "From_Main.h"
#include "LSControls.h"
#include "PreviewSim.h"
#include "Tessel.HttpUtils.h"
#include "TestScreenshots.h"
#include "UBrioControls.h"
#include "View.Main.h"
#include "View.SelectTeam.h"

#include <QLabel>
#include <QLineEdit>
#include <QSet>

using namespace SessionTest;

// Readable failures.
void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }
void PrintTo(const QSet<QString> &ASet, std::ostream *AOut) {
  QStringList names(ASet.begin(), ASet.end());
  names.sort();
  *AOut << names.join(QStringLiteral(", ")).toStdString();
}

namespace {

class KeyboardTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    FSim = std::make_unique<PreviewSim::TPreviewSim>(QStringLiteral(BRIO_SAMPLE_DIR));
    ASSERT_GT(FSim->Start(), 0);
  }
  void TearDown() override {
    if (FForm) {
      FForm->close();
      FForm.reset();
    }
    FSim.reset();
    SessionFixture::TearDown();
  }

  void OpenWindow() {
    PointModelAtService();
    TForm_MainSetup setup;
    setup.NotifyPort = 0;
    setup.PreviewPort = FSim->Port();
    setup.Templates = {};
    FForm = std::make_unique<TForm_Main>(setup);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  }

  // Signed in before, team and project chosen: the window opens on the main
  // view, which finds the preview.
  TFrame_Main *OpenMainView() {
    SignIn();
    AppOptions()->Context()->HasUsed = true;
    AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
    OpenWindow();
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
          TFrame_Main *view = FForm->MainView();
          return view && Find(view, "Lay_Upload")->isVisible() && !IndicatorShown();
        },
        10000));
    return FForm->MainView();
  }

  // The login view, ready for typing.
  void OpenLoginView() {
    OpenWindow();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Edt_Account") && !IndicatorShown(); }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Focus() == Named("Edt_Account"); }));
    QTest::qWait(30); // the view's own first focus has landed too
  }

  void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QTest::keyClick(FForm->windowHandle(), Qt::Key(AKey), AModifiers);
  }
  void Type(const char *AText) {
    for (const char *c = AText; *c; ++c)
      QTest::keyClick(FForm->windowHandle(), *c);
  }
  QWidget *Focus() const { return FForm->focusWidget(); }
  QString FocusName() const { return Focus() ? Focus()->objectName() : QString(); }
  QWidget *Named(const char *AName) const { return Find(FForm.get(), AName); }
  bool Visible(const char *AName) const {
    QWidget *w = Named(AName);
    return w && w->isVisible();
  }
  void ClickAt(const char *AName) { Click(Named(AName)); }
  // A click where a person would put the pointer: on the window, at the
  // control's centre, whatever lies over it.
  void ClickOnWindowAt(const char *AName) {
    QWidget *w = Named(AName);
    ASSERT_NE(w, nullptr) << AName;
    QTest::mouseClick(FForm->windowHandle(), Qt::LeftButton, {}, w->mapTo(FForm.get(), w->rect().center()));
  }
  int Requests(const char *APathPart) const {
    int n = 0;
    for (const auto &r : FService->Requests())
      if (r.Path.find(APathPart) != std::string::npos)
        ++n;
    return n;
  }
  bool Inside(const QWidget *AContainer, const QWidget *AWidget) const {
    return AWidget && (AWidget == AContainer || AContainer->isAncestorOf(AWidget));
  }
  // Tab until the named control has the focus; false when it is never reached.
  bool TabTo(const char *AName) {
    for (int i = 0; i < 12; ++i) {
      if (FocusName() == Q(AName))
        return true;
      Key(Qt::Key_Tab);
    }
    return FocusName() == Q(AName);
  }

  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
  std::unique_ptr<TForm_Main> FForm;
};

} // namespace

// After Apply the selection view stays alive under the main view; it must
// not take the keyboard (Tab and the arrows once changed its team unseen).
TEST_F(KeyboardTest, AViewCoveredByTheMainViewTakesNoKeys) {
  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  OpenWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Comb_Team") && !IndicatorShown(); }, 10000));
  QWidget *selection = Named("Frame_SelectTeamAndProject");
  ASSERT_NE(selection, nullptr);
  ClickAt("Btn_Start");
  ASSERT_TRUE(TestSupport::WaitUntil(
      [&] { return FForm->MainView() && Find(FForm->MainView(), "Lay_Upload")->isVisible() && !IndicatorShown(); },
      10000));
  TFrame_Main *view = FForm->MainView();
  EXPECT_FALSE(selection->isVisible());
  const int projectLoads = Requests("app/all/");

  QSet<QString> reached;
  for (int i = 0; i < 12; ++i) {
    Key(Qt::Key_Tab);
    SCOPED_TRACE(FocusName().toStdString());
    EXPECT_TRUE(!Focus() || Inside(view, Focus())) << "focus behind the main view";
    reached << FocusName();
    if (FocusName() == Q("FMyComboBox"))
      TestSupport::SaveScreenshot(FForm->grab(), Q("keyboard-main-chooser-focused"));
    Key(Qt::Key_Down);
    if (FocusName() == Q("FMyComboBox"))
      TestSupport::SaveScreenshot(FForm->grab(), Q("keyboard-main-chooser-open"));
    Key(Qt::Key_Escape);
  }
  // The main view's own controls are what Tab reaches.
  EXPECT_TRUE(reached.contains(Q("FMyComboBox")));
  EXPECT_TRUE(reached.contains(Q("Btn_Start")));
  EXPECT_EQ(BrioModel()->CurrentTeam().ID, Q(Demo::TeamID));
  EXPECT_EQ(AppOptions()->Team()->TeamID, Q(Demo::TeamID));
  EXPECT_EQ(Requests("app/all/"), projectLoads);
  // Alive all the same.
  EXPECT_EQ(Named("Frame_SelectTeamAndProject"), selection);
}

// Dialogs and overlays over the main view keep the keyboard: Tab cycles
// through their own controls only, Escape closes them, and the focus goes
// back where it was. Nothing behind them (the upload) is ever reached.
TEST_F(KeyboardTest, AnOpenDialogKeepsTheKeyboardAndEscapeClosesIt) {
  TFrame_Main *view = OpenMainView();
  ASSERT_NE(view, nullptr);
  struct TCase {
    const char *Name;
    std::function<void()> Open;
    QSet<QString> Stops; // what Tab reaches inside
  };
  const auto menu = [&](const char *AEntry) {
    ClickAt("Img_Setting");
    Click(Find(view->SettingPopup(), AEntry));
  };
  const TCase cases[] = {
      {"Frame_NewProject",
       [&] { ClickAt("Img_New"); },
       // The radio buttons are one stop (the arrows move between them).
       {Q("Edt_Account"), Q("Radio_Private"), Q("Lab_NewOk")}},
      {"Frame_SettingPort", [&] { menu("Rect_ChangePort"); }, {Q("Edt_Port"), Q("Lab_PortOK")}},
      {"Frame_SelectTeam", [&] { menu("Rect_ChangeTeam"); }, {}},
      {"Frame_Error", [] { ViewManager()->ShowError(Q("Something to read")); }, {Q("Lab_ErrorOK")}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The keyboard rests on the Upload button, as after pressing it.
    Find(view, "Btn_Start")->setFocus(Qt::TabFocusReason);
    QWidget *before = Focus();
    c.Open();
    QWidget *dialog = nullptr;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
      dialog = Named(c.Name);
      return dialog && dialog->isVisible();
    }));
    QTest::qWait(20); // the dialog's own first focus has landed
    QSet<QString> reached;
    for (int i = 0; i < 2 * int(c.Stops.size()) + 2; ++i) {
      Key(i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
      if (c.Stops.isEmpty()) {
        EXPECT_EQ(Focus(), before);
      } else {
        EXPECT_TRUE(Inside(dialog, Focus())) << FocusName().toStdString();
        reached << FocusName();
        if (FocusName().startsWith(Q("Lab_")))
          TestSupport::SaveScreenshot(FForm->grab(), Q("keyboard-") + Q(c.Name) + Q("-confirm-focused"));
      }
    }
    EXPECT_EQ(reached, c.Stops);
    Key(Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Visible(c.Name); }));
    EXPECT_EQ(Focus(), before);
  }
  EXPECT_FALSE(view->IsUploading());
  EXPECT_EQ(Requests("shouldUpdate"), 0);
  EXPECT_EQ(BrioModel()->CurrentTeam().ID, Q(Demo::TeamID));
}

// Enter or Return that no control of the dialog takes is its OK.
TEST_F(KeyboardTest, EnterConfirmsTheDialogInFront) {
  TFrame_Main *view = OpenMainView();
  ASSERT_NE(view, nullptr);
  struct TCase {
    const char *Name;
    std::function<void()> OpenAndFill;
    int Key;
    std::function<bool()> Done;
  };
  const auto menu = [&](const char *AEntry) {
    ClickAt("Img_Setting");
    Click(Find(view->SettingPopup(), AEntry));
  };
  const TCase cases[] = {
      {"Frame_NewProject",
       [&] {
         ClickAt("Img_New");
         ASSERT_TRUE(TestSupport::WaitUntil([&] { return FocusName() == Q("Edt_Account"); }));
         Type("Keyboard plan");
         Key(Qt::Key_Tab); // onto the radio buttons: Enter still means OK
       },
       Qt::Key_Return, [] { return BrioModel()->CurrentProject()->Name == Q("Keyboard plan"); }},
      {"Frame_SettingPort",
       [&] {
         menu("Rect_ChangePort");
         ASSERT_TRUE(TestSupport::WaitUntil([&] { return FocusName() == Q("Edt_Port"); }));
         Key(Qt::Key_A, Qt::ControlModifier);
         Type("4321");
       },
       Qt::Key_Enter, [&] { return view->Port() == Q("4321"); }},
      {"Frame_SelectTeam", [&] { menu("Rect_ChangeTeam"); }, Qt::Key_Down,
       [] { return BrioModel()->CurrentTeam().ID == Q(Demo::StudioTeamID); }},
      {"Frame_Error", [] { ViewManager()->ShowError(Q("Something to read")); }, Qt::Key_Return,
       [] { return ErrorShown().isEmpty(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    c.OpenAndFill();
    ASSERT_TRUE(Visible(c.Name));
    if (c.Key == Qt::Key_Down) {
      // A list: the arrow moves to the next team, Enter chooses it.
      Key(Qt::Key_Down);
      const QImage picture = FForm->grab().toImage();
      TestSupport::SaveScreenshot(picture, Q("keyboard-team-chooser"));
      // The arrow's row is outlined in the focus colour; the current team's
      // row stays grey without one.
      for (TTeamListItem *row : FForm->findChildren<TTeamListItem *>()) {
        const bool studio = row->Team().ID == Q(Demo::StudioTeamID);
        EXPECT_EQ(row->IsKeyRow(), studio);
        const QPoint corner = row->mapTo(FForm.get(), QPoint(row->width() / 2, 0));
        EXPECT_EQ(picture.pixelColor(corner) == QColor::fromRgba(0xFF418FD7), studio) << row->Team().Name.toStdString();
      }
      Key(Qt::Key_Return);
    } else {
      Key(c.Key);
    }
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Visible(c.Name) && !IndicatorShown(); }, 10000));
    EXPECT_TRUE(c.Done());
    EXPECT_TRUE(ErrorShown().isEmpty()) << ErrorShown().toStdString();
  }
  EXPECT_EQ(Requests("shouldUpdate"), 0);
}

// While the busy overlay is up the keys are caught like the clicks: the
// request already sent carries the fields as they were.
TEST_F(KeyboardTest, KeysAreCaughtWhileBusy) {
  OpenLoginView();
  Type(Demo::Email);
  Key(Qt::Key_Tab);
  ASSERT_EQ(FocusName(), Q("Edt_Password"));
  Type("wrong-password");
  FService->HoldRequests("signin");
  Fault(BrioDev::TFaultKind::Code, "signin", 4, "refused");
  Key(Qt::Key_Return);
  ASSERT_TRUE(IndicatorShown());
  for (const int key : {Qt::Key_Backspace, Qt::Key_X, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Y, Qt::Key_Delete})
    Key(key);
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Find<QLineEdit>(FForm.get(), "Edt_Account")->text(), Q(Demo::Email));
  EXPECT_EQ(Find<QLineEdit>(FForm.get(), "Edt_Password")->text(), Q("wrong-password"));
  EXPECT_EQ(FocusName(), Q("Edt_Password"));
  EXPECT_TRUE(IndicatorShown());
  FService->ReleaseHeld();
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !IndicatorShown(); }, 10000));
  EXPECT_EQ(Find<QLabel>(FForm.get(), "Lab_LoginHint")->text(), Q("refused"));
  // Typing goes on where it stopped.
  EXPECT_EQ(FocusName(), Q("Edt_Password"));
  Type("!");
  EXPECT_EQ(Find<QLineEdit>(FForm.get(), "Edt_Password")->text(), Q("wrong-password!"));
  EXPECT_EQ(Requests("signin"), 1);
}

// Enter and Return act on a focused button or link, as Space does.
TEST_F(KeyboardTest, EnterAndReturnActivateTheFocusedButtonOrLink) {
  TOpenedUrls opened;
  OpenLoginView();
  const QString hint = Q("Incorrect account or password");
  struct TCase {
    const char *Target;
    int Key;
    std::function<bool()> Done;
  };
  const TCase cases[] = {
      {"Btn_Login", Qt::Key_Return, [&] { return Find<QLabel>(FForm.get(), "Lab_LoginHint")->text() == hint; }},
      {"Btn_Login", Qt::Key_Enter, [&] { return Find<QLabel>(FForm.get(), "Lab_LoginHint")->text() == hint; }},
      {"Lab_Register", Qt::Key_Return, [&] { return opened.Urls.size() == 1; }},
      {"Lab_Tutorial", Qt::Key_Enter, [&] { return opened.Urls.size() == 2; }},
      {"Lab_ForgotPassword", Qt::Key_Space, [&] { return opened.Urls.size() == 3; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Target);
    Find<QLabel>(FForm.get(), "Lab_LoginHint")->clear();
    ASSERT_TRUE(TabTo(c.Target));
    Key(c.Key);
    EXPECT_TRUE(TestSupport::WaitUntil(c.Done));
    EXPECT_EQ(FocusName(), Q(c.Target));
  }
  EXPECT_EQ(Requests("signin"), 0);
}

// A request that hangs keeps the busy overlay up for long; the window's own
// buttons stay usable above it, and closing cancels what runs.
TEST_F(KeyboardTest, CloseAndMinimiseStayUsableAboveTheBusyOverlay) {
  struct TCase {
    const char *Button;
    bool Closes;
  };
  for (const TCase c : {TCase{"Img_Min", false}, TCase{"Img_Close", true}}) {
    SCOPED_TRACE(c.Button);
    OpenLoginView();
    Type(Demo::Email);
    Key(Qt::Key_Tab);
    Type(Demo::Password());
    FService->ClearFaults();
    Fault(BrioDev::TFaultKind::Delay, "signin", 60000);
    Key(Qt::Key_Return);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Requests("signin") > 0; }));
    ASSERT_TRUE(IndicatorShown());
    ASSERT_GE(NetworkServiceGroup()->Count(), 1);
    ClickOnWindowAt(c.Button);
    if (c.Closes) {
      ASSERT_TRUE(TestSupport::WaitUntil([&] { return !FForm->isVisible(); }));
      // The sign-in is cancelled at once, not at its time-out, and reports
      // nothing.
      EXPECT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->Count() == 0; }));
      EXPECT_FALSE(IndicatorShown());
      EXPECT_EQ(FForm->MainView(), nullptr);
    } else {
      EXPECT_TRUE(TestSupport::WaitUntil([&] { return FForm->isMinimized(); }));
    }
    FForm->close();
    FForm.reset();
    ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->Count() == 0; }));
    FService->ClearFaults();
    ResetSession();
    PointModelAtService();
  }
}

// The tool pictures and the settings menu work from the keyboard too.
TEST_F(KeyboardTest, ToolPicturesAndTheSettingsMenuAnswerTheKeyboard) {
  TFrame_Main *view = OpenMainView();
  ASSERT_NE(view, nullptr);
  struct TCase {
    const char *Tool;
    int Downs; // entries of the settings menu to go down, from none
    const char *Opens;
  };
  for (const TCase c : {TCase{"Img_New", 0, "Frame_NewProject"}, TCase{"Img_Setting", 3, "Frame_SettingPort"},
                        TCase{"Img_Setting", 1, "Frame_SelectTeam"}}) {
    SCOPED_TRACE(c.Opens);
    ASSERT_TRUE(TabTo(c.Tool));
    Key(Qt::Key_Return);
    if (c.Downs > 0) {
      ASSERT_TRUE(TestSupport::WaitUntil([&] { return view->SettingPopup()->isVisible(); }));
      for (int i = 0; i < c.Downs; ++i)
        Key(Qt::Key_Down);
      Key(Qt::Key_Enter);
      EXPECT_FALSE(view->SettingPopup()->isVisible());
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible(c.Opens); }));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Visible(c.Opens); }));
    // Back on the picture that opened it.
    EXPECT_EQ(FocusName(), Q(c.Tool));
  }
  EXPECT_EQ(Requests("shouldUpdate"), 0);
}
