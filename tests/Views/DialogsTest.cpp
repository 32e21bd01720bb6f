// The new-project, port and upload-success dialogs over a stand-in window
// card, against the in-process stand-in service.
#include "ViewsTestSupport.h"

#include "LSControls.h"
#include "LsImage.h"
#include "UControlUtils.h"
#include "View.NewProject.h"
#include "View.SettingPort.h"
#include "View.UploadSuccess.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace ViewsTest;

namespace {
// Checks the three dialogs through their visible controls and the callbacks they report to. Each
// fixture test opens a dialog over the shared host widget, sets its close callback, drives it with
// simulated clicks and keys, and then looks at the model, the requests the service received or the
// error shown. Results arrive through the event loop after the click, so the tests wait for the
// callback before judging them. Whoever opened a dialog deletes it, in the callback or at the end.
// The last test needs no window, only the loaded texts.
class DialogsTest : public TServiceFixture {
protected:
  // Placed the way the main view places a dialog: covering the overlay
  // parent, in front.
  template <class T> T *Open() {
    // The host widget becomes the Qt parent, so it would delete a dialog left behind by a failed
    // assertion. Deleting the dialog earlier is fine, because a deleted child leaves its parent's
    // list.
    auto *dialog = new T(FHost.get());
    ControlUtils::AlignToContents(dialog);
    dialog->show();
    dialog->raise();
    return dialog;
  }
};
} // namespace

// Runs creation twice against one signed-in model: once with padded input and the preselected
// private choice, once with the team choice. The name must come out trimmed both in the model and
// in the request, so "  Roadmap  " has to arrive as "Roadmap".
TEST_F(DialogsTest, NewProjectIsCreatedTrimmedPrivateByDefaultAndMadeCurrent) {
  SignInModel();
  struct TCase {
    const char *Typed;
    const char *Name;
    bool Team;
  };
  for (const TCase c : {TCase{"  Roadmap  ", "Roadmap", false}, TCase{"Shared plan", "Shared plan", true}}) {
    SCOPED_TRACE(c.Typed);
    auto *dialog = Open<TFrame_NewProject>();
    auto *edit = Find<QLineEdit>(dialog, "Edt_Account");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return edit->hasFocus(); }));
    EXPECT_TRUE(Find<QRadioButton>(dialog, "Radio_Private")->isChecked());
    QTest::keyClicks(edit, Q(c.Typed));
    if (c.Team) {
      Click(Find<QRadioButton>(dialog, "Radio_Team"));
      EXPECT_FALSE(Find<QRadioButton>(dialog, "Radio_Private")->isChecked());
    }
    QStringList results;
    // Counted anew in each round, since the project made in the first round is still in the list
    // during the second.
    int projectsBefore = int(BrioModel()->ProjectList().size());
    // The checks sit inside the callback because the model must already be up to date when the
    // dialog reports. The callback also deletes the dialog, so neither dialog nor edit may be used
    // once results has an entry.
    dialog->SetOnCloseProc([&](const QString &AResult) {
      results << AResult;
      // What the caller sees at this moment, before it reloads anything.
      EXPECT_EQ(BrioModel()->CurrentProject()->Name, Q(c.Name));
      EXPECT_EQ(AppOptions()->Project()->ProjectID, BrioModel()->CurrentProject()->ID);
      // Compares addresses, not names: the current project has to be the very object appended at
      // the end of the list, not a copy of it.
      EXPECT_EQ(BrioModel()->ProjectList().back().get(), BrioModel()->CurrentProject());
      EXPECT_FALSE(Busy());
      delete dialog;
    });
    // The reply is held: the overlay is up while the project is created.
    FServer->HoldRequests("/app/");
    Click(Find<TLslabel>(dialog, "Lab_NewOk"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
    EXPECT_TRUE(Busy());
    EXPECT_TRUE(results.isEmpty());
    FServer->ReleaseHeld();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QStringList{Q("OK")});
    EXPECT_EQ(int(BrioModel()->ProjectList().size()), projectsBefore + 1);
    EXPECT_FALSE(BrioModel()->CurrentProject()->IsAppSet);
    EXPECT_FALSE(BrioModel()->CurrentProject()->ID.isEmpty());

    // Takes the newest request the service saw, so this also relies on no other request following
    // the creation.
    const auto sent = FServer->LastRequest();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->Form("name"), std::string(c.Name));
    EXPECT_EQ(sent->Form("appType"), "web");
    EXPECT_EQ(sent->Form("teamID"), BrioDev::Demo::TeamID);
    EXPECT_EQ(sent->Form("isPublic"), c.Team ? "true" : "false");
  }
}

// One dialog goes through three failed attempts in a row and is then closed, which shows that it
// stays usable after each failure. The results list must stay empty until the close.
TEST_F(DialogsTest, NewProjectRefusalsAndFailuresKeepTheDialogOpen) {
  SignInModel();
  auto *dialog = Open<TFrame_NewProject>();
  QStringList results;
  dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });
  auto *edit = Find<QLineEdit>(dialog, "Edt_Account");
  auto *ok = Find<TLslabel>(dialog, "Lab_NewOk");
  EXPECT_EQ(edit->placeholderText(), Q("Project name"));
  EXPECT_EQ(ok->text(), Q("OK"));
  EXPECT_EQ(Find<QRadioButton>(dialog, "Radio_Private")->text(), Q("Private project"));
  EXPECT_EQ(Find<QRadioButton>(dialog, "Radio_Team")->text(), Q("Team project"));

  // Only spaces: refused before anything is sent.
  const int before = RequestsTo("/app/");
  // Four spaces trim down to an empty name. The unchanged request count proves that the check
  // happens before the service is contacted.
  QTest::keyClicks(edit, Q("    "));
  Click(ok);
  EXPECT_EQ(ErrorShown(), Q("Project name cannot be empty"));
  EXPECT_FALSE(Busy());
  EXPECT_EQ(RequestsTo("/app/"), before);
  CloseError();

  // The service refuses: its message, the input kept, no report.
  edit->setText(Q("Taken"));
  FServer->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Code, "/app/", 40001, "name already used", 1});
  Click(ok);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !ErrorShown().isEmpty(); }));
  EXPECT_EQ(ErrorShown(), Q("name already used"));
  EXPECT_FALSE(Busy());
  EXPECT_EQ(edit->text(), Q("Taken"));
  CloseError();

  // The exchange fails: the model's own text.
  FServer->AddFault(BrioDev::TFault{BrioDev::TFaultKind::NonJson, "/app/", 0, "", 1});
  // Submits the name "Taken" left in the field by the refused attempt. The reply is not JSON this
  // time, so there is no service message to show and the general text appears instead.
  Click(ok);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !ErrorShown().isEmpty(); }));
  EXPECT_EQ(ErrorShown(), Q("Failed to create a new project"));
  EXPECT_TRUE(results.isEmpty());
  CloseError();

  // Closing reports "None", and only after the click is over.
  ClickWithoutEventLoop(Find<TLsImage>(dialog, "Img_NewClose"));
  // The report must not come from within the click itself: a caller may delete the dialog in its
  // callback, and the close image would then be destroyed while still handling the mouse event.
  EXPECT_TRUE(results.isEmpty());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results, QStringList{Q("None")});
  // Neither failed attempt may leave a half-made project behind as the current one.
  EXPECT_TRUE(BrioModel()->CurrentProject()->ID.isEmpty());
  delete dialog;
}

TEST_F(DialogsTest, PortFieldTakesDigitsOnlyAndClosingKeepsTheOldPort) {
  auto *dialog = Open<TFrame_SettingPort>();
  int closes = 0;
  dialog->SetOnCloseProc([&] { ++closes; });
  auto *edit = Find<QLineEdit>(dialog, "Edt_Port");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return edit->hasFocus(); }));
  EXPECT_EQ(edit->placeholderText(), Q("Preview"));
  EXPECT_FALSE(dialog->IsOKStatus());
  dialog->SetPort(Q("32767"));
  EXPECT_EQ(dialog->Port(), Q("32767"));

  // Letters have no effect, typed or pasted.
  edit->clear();
  // Only the digits 8, 0 and 8 survive from the six keys, giving "808". The insert below stands
  // for pasting and keeps 0, 9 and 9 as "099", so the field holds text and a leading zero stays.
  QTest::keyClicks(edit, Q("8a0b8x"));
  EXPECT_EQ(dialog->Port(), Q("808"));
  edit->clear();
  edit->insert(Q("p0rt 99"));
  EXPECT_EQ(edit->text(), Q("099"));

  // Empty: refused, the dialog stays.
  edit->clear();
  Click(Find<TLslabel>(dialog, "Lab_PortOK"));
  EXPECT_EQ(ErrorShown(), Q("Please enter a valid server port"));
  EXPECT_FALSE(dialog->IsOKStatus());
  // Close reports are delayed, so a count read straight after the click would be zero even if the
  // dialog had wrongly closed. The short wait gives such a report time to arrive.
  QTest::qWait(30);
  EXPECT_EQ(closes, 0);
  CloseError();

  // Closing after an edit: reported, not confirmed.
  QTest::keyClicks(edit, Q("9000"));
  ClickWithoutEventLoop(Find<TLsImage>(dialog, "Img_PortClose"));
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return closes == 1; }));
  // The close callback carries no argument, so IsOKStatus is what tells a caller whether to take
  // the port or drop the edit.
  EXPECT_FALSE(dialog->IsOKStatus());
  delete dialog;

  // Any number is taken as it stands, no range check.
  for (const char *port : {"0", "99999"}) {
    auto *again = Open<TFrame_SettingPort>();
    int done = 0;
    again->SetOnCloseProc([&] { ++done; });
    QTest::keyClicks(Find<QLineEdit>(again, "Edt_Port"), Q(port));
    Click(Find<TLslabel>(again, "Lab_PortOK"));
    // The status is already set before the close report arrives, so the callback can rely on it.
    EXPECT_TRUE(again->IsOKStatus());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return done == 1; }));
    EXPECT_EQ(again->Port(), Q(port));
    EXPECT_TRUE(ErrorShown().isEmpty());
    delete again;
  }
}

// The two links have separate callbacks. Each click must raise its own counter once, after the
// click has returned, and closing must not report a second view.
TEST_F(DialogsTest, UploadSuccessReportsEachLinkAfterTheClick) {
  auto *dialog = Open<TFrame_UploadSuccess>();
  EXPECT_EQ(Find<QLabel>(dialog, "Lab_UploadSucceed")->text(), Q("Upload completed."));
  int views = 0, closes = 0;
  dialog->SetOnViewProjectProc([&] { ++views; });
  dialog->SetOnCloseProc([&] { ++closes; });
  Click(Find<TLslabel>(dialog, "Lab_ViewProject"));
  EXPECT_EQ(views, 0);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return views == 1; }));
  Click(Find<TLsImage>(dialog, "Img_UploadSucceedClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return closes == 1; }));
  EXPECT_EQ(views, 1);
  delete dialog;
}

TEST_F(DialogsTest, OnlyThePortDialogLetsClicksThroughItsDimmedArea) {
  struct TCase {
    const char *Name;
    // A function rather than a finished dialog, so that the dialog is created after the button in
    // each round and lies on top of it.
    std::function<QWidget *()> Make;
    QSize Card;
    int ClicksThrough;
  };
  const TCase cases[] = {
      {"new_project", [this] { return Open<TFrame_NewProject>(); }, QSize(240, 200), 0},
      {"setting_port", [this] { return Open<TFrame_SettingPort>(); }, QSize(240, 148), 1},
      {"upload_success", [this] { return Open<TFrame_UploadSuccess>(); }, QSize(240, 132), 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A control of the view beneath, outside the card.
    auto *below = new QPushButton(Q("below"), FHost.get());
    // Covers 4 to 19 in both directions, clear of the card, whose left edge is at 20.
    below->setGeometry(4, 4, 16, 16);
    below->show();
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    QWidget *dialog = c.Make();
    EXPECT_EQ(dialog->size(), QSize(280, 380));
    // The card's object name is picked by its size, which works only while the three sizes differ.
    // A new case needs a size of its own and a branch here.
    auto *card = dialog->findChild<QWidget *>(Q(c.Card == QSize(240, 200)   ? "Rect_New"
                                                : c.Card == QSize(240, 148) ? "Rect_Port"
                                                                            : "Rect_UploadSucceed"));
    ASSERT_NE(card, nullptr);
    // The card is centred in the 280 by 380 dialog: x is (280 - 240) / 2 = 20, and y is 90, 116 or
    // 124 for heights 200, 148 and 132.
    EXPECT_EQ(card->geometry(), QRect(QPoint(20, (380 - c.Card.height()) / 2), c.Card));
    QTest::qWait(20);

    below->hide(); // not part of the picture
    // The expected grey follows from the overlay's alpha of 0x22, which is 34: white shows through
    // as 255 - 34 = 221, or 0xDD. The sampled point at y 10 lies above even the tallest card,
    // which starts at 90.
    QImage picture = FHost->grab().toImage();
    below->show();
    EXPECT_TRUE(TestSupport::SaveScreenshot(picture, Q("dialog_%1").arg(Q(c.Name))));
    // Dimmed around the card (x22000000 over white), white inside it, the
    // close image drawn at (220, 10) of the card.
    EXPECT_EQ(picture.pixelColor(100, 10), QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(picture.pixelColor(card->geometry().topLeft() + QPoint(120, 30)), QColor(Qt::white));
    // One pixel that isn't white within this 10 by 10 square is enough, so the check doesn't
    // depend on the exact look of the image.
    const QImage close = card->grab(QRect(220, 10, 10, 10)).toImage();
    bool drawn = false;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        drawn = drawn || close.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(drawn);

    // The point (10, 10) is inside the button and outside the card, so the count shows whether the
    // dimmed area kept the click or let it pass.
    QTest::mouseClick(FHost.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, c.ClicksThrough);
    delete dialog;
    delete below;
  }
}

TEST(UploadSuccessText, SaysHowManyPagesChangedInEveryLanguage) {
  TestSupport::LoadEnglishTexts();
  // Builds a change list of the given sizes with filler names. HasEarlier is set here, which
  // separates "nothing changed" from the default-constructed case, where there is nothing to
  // compare with.
  const auto changes = [](int AChanged, int AAdded, int ARemoved) {
    TPageChanges result;
    result.HasEarlier = true;
    for (int i = 0; i < AChanged; ++i)
      result.Changed << QStringLiteral("c%1").arg(i);
    for (int i = 0; i < AAdded; ++i)
      result.Added << QStringLiteral("a%1").arg(i);
    for (int i = 0; i < ARemoved; ++i)
      result.Removed << QStringLiteral("r%1").arg(i);
    return result;
  };
  // The singular depends on the changed count alone: 1, 2, 3 gives "1 page", while 0, 2, 0 gives
  // "0 pages". All three at zero has a sentence of its own.
  const struct {
    TPageChanges Changes;
    const char *English;
  } cases[] = {
      {changes(1, 0, 0), "1 page changed, 0 added, 0 removed"},
      {changes(1, 2, 3), "1 page changed, 2 added, 3 removed"},
      {changes(3, 1, 1), "3 pages changed, 1 added, 1 removed"},
      {changes(0, 2, 0), "0 pages changed, 2 added, 0 removed"},
      {changes(0, 0, 0), "No page changed."},
      {TPageChanges(), "No earlier upload here to compare."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TFrame_UploadSuccess::PageChangesText(c.Changes), QString::fromUtf8(c.English)) << c.English;
  // Every language fills in all three numbers, the one-page form included.
  for (const char *language : {"zh-CN", "zh-TW", "ja-JP"}) {
    ASSERT_TRUE(LanguageManager()->ApplyLanguage(QString::fromLatin1(language)));
    // Three different digits let each number be found separately in the translated text, and a
    // leftover percent sign would mean a placeholder was not filled.
    const QString one = TFrame_UploadSuccess::PageChangesText(changes(1, 2, 3));
    const QString many = TFrame_UploadSuccess::PageChangesText(changes(4, 5, 6));
    EXPECT_FALSE(one.contains(QLatin1Char('%'))) << language;
    EXPECT_TRUE(one.contains(QLatin1Char('1')) && one.contains(QLatin1Char('2')) && one.contains(QLatin1Char('3')))
        << language << " " << one.toStdString();
    EXPECT_TRUE(many.contains(QLatin1Char('4')) && many.contains(QLatin1Char('5')) && many.contains(QLatin1Char('6')))
        << language;
  }
  // The language manager is shared, so English is put back for tests that run later in the same
  // process and compare English texts.
  ASSERT_TRUE(LanguageManager()->ApplyLanguage(QStringLiteral("en-US")));
}
