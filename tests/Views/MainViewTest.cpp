// The main upload view's own behaviour: start checks, the bar arithmetic,
// the notice, the settings menu, the links.
#include "SessionSupport.h"

#include "LSControls.h"
#include "UAxureWorker.h"
#include "UBrioControls.h"
#include "UStyleBook.h"
#include "View.Main.h"

#include "PreviewSim.h"
#include "UModalDialogs.h"
#include "UViewManager.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

using namespace SessionTest;
using BrioDev::TFaultKind;

namespace {
// Google Test builds a fresh fixture for each test, so FView starts null and no view carries over.
// SetUp signs in but builds no view: the first call of View() does that, so a test can put things
// in place beforehand, as the style book test does with StyleBook::Install.
class MainViewTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    SignIn();
  }
  // Builds the view on the first call and returns the same one afterwards. It takes the host's
  // full area.
  TFrame_Main *View() {
    if (!FView) {
      FView = new TFrame_Main(Host());
      FView->setGeometry(Host()->rect());
      FView->show();
      // lower() puts the view beneath the host's other children, so that panels opened over it in
      // the host are not covered and can take the mouse.
      FView->lower();
    }
    return FView;
  }
  TFrame_Main *FView = nullptr;
};
} // namespace

// The stages share the bar as 0 to 20, 20 to 70 and 70 to 100, and fractions are cut off, not
// rounded. Checking at 99 gives 19.8, so 19; resource at 33 gives 20 + 16.5, so 36; upload at 51
// gives 70 + 15.3, so 85. The end of one stage equals the start of the next, which keeps the bar
// from jumping back.
TEST(MainViewBar, StagesMapOntoOneBar) {
  struct TCase {
    QString Stage;
    int Percent;
    int Bar;
  } cases[] = {
      {AxureWorkerKeys::StageChecking(), 100, 20}, {AxureWorkerKeys::StageChecking(), 0, 0},
      {AxureWorkerKeys::StageChecking(), 99, 19},  {AxureWorkerKeys::StageResource(), 0, 20},
      {AxureWorkerKeys::StageResource(), 33, 36},  {AxureWorkerKeys::StageResource(), 100, 70},
      {AxureWorkerKeys::StageUpload(), 0, 70},     {AxureWorkerKeys::StageUpload(), 51, 85},
      {AxureWorkerKeys::StageUpload(), 100, 100},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(TFrame_Main::BarValue(c.Stage, c.Percent), c.Bar) << c.Stage.toStdString() << " " << c.Percent;
  // A stage name outside the three is an error, not a silent 0 on the bar.
  EXPECT_THROW(TFrame_Main::BarValue(QStringLiteral("stage_other"), 10), std::exception);
}

TEST(MainViewBar, TheUploadsPaceShowsAFewTimesASecond) {
  // The expected labels are English and this test has no fixture to load them, so the texts must
  // be in place before the first step.
  TestSupport::LoadEnglishTexts();
  // (milliseconds, percent) as the worker reports them, and the label's text
  // afterwards; an empty text leaves the label as it was.
  const qint64 total = 151 * 1024 * 1024;
  // The speeds follow from the bytes behind the percentages. At 1300 ms, 12 % is 18.12 MB since
  // the start, so 14 MB/s. At 5000 ms the base is the step at 1300: 2 % or 3092 KB in 3.7 s gives
  // 836 KB/s. At 20000 ms it is the step at 5000: 1546 KB in 15 s gives 103. At 20010 ms the base
  // is still 5000: 129.86 MB in 15.01 s gives 8.7 MB/s.
  const struct {
    qint64 Ms;
    int Percent;
    const char *Text;
  } steps[] = {
      {0, 0, "Uploading..."},
      {200, 2, ""},                                      // too soon to tell a speed
      {1000, 10, "Uploading...\n15 of 151 MB, 15 MB/s"}, // 15.1 MB in one second
      {1100, 11, ""},                                    // not yet a quarter second later
      {1300, 12, "Uploading...\n18 of 151 MB, 14 MB/s"},
      {5000, 14, "Uploading...\n21 of 151 MB, 836 KB/s"},    // over the last three seconds and the step before
      {20000, 15, "Uploading...\n23 of 151 MB, 103 KB/s"},   // slower than the window: the last step
      {20010, 100, "Uploading...\n151 of 151 MB, 8.7 MB/s"}, // the last one always shows
  };
  // One object takes all the rows, and each result depends on the steps before it, so the rows
  // can't be reordered or dropped without working out the later speeds again.
  TUploadPace pace;
  pace.Start(total);
  // A null QString equals an empty one in Qt, so an empty text in the table matches either kind of
  // "no change" result.
  for (const auto &step : steps)
    EXPECT_EQ(pace.Step(step.Ms, step.Percent), Q(step.Text)) << step.Ms;

  // Without a known size: "Uploading..." once.
  pace.Start(0);
  // Start also clears what the run before left behind: the first step shows its text at once
  // although the last time seen was 20010 ms.
  EXPECT_EQ(pace.Step(0, 0), Q("Uploading..."));
  EXPECT_EQ(pace.Step(1000, 50), QString());
  // Small archives count in kilobytes.
  EXPECT_EQ(TUploadPace::Text(300 * 1024, 900 * 1024, 2.5 * 1024), Q("Uploading...\n300 of 900 KB, 2.5 KB/s"));
  // The total picks the unit for both amounts, so 0 is counted in MB here. Values below ten keep
  // one decimal, as in 5.0 and 2.5, while a plain 0 has none.
  EXPECT_EQ(TUploadPace::Text(0, 5 * 1024 * 1024, 0), Q("Uploading...\n0 of 5.0 MB, 0 KB/s"));
}

TEST_F(MainViewTest, UploadRefusesWithoutTeamOrProject) {
  View();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !BrioModel()->CurrentProject()->ID.isEmpty(); }));
  // Lay_Upload stays hidden until a preview is reported, so the state is switched by hand before
  // the start button is used.
  View()->PreviewStateChange(true);
  auto *start = Find<QPushButton>(View(), "Btn_Start");

  BrioModel()->SetCurrentProject(nullptr);
  Click(start);
  EXPECT_EQ(ErrorShown(), Q("Please select a project"));

  const TTeam team = BrioModel()->CurrentTeam();
  // The test puts no project back before this, so the team message shows that the team is checked
  // ahead of the project.
  BrioModel()->SetCurrentTeam(TTeam());
  Click(start);
  EXPECT_EQ(ErrorShown(), Q("Please select a team"));
  BrioModel()->SetCurrentTeam(team);

  // The refresh must fail with the service's own message and leave the list empty. With the team
  // restored, an empty list then asks for a project to be created, not selected.
  Fault(TFaultKind::Code, "app/all", 3, "no projects", -1);
  Click(Find(View(), "Img_Refresh"));
  ASSERT_TRUE(TestSupport::WaitUntil([] { return ErrorShown() == Q("no projects"); }));
  EXPECT_TRUE(View()->ProjectComboBox()->Items().empty());
  Click(start);
  EXPECT_EQ(ErrorShown(), Q("Please create a project"));
  EXPECT_FALSE(View()->IsUploading());
}

TEST_F(MainViewTest, PreviewStateSwitchesThePanelsAndTextsAreSet) {
  View();
  ASSERT_TRUE(Settled());
  auto *noPreview = Find(View(), "Rect_NoPreview");
  auto *upload = Find(View(), "Lay_Upload");
  EXPECT_TRUE(noPreview->isVisible());
  EXPECT_FALSE(upload->isVisible());
  View()->PreviewStateChange(true);
  EXPECT_FALSE(noPreview->isVisible());
  EXPECT_TRUE(upload->isVisible());
  EXPECT_EQ(Find<QLabel>(View(), "Lab_Hint")->text(), Q("Please open Axure and click \"Preview\"."));
  EXPECT_EQ(Find<QLabel>(View(), "Lab_Project")->text(), Q("My project"));
  EXPECT_EQ(Find<QLabel>(View(), "Lab_Version")->text(), Q("Brio 1.0.0.6"));
  EXPECT_EQ(Find<QPushButton>(View(), "Btn_Start")->text(), Q("Upload"));
  EXPECT_EQ(View()->Port(), Q("32767"));
  // The tool row: 16-point pictures, 10 apart, flush right at 16 from the edge.
  EXPECT_EQ(Find(View(), "Img_Setting")->mapTo(View(), QPoint(0, 0)), QPoint(248, 10));
  // Each step to the left is the picture's 16 plus the gap of 10: 248, 222, 196. The first comes
  // from the view's width of 280 less 16 for the margin and 16 for the picture.
  EXPECT_EQ(Find(View(), "Img_Refresh")->mapTo(View(), QPoint(0, 0)), QPoint(222, 10));
  EXPECT_EQ(Find(View(), "Img_New")->mapTo(View(), QPoint(0, 0)), QPoint(196, 10));
}

TEST_F(MainViewTest, SettingsMenuOpensBelowItsPictureAndItsEntriesAct) {
  // Must exist before the first link is clicked, since the addresses opened are read back from its
  // list, in click order.
  TOpenedUrls opened;
  View();
  ASSERT_TRUE(Settled());
  QWidget *popup = View()->SettingPopup();
  auto *setting = Find(View(), "Img_Setting");
  Click(setting);
  ASSERT_TRUE(popup->isVisible());
  auto *menu = Find(popup, "Rect_Menu");
  // The menu's right edge meets the picture's, 10 below it.
  const QPoint menuTopRight = menu->mapToGlobal(QPoint(menu->width(), 0));
  EXPECT_EQ(menuTopRight, setting->mapToGlobal(QPoint(setting->width(), setting->height() + 10)));
  const char *names[] = {"Rect_ChangeTeam", "Rect_Logout", "Rect_ChangePort", "Rect_Tutorial", "Rect_Homepage"};
  const char *texts[] = {"Switch team", "Switch account", "Settings", "Tutorials", "Brio official site"};
  // Every entry is as wide as the longest one needs, 140 at least, and 30
  // high; the menu keeps the padding's 20 on either side.
  const int width = Find(popup, names[0])->width();
  EXPECT_GE(width, 140);
  EXPECT_EQ(popup->width(), width + 40);
  for (int i = 0; i < 5; ++i) {
    auto *item = Find(popup, names[i]);
    ASSERT_NE(item, nullptr) << names[i];
    EXPECT_EQ(item->size(), QSize(width, 30));
    EXPECT_EQ(item->findChild<QLabel *>()->text(), Q(texts[i]));
  }
  auto *autoLabel = Find<QLabel>(popup, "Rect_AutoUpload_Label");
  EXPECT_EQ(autoLabel->text(), Q("Upload on every preview"));
  EXPECT_GE(autoLabel->width(), autoLabel->sizeHint().width()); // read whole
  // Hover colour.
  auto *tutorial = Find(popup, "Rect_Tutorial");
  // The pointer rests at x 20 but the colour is read at x 130, still inside an entry of the least
  // width, 140. This shows that the whole row is filled and not just the part under the pointer.
  // The repaint comes later, hence the wait.
  QTest::mouseMove(tutorial, QPoint(20, 15));
  EXPECT_TRUE(TestSupport::WaitUntil(
      [&] { return tutorial->grab().toImage().pixelColor(130, 15) == QColor::fromRgba(0xFFF2F2F2); }));

  Click(tutorial);
  EXPECT_FALSE(popup->isVisible());
  // Choosing an entry closed the menu, so it has to be opened again for the next one.
  Click(setting);
  Click(Find(popup, "Rect_Homepage"));
  EXPECT_EQ(opened.Urls, (QStringList{BrioModel()->TutorialURL(), BrioModel()->Homepage()}));

  // The project link carries the project and the user's token.
  Click(Find(View(), "Lab_Project"));
  ASSERT_EQ(opened.Urls.size(), 3);
  EXPECT_EQ(opened.Urls.last(), BrioModel()->WebSite() + Q("/gotomyapps?appID=") + BrioModel()->CurrentProject()->ID +
                                    Q("&token=") + UserManager()->CurrentUser()->Token());
}

TEST_F(MainViewTest, ChangeTeamFromTheMenuStoresItAndReloadsProjects) {
  View();
  ASSERT_TRUE(Settled());
  Click(Find(View(), "Img_Setting"));
  Click(Find(View()->SettingPopup(), "Rect_ChangeTeam"));
  QWidget *chooser = nullptr;
  // The chooser appears some time after the click. The condition stores what it finds, so chooser
  // is set as soon as the wait succeeds.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return (chooser = Find(Host(), "Frame_SelectTeam")) != nullptr; }));
  auto *list = chooser->findChild<QListWidget *>(QStringLiteral("Lst_Team"));
  auto *studio = list->itemWidget(list->item(1));
  Click(studio->findChild<QWidget *>(QStringLiteral("FBackground")));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return AppOptions()->Team()->TeamID == Q(Demo::StudioTeamID); }));
  EXPECT_TRUE(TestSupport::WaitUntil([&] {
    // While the projects are being reloaded there may be no selection, so the pointer is tested
    // before its ID is read.
    TBrioOlProject *p = View()->ProjectComboBox()->Selected();
    return p && p->ID == Q(Demo::StudioProjectID);
  }));
  EXPECT_EQ(Find(Host(), "Frame_SelectTeam"), nullptr);
  EXPECT_TRUE(Settled());
}

TEST_F(MainViewTest, PortDialogTakesAConfirmedPortAndAlwaysReportsTheChange) {
  View();
  ASSERT_TRUE(Settled());
  int changes = 0;
  View()->SetOnPortChange([&] { ++changes; });
  // A lambda that returns a value can't use ASSERT, which returns nothing. It only notes a missing
  // edit field, and each caller must assert the pointer before using it.
  const auto openDialog = [&] {
    Click(Find(View(), "Img_Setting"));
    Click(Find(View()->SettingPopup(), "Rect_ChangePort"));
    auto *edit = Find<QLineEdit>(Host(), "Edt_Port");
    EXPECT_NE(edit, nullptr);
    return edit;
  };
  // Closed without confirming: the old port stays, the change is still told.
  QLineEdit *edit = openDialog();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), Q("32767"));
  // Typed but never confirmed, so it must not show up in Port() after closing.
  QTest::keyClicks(edit, Q("1"));
  Click(Find(Host(), "Img_PortClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return changes == 1; }));
  EXPECT_EQ(View()->Port(), Q("32767"));
  EXPECT_EQ(Find(Host(), "Edt_Port"), nullptr);

  // Confirmed: the new port.
  edit = openDialog();
  ASSERT_NE(edit, nullptr);
  // Without this the digits would be added to the old port instead of replacing it.
  edit->selectAll();
  QTest::keyClicks(edit, Q("8080"));
  Click(Find(Host(), "Lab_PortOK"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return changes == 2; }));
  EXPECT_EQ(View()->Port(), Q("8080"));
}

TEST_F(MainViewTest, ANewProjectIsOfferedAndAnnounced) {
  View();
  ASSERT_TRUE(Settled());
  Click(Find(View(), "Img_New"));
  auto *name = Find<QLineEdit>(Host(), "Edt_Account");
  ASSERT_NE(name, nullptr);
  name->setFocus();
  QTest::keyClicks(name, Q("Fresh Prototype"));
  Click(Find(Host(), "Lab_NewOk"));
  auto *notice = Find(View(), "Rect_NoUpload");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return notice->isVisible(); }));
  EXPECT_EQ(Find<QLabel>(View(), "Lab_NoUploadHint")->text(), Q("New project created successfully"));
  // This is (42, 31): a width of 180 centred between the view's left edge and 264, the right edge
  // of the settings picture, and 5 below the tool row, which starts at 10 and is 16 high.
  EXPECT_EQ(notice->pos(), QPoint((248 + 16 - 180) / 2, 16 + 10 + 5));
  TBrioOlProject *selected = View()->ProjectComboBox()->Selected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->Name, Q("Fresh Prototype"));
  // The new project is not only selected in the list but also stored in the options as the chosen
  // one.
  EXPECT_EQ(AppOptions()->Project()->ProjectID, selected->ID);
  EXPECT_EQ(Find(Host(), "Lab_NewOk"), nullptr);
}

TEST_F(MainViewTest, TheBottomLinksHoverInTheirStyleColour) {
  // Comes before the first View() call, so that the labels are created with the styles already
  // installed.
  StyleBook::Install();
  View();
  ASSERT_TRUE(Settled());
  for (const char *name : {"Lab_Project", "Lab_Version"}) {
    auto *label = Find<TLslabel>(View(), name);
    EXPECT_EQ(label->CurrentColor().rgba(), 0xFFAAAAAAu) << name;
    QTest::mouseMove(label, label->rect().center());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return label->CurrentColor().rgba() == 0xFFFE4066u; })) << name;
    EXPECT_FALSE(label->IsUnderlined()) << name;
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << name;
    // Takes the pointer off the label, so the next one starts unhovered and shows its normal
    // colour first.
    QTest::mouseMove(View(), QPoint(5, 200));
  }
}

namespace {

// Name → bytes of every file under a folder.
QMap<QString, QByteArray> FilesIn(const QString &AFolder) {
  QMap<QString, QByteArray> files;
  for (const QString &rel : TestSupport::AllFilesUnder(AFolder))
    files.insert(rel, TestSupport::ReadAll(AFolder + QLatin1Char('/') + rel));
  return files;
}

// What the preview path uploads of a folder: the capture of the preview
// simulator serving it, unpacked.
QMap<QString, QByteArray> PreviewUpload(const QString &AFolder) {
  PreviewSim::TPreviewSim sim(AFolder);
  EXPECT_GT(sim.Start(), 0);
  TAxureWorker worker;
  worker.SetRootAddress(sim.BaseURL());
  worker.SetArchivePath(TestSupport::MakeTempDir(Q("preview")) + Q("/a.zip"));
  worker.CalcProjectMD5();
  return TestSupport::ZipEntries(worker.CaptureAndPack());
}

// A drag of one local path over the view, dropped: the events a desktop's
// drag and drop sends.
bool DropOn(QWidget *AView, const QString &APath) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(APath)});
  const QPoint at = AView->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AView, &enter);
  if (!enter.isAccepted())
    return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AView, &drop);
  return drop.isAccepted();
}

} // namespace

TEST_F(MainViewTest, AFolderOrZipDroppedOrChosenIsConfirmedAndUploadedAsThePreviewIs) {
  const QString real = Q(BRIO_REAL_PROTOTYPES_DIR "/axure9-writeapoem");
  // Uses the real prototype where it is present on this machine and falls back to the bundled
  // sample otherwise, so nothing below may depend on the names of particular files.
  const QString folder = QFileInfo(real + Q("/data/document.js")).isFile() ? real : Q(BRIO_SAMPLE_DIR);
  const QMap<QString, QByteArray> preview = PreviewUpload(folder);
  ASSERT_FALSE(preview.isEmpty());
  const QString zip = TestSupport::MakeTempDir(Q("zip")) + Q("/export.zip");
  ASSERT_TRUE(TestSupport::ZipFolder(folder, zip));
  View();
  ASSERT_TRUE(Settled());
  // The project's name is read next and looked for in the question, so the projects must have
  // arrived by then.
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !BrioModel()->CurrentProject()->ID.isEmpty(); }));
  const QString project = BrioModel()->CurrentProject()->Name;
  ModalDialogsForTesting::Enable();

  // Dropped zip: a confirmation naming it and the project, then the run
  // with its stages, and the success dialog.
  QString asked;
  // The answer is queued before the drop, because a modal dialog would otherwise hold up the test
  // with nobody to click it. The cast to a reference throws if another kind of dialog turns up.
  ModalDialogsForTesting::PushAnswer(QDialog::Accepted, [&](QDialog &ADialog) {
    auto &box = dynamic_cast<QMessageBox &>(ADialog);
    asked = box.text();
    QTest::mouseClick(Find<QPushButton>(&box, "Btn_ConfirmUpload"), Qt::LeftButton);
  });
  ASSERT_TRUE(DropOn(View(), zip));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(Host(), "Lab_ViewProject") != nullptr; }, 60000))
      << ErrorShown().toStdString();
  EXPECT_TRUE(asked.contains(QDir::toNativeSeparators(zip)) && asked.contains(project)) << asked.toStdString();
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  // Compares names and bytes both ways: a missing, extra or altered file fails the test.
  EXPECT_TRUE(FilesIn(QString::fromStdString(FService->SiteFolder(Demo::ProjectID))) == preview);
  EXPECT_FALSE(View()->IsUploading());

  // Chosen from the menu, the same files as a folder: nothing changed.
  ModalDialogsForTesting::PushAnswer(QDialog::Accepted, [&](QDialog &ADialog) {
    auto &dialog = dynamic_cast<QFileDialog &>(ADialog);
    EXPECT_EQ(dialog.objectName(), Q("Dlg_ChooseExportFolder"));
    dialog.setDirectory(QFileInfo(folder).absolutePath());
    dialog.selectFile(folder);
  });
  // Second in the queue: the folder chooser comes first and the confirmation follows, so the two
  // answers must be pushed in that order.
  ModalDialogsForTesting::PushAnswer(QDialog::Accepted, [&](QDialog &ADialog) {
    QTest::mouseClick(Find<QPushButton>(&ADialog, "Btn_ConfirmUpload"), Qt::LeftButton);
  });
  Click(Find(View(), "Img_Setting"));
  Click(Find(View()->SettingPopup(), "Rect_UploadFolder"));
  auto *notice = Find(View(), "Rect_NoUpload");
  // The notice instead of a second upload shows that a folder and a zip of the same files count as
  // the same content. The upload count therefore stays at 1.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return notice->isVisible(); }, 60000)) << ErrorShown().toStdString();
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !View()->IsUploading(); }));

  // A folder with no export: an error naming what is missing, no question.
  const int shown = ModalDialogsForTesting::ShownCount();
  const QString empty = TestSupport::MakeTempDir(Q("empty"));
  // The drop itself is accepted, since any folder may be dropped; what it holds is only looked at
  // afterwards and reported as an error.
  ASSERT_TRUE(DropOn(View(), empty));
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !ErrorShown().isEmpty(); }));
  EXPECT_TRUE(ErrorShown().contains(Q("data/document.js, start.html / index.html missing"))) << ErrorShown().toStdString();
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), shown);
  // Neither a file of another kind nor two paths are taken.
  EXPECT_FALSE(DropOn(View(), Q(BRIO_SAMPLE_DIR "/start.html")));

  // Declined: nothing runs.
  ModalDialogsForTesting::PushAnswer(QDialog::Rejected, [&](QDialog &ADialog) {
    QTest::mouseClick(Find<QPushButton>(&ADialog, "Btn_CancelUpload"), Qt::LeftButton);
  });
  ASSERT_TRUE(DropOn(View(), folder));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return ModalDialogsForTesting::ShownCount() == shown + 1; }));
  // A condition that is never true makes this a plain pause of 100 ms, giving a run started by
  // mistake time to show itself before the checks.
  TestSupport::WaitUntil([] { return false; }, 100);
  EXPECT_FALSE(View()->IsUploading());
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  ModalDialogsForTesting::Disable();
}
