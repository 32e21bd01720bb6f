// The team-and-project selection page, the team chooser and the presenter,
// against the stand-in service.
#include "SessionSupport.h"

#include "LSControls.h"
#include "Presenter.Common.h"
#include "Tessel.HttpUtils.h"
#include "UBrioControls.h"
#include "View.SelectTeam.h"
#include "View.SelectTeamAndProject.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace SessionTest;
using BrioDev::TFaultKind;

namespace {
// Exercises the team-and-project page, the team chooser and the presenter with real Qt input
// against an in-process service, then checks widgets, model and stored options. The fixture signs
// in first, and `Page()` builds the page on its first call. Building it starts the loading, so
// stored IDs and faults meant for the first load have to be in place before that call. Replies
// arrive through the event loop, so the tests wait on `Settled()` or a polled condition before
// reading results.
class SelectionTest : public SessionFixture {
protected:
  // The base set-up has to come first: it starts the service and points the model at it, and
  // signing in needs both. A fatal failure in here makes googletest skip the test body.
  void SetUp() override {
    SessionFixture::SetUp();
    SignIn();
  }
  TFrame_SelectTeamAndProject *Page() {
    if (!FPage) {
      FPage = new TFrame_SelectTeamAndProject(Host());
      FPage->setGeometry(Host()->rect());
      FPage->show();
      // A new child is stacked above its siblings, so the page is sent to the bottom to keep it
      // from covering overlays placed in the same host.
      FPage->lower();
    }
    return FPage;
  }
  QComboBox *Teams() { return Find<QComboBox>(Page(), "Comb_Team"); }
  // Gives an empty string while nothing is selected, so wait conditions can poll it during loading
  // without a null check.
  QString SelectedProjectID() {
    TBrioOlProject *p = Page()->ProjectComboBox()->Selected();
    return p ? p->ID : QString();
  }

  // Owned by the host through Qt parentage and destroyed with it in TearDown. A test that deletes
  // the page itself must null this, or `Page()` hands out a dangling pointer.
  TFrame_SelectTeamAndProject *FPage = nullptr;
};
} // namespace

TEST_F(SelectionTest, LoadsTeamsAndSelectsTheStoredProjectOrTheFirst) {
  struct TCase {
    const char *StoredTeam;
    const char *StoredProject;
    const char *TeamName;
    const char *Selected;
  } cases[] = {
      {"", Demo::SetMember2ID, Demo::TeamName, Demo::SetMember2ID},          // member of an app set
      {"", "no-such-project", Demo::TeamName, Demo::ProjectID},              // falls back to the first
      {Demo::StudioTeamID, "", Demo::StudioTeamName, Demo::StudioProjectID}, // the stored team
  };
  for (const TCase &c : cases) {
    // Options outlive the page, so every round overwrites both IDs before building a new one.
    AppOptions()->Team()->TeamID = Q(c.StoredTeam);
    AppOptions()->Project()->ProjectID = Q(c.StoredProject);
    delete FPage;
    FPage = nullptr;
    Page();
    // Checked without waiting: the busy overlay must already be up when `Page()` returns.
    ASSERT_TRUE(IndicatorShown());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return SelectedProjectID() == Q(c.Selected); }))
        << c.Selected << " got " << SelectedProjectID().toStdString();
    EXPECT_TRUE(Settled());
    EXPECT_EQ(Teams()->count(), 2);
    EXPECT_EQ(Teams()->currentText(), Q(c.TeamName));
    EXPECT_EQ(BrioModel()->CurrentProject()->ID, Q(c.Selected));
    EXPECT_TRUE(ErrorShown().isEmpty()) << ErrorShown().toStdString();
  }
  EXPECT_EQ(Find<QLabel>(Page(), "Lab_Title")->text(), Q("Set your teams and projects"));
  EXPECT_EQ(Find<QPushButton>(Page(), "Btn_Start")->text(), Q("Apply"));
  // With x 50 and width 180, 50 is left on the right of the 280-wide host (50 + 180 + 50), so the
  // controls sit centred.
  EXPECT_EQ(Find<QPushButton>(Page(), "Btn_Start")->geometry(), QRect(50, 185, 180, 33));
  EXPECT_EQ(Page()->ProjectComboBox()->geometry(), QRect(50, 123, 180, 32));
  EXPECT_EQ(Teams()->geometry(), QRect(50, 81, 180, 32));
}

TEST_F(SelectionTest, ChoosingATeamStoresItAtOnceAndLoadsItsProjects) {
  Page();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !SelectedProjectID().isEmpty(); }));
  // The page's own loads have all ended (on a slow machine one may still be
  // on its way), and only the new team's projects are held: a late reply
  // for the first team is not what this looks at.
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->Count() == 0; }));
  FService->ClearRequests();
  // Holding the second team's project request freezes the moment between choice and reply, which
  // the checks below inspect.
  FService->HoldRequests(std::string("app/all/") + Demo::StudioTeamID);
  Teams()->setFocus();
  // Down on a closed combo box moves to the next entry and so picks the second team without
  // opening the list.
  QTest::keyClick(Teams(), Qt::Key_Down);
  // Stored before the projects arrive.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->HeldCount() == 1; }));
  EXPECT_EQ(AppOptions()->Team()->TeamID, Q(Demo::StudioTeamID));
  EXPECT_EQ(BrioModel()->CurrentTeam().ID, Q(Demo::StudioTeamID));
  // Confirms the held reply has not been applied yet, so the stored team above cannot be a result
  // of it.
  EXPECT_NE(SelectedProjectID(), Q(Demo::StudioProjectID));
  FService->ReleaseHeld();
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return SelectedProjectID() == Q(Demo::StudioProjectID); }));
  EXPECT_FALSE(IndicatorShown());

  // A refused reload: the error is shown and the dropped projects are no
  // longer offered.
  Fault(TFaultKind::Code, "app/all", 7, "projects unavailable");
  // Goes back to the first team, whose project request meets the fault just set; by default a
  // fault is added with a count of 1.
  QTest::keyClick(Teams(), Qt::Key_Up);
  EXPECT_TRUE(TestSupport::WaitUntil([] { return ErrorShown() == Q("projects unavailable"); }));
  EXPECT_TRUE(Page()->ProjectComboBox()->Items().empty());
  EXPECT_EQ(Page()->ProjectComboBox()->Selected(), nullptr);
}

TEST_F(SelectionTest, ApplyWithoutAProjectStillEndsThePageAndSetsHasUsed) {
  Fault(TFaultKind::Body, "app/all", 0, R"({"code":0,"message":"","payload":[]})", -1);
  int closed = 0;
  Page()->SetOnCloseProc([&] { ++closed; });
  ASSERT_TRUE(Settled());
  // With no event loop running during the click, a queued close cannot run before the zero check
  // below.
  TestSupport::ClickWithoutEventLoop(Find(Page(), "Btn_Start"));
  EXPECT_TRUE(AppOptions()->Context()->HasUsed);
  EXPECT_EQ(closed, 0); // deferred, never inside the click
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return closed == 1; }));
}

TEST_F(SelectionTest, AnAccountWithoutTeamsLeavesBothSelectorsEmpty) {
  Fault(TFaultKind::Body, "team", 0, R"({"code":0,"message":"","payload":[]})", -1);
  bool succeeded = false;
  TCommonPresenter::LoadTeamProject([&] { succeeded = true; });
  Page();
  EXPECT_TRUE(Settled());
  // An empty team list ends the load and takes the overlay down, yet the success callback must not
  // run and no error appears.
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(Teams()->count(), 0);
  EXPECT_TRUE(Page()->ProjectComboBox()->Items().empty());
  EXPECT_TRUE(ErrorShown().isEmpty());
}

TEST_F(SelectionTest, VersionLinkShowsTheServicesAnswerOrOpensTheNewVersionsPage) {
  // Qt's URL handlers are process-wide, so this must exist before any click that could open a
  // browser; its destructor unregisters them.
  TOpenedUrls opened;
  Page();
  ASSERT_TRUE(Settled());
  auto *version = Find<QLabel>(Page(), "Lab_Version");
  EXPECT_EQ(version->text(), Q("Brio 1.0.0.6"));
  Click(version);
  EXPECT_TRUE(TestSupport::WaitUntil([] { return ErrorShown() == Q("You are using the latest version."); }));
  EXPECT_EQ(version->text(), Q("Brio 1.0.0.6"));

  FService->SetLatestPluginVersion("1.0.1.0");
  Click(version);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return version->text() == Q("A new version is available"); }));
  EXPECT_EQ(version->property("styleLookup").toString(), Q("hotlink"));
  EXPECT_TRUE(opened.Urls.isEmpty());
  // Once known, the link opens the page without asking again.
  const std::size_t requests = FService->RequestCount();
  Click(version);
  EXPECT_EQ(opened.Urls, QStringList{QString::fromStdString(FService->PluginPageURL())});
  EXPECT_EQ(FService->RequestCount(), requests);
}

TEST_F(SelectionTest, TeamChooserMarksTheCurrentTeamHighlightsOnHoverAndReports) {
  // Fills the model without a page. The chooser's rows are counted right after it is built, so the
  // teams must be loaded by then.
  TCommonPresenter::LoadTeamProject();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(BrioModel()->CurrentTeam().ID, Q(Demo::TeamID));
  auto *chooser = new TFrame_SelectTeam(Host());
  chooser->setGeometry(Host()->rect());
  chooser->show();
  QList<TTeam> chosen;
  int closed = 0;
  chooser->SetOnSelectTeamProc([&](const TTeam &ATeam) { chosen << ATeam; });
  chooser->SetOnCloseProc([&] { ++closed; });

  auto *list = chooser->TeamList();
  ASSERT_EQ(list->count(), 2);
  auto *current = static_cast<TTeamListItem *>(list->itemWidget(list->item(0)));
  auto *other = static_cast<TTeamListItem *>(list->itemWidget(list->item(1)));
  EXPECT_TRUE(current->IsSelected());
  EXPECT_FALSE(other->IsSelected());
  EXPECT_EQ(current->BackgroundColor(), QColor::fromRgba(0xFFF2F2F2));
  EXPECT_EQ(other->BackgroundColor(), QColor(Qt::white));
  EXPECT_EQ(list->size(), QSize(248, 260));

  QTest::mouseMove(other, other->rect().center());
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return other->BackgroundColor() == QColor::fromRgba(0xFFF2F2F2); }));
  QTest::mouseMove(Host()->windowHandle(), QPoint(5, 5));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return other->BackgroundColor() == QColor(Qt::white); }));
  // The grey also marks the current team, so that row keeps it with the pointer elsewhere.
  EXPECT_EQ(current->BackgroundColor(), QColor::fromRgba(0xFFF2F2F2));

  // A click beside the list closes without a choice; on an empty part of the
  // list it does nothing.
  Click(Find(chooser, "Rect_Mask"), QPoint(5, 5));
  // At y 250 of a 260-high list the click lands below the two rows.
  Click(list->viewport(), QPoint(100, 250));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return closed == 1; }));
  EXPECT_TRUE(chosen.isEmpty());

  Click(other->findChild<QWidget *>(QStringLiteral("FBackground")));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return chosen.size() == 1; }));
  EXPECT_EQ(chosen.front().ID, Q(Demo::StudioTeamID));
  // Still 1 from the click on the mask: at this point the choice has been reported without a
  // second close.
  EXPECT_EQ(closed, 1);
  // The callbacks hold references to this test's locals, so the chooser goes before they do, not
  // later with the host.
  delete chooser;
}
