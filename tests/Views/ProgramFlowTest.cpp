// The whole program in-process: the real main window against the stand-in
// service and the preview simulator serving the sample prototype, driven by
// real mouse and key events.
#include "SessionSupport.h"

#include "From_Main.h"
#include "Platform.h"
#include "Tessel.Logger.h"
#include "UAxureWorker.h"
#include "PreviewSim.h"
#include "UBrioControls.h"
#include "UModalDialogs.h"
#include "UProgressBar.h"
#include "View.Main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDate>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

using namespace SessionTest;

namespace {
// A preview-simulator delay that outlasts any test: the reply is held until
// the client drops the connection or the simulator stops.
constexpr int HeldMs = 600000;

class ProgramFlowTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    FSim = std::make_unique<PreviewSim::TPreviewSim>(QStringLiteral(BRIO_SAMPLE_DIR));
    ASSERT_GT(FSim->Start(), 0);
  }
  void TearDown() override {
    CloseWindow();
    FSim.reset();
    SessionFixture::TearDown();
  }

  // A new window, as at a program start (the service address is compiled
  // in for the product; here it points at the stand-in).
  void OpenWindow() {
    PointModelAtService();
    TForm_MainSetup setup;
    setup.NotifyPort = 0;
    setup.PreviewPort = FSim->Port();
    setup.Templates = {};
    FForm = std::make_unique<TForm_Main>(setup);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  }
  void CloseWindow() {
    if (FForm) {
      FForm->close();
      FForm.reset();
    }
  }

  // Signed in with the project chosen before, as at a later start: the
  // window's main view once it shows the preview and nothing is busy, or
  // nothing.
  TFrame_Main *OpenReadyToUpload() {
    SignIn();
    AppOptions()->Context()->HasUsed = true;
    AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
    OpenWindow();
    TFrame_Main *view = WaitForMainView();
    if (!view ||
        !TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible() && !IndicatorShown(); }, 10000))
      return nullptr;
    return view;
  }

  QWidget *Named(const char *AName) const { return Find(FForm.get(), AName); }
  bool Visible(const char *AName) const {
    QWidget *w = Named(AName);
    return w && w->isVisible();
  }

  void SignInWithKeys() {
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Edt_Account") && !IndicatorShown(); }));
    auto *account = Find<QLineEdit>(FForm.get(), "Edt_Account");
    auto *password = Find<QLineEdit>(FForm.get(), "Edt_Password");
    EXPECT_TRUE(account->text().isEmpty());
    QTest::mouseClick(account, Qt::LeftButton);
    QTest::keyClicks(account, Q(Demo::Email));
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, Q(Demo::Password()));
    QTest::keyClick(password, Qt::Key_Return);
  }

  TFrame_Main *WaitForMainView() {
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return FForm->MainView() && FForm->MainView()->isVisible(); }));
    return FForm->MainView();
  }

  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
  std::unique_ptr<TForm_Main> FForm;
};

} // namespace

TEST_F(ProgramFlowTest, SignInChooseUploadSwitchAccountAndRestart) {
  QFile::remove(PageChanges::FileName(Q(Demo::ProjectID))); // this computer's first upload of it
  TOpenedUrls opened;
  OpenWindow();
  SignInWithKeys();

  // The selection page: the demo team, then the first project by mouse.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Comb_Team") && !IndicatorShown(); }));
  auto *combo = Find<TProjectComboBox>(FForm.get(), "FMyComboBox");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !combo->ListItems().empty(); }));
  QTest::mouseClick(combo, Qt::LeftButton);
  ASSERT_TRUE(combo->IsDropped());
  TProjectComboBoxItem *row = combo->ListItems().front();
  QTest::mouseClick(row->Title(), Qt::LeftButton, {}, QPoint(60, row->Title()->height() / 2));
  ASSERT_NE(combo->Selected(), nullptr);
  EXPECT_EQ(combo->Selected()->ID, Q(Demo::ProjectID));
  EXPECT_EQ(AppOptions()->Project()->ProjectID, Q(Demo::ProjectID));
  Click(Find(FForm.get(), "Btn_Start"));

  // The main view, which finds the preview.
  TFrame_Main *view = WaitForMainView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AppOptions()->Context()->HasUsed);
  ASSERT_TRUE(
      TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible() && !IndicatorShown(); }, 10000));

  // Upload: the bar climbs through the three stages and returns to 0.
  auto *bar = Find<TBrioProgressBar>(view, "Pgb_Upload");
  QList<int> values;
  bool blocked = true;
  QObject::connect(bar, &TBrioProgressBar::ShownChanged, bar, [&](int AValue) {
    values << AValue;
    if (AValue > 0)
      blocked = blocked && Find(view, "Lay_Upload_Front")->isVisible() && !FForm->PreviewListener()->Enable();
  });
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Lab_ViewProject"); }, 30000)) << ErrorShown().toStdString();
  EXPECT_TRUE(blocked);
  ASSERT_GE(values.size(), 4);
  EXPECT_EQ(values.front(), 20);
  EXPECT_EQ(values.back(), 0);
  bool inFiles = false, inUpload = false;
  for (int i = 1; i + 1 < values.size(); ++i) {
    EXPECT_GE(values[i], values[i - 1]);
    inFiles = inFiles || (values[i] > 20 && values[i] < 70);
    inUpload = inUpload || values[i] >= 70;
  }
  EXPECT_TRUE(inFiles);
  EXPECT_TRUE(inUpload);
  EXPECT_FALSE(Find(view, "Lay_Upload_Front")->isVisible());
  EXPECT_TRUE(FForm->PreviewListener()->Enable());
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  EXPECT_EQ(Find<QLabel>(FForm.get(), "Lab_PageChanges")->text(), Q("No earlier upload here to compare."));

  // "View the project" opens the project's page, which serves the upload.
  Click(Named("Lab_ViewProject"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return opened.Urls.size() == 1; }));
  EXPECT_FALSE(Visible("Lab_ViewProject"));
  const QString page = opened.Urls.front();
  EXPECT_TRUE(page.contains(Q("/gotomyapps?appID=") + Q(Demo::ProjectID) + Q("&token=")));
  const QByteArray served = TestSupport::FollowAndFetch(page);
  const QByteArray start = TestSupport::ReadAll(QStringLiteral(BRIO_SAMPLE_DIR) + QStringLiteral("/start.html"));
  EXPECT_TRUE(!start.isEmpty() && served.contains(start.left(200))) << served.left(300).toStdString();

  // A second upload finds nothing changed: the notice below the tool row.
  Click(Find(view, "Btn_Start"));
  auto *notice = Find(view, "Rect_NoUpload");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return notice->isVisible(); }, 20000)) << ErrorShown().toStdString();
  EXPECT_EQ(Find<QLabel>(view, "Lab_NoUploadHint")->text(), Q("Project not modified. No need to upload."));
  EXPECT_EQ(notice->pos(), QPoint((248 + 16 - 180) / 2, 16 + 10 + 5));
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !notice->isVisible(); }));

  // Switch account: a fresh login view; sign in again goes to the main view.
  Click(Find(view, "Img_Setting"));
  Click(Find(view->SettingPopup(), "Rect_Logout"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FForm->MainView() == nullptr; }));
  EXPECT_FALSE(FForm->PreviewListener()->Enable());
  SignInWithKeys();
  view = WaitForMainView();
  ASSERT_NE(view, nullptr);
  // A fresh view that knows the last preview state at once.
  EXPECT_TRUE(Find(view, "Lay_Upload")->isVisible());
  EXPECT_EQ(Find<QProgressBar>(view, "Pgb_Upload")->value(), 0);
  EXPECT_TRUE(FForm->PreviewListener()->Enable());

  // A restart signs the remembered account in and goes straight on.
  CloseWindow();
  OpenWindow();
  view = WaitForMainView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(Visible("Edt_Account"));
  EXPECT_TRUE(
      TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible() && !IndicatorShown(); }, 10000));

  // The session's log tells each run and holds no secret of the account.
  const QString log = TestSupport::LogLines(TLogger::LogFolder(), QDate::currentDate()).join(QLatin1Char('\n'));
  EXPECT_TRUE(log.contains(QStringLiteral(" s: uploaded."))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" s: not modified."))) << log.toStdString();
  EXPECT_FALSE(log.contains(Q(Demo::Password())));
  ASSERT_FALSE(BrioModel()->Token().isEmpty());
  EXPECT_FALSE(log.contains(BrioModel()->Token()));
}

// Where the views' parts land in the window: the card at 12, its title band
// 10 + 16, the content area's padding of 10, so a view's top is at 48 and
// it is 344 high; then what each view's form says.
TEST_F(ProgramFlowTest, EachViewsPartsLandWhereItsFormPutsThem) {
  SignIn();
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  OpenWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Comb_Team") && !IndicatorShown(); }));
  const auto at = [&](QWidget *AIn, const char *AName) {
    QWidget *w = Find(AIn, AName);
    return w ? w->mapTo(FForm.get(), QPoint(0, 0)) : QPoint(-1, -1);
  };
  QWidget *select = Named("Frame_SelectTeamAndProject");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(at(FForm.get(), "Frame_SelectTeamAndProject"), QPoint(12, 48));
  EXPECT_EQ(select->size(), QSize(280, 344));
  EXPECT_EQ(at(select, "Comb_Team"), QPoint(12 + 50, 48 + 81));
  EXPECT_EQ(at(select, "FMyComboBox"), QPoint(12 + 50, 48 + 123));
  EXPECT_EQ(at(select, "Btn_Start"), QPoint(12 + 50, 48 + 185));
  auto *combo = Find<TProjectComboBox>(select, "FMyComboBox");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return combo->Selected() != nullptr; }));
  Click(Find(select, "Btn_Start"));

  TFrame_Main *view = WaitForMainView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(
      TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible() && !IndicatorShown(); }, 10000));
  EXPECT_EQ(view->mapTo(FForm.get(), QPoint(0, 0)), QPoint(12, 48));
  // The tool row 10 below the view's top, below the drag band (y < 50).
  EXPECT_EQ(at(view, "Img_Setting"), QPoint(12 + 248, 48 + 10));
  EXPECT_EQ(at(view, "Img_Refresh"), QPoint(12 + 222, 48 + 10));
  EXPECT_EQ(at(view, "Img_New"), QPoint(12 + 196, 48 + 10));
  // The 200-point centre, centred in the view's 344: 72 down.
  EXPECT_EQ(at(view, "Lay_Center"), QPoint(12, 48 + 72));
  EXPECT_EQ(at(view, "FMyComboBox"), QPoint(12 + 50, 48 + 72));
  EXPECT_EQ(at(view, "Btn_Start"), QPoint(12 + 50, 48 + 72 + 62));
  view->PreviewStateChange(false);
  EXPECT_EQ(at(view, "Img_Preview"), QPoint(12 + 16, 48 + 72 + 20));
  // The bottom row 20 above the card's bottom.
  EXPECT_EQ(at(view, "Lay_Bottom"), QPoint(12 + 15, 392 - 20 - 20));
}

TEST_F(ProgramFlowTest, APreviewThatDisappearsMidRunEndsInTheErrorBox) {
  TFrame_Main *view = OpenReadyToUpload();
  ASSERT_NE(view, nullptr);

  // The preview goes away while the prototype is being fingerprinted: a
  // page's data is held (until its connection closes) so that the run is
  // still there when it goes.
  FSim->SetDelay(QStringLiteral("/files/Home/data.js"), HeldMs);
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(
      TestSupport::WaitUntil([&] { return FSim->RequestCount(QStringLiteral("/files/Home/data.js")) > 0; }, 10000));
  // Stopped outright: open connections close too, not only new ones.
  const int port = FSim->Port();
  FSim->Stop();
  ASSERT_TRUE(TestSupport::WaitUntil([] { return !ErrorShown().isEmpty(); }, 20000));
  // Our own sentence, not the HTTP library's words.
  EXPECT_EQ(ErrorShown(), Q("Failed to connect the Axure server"));
  EXPECT_FALSE(view->IsUploading());
  EXPECT_FALSE(Find(view, "Lay_Upload_Front")->isVisible());
  EXPECT_TRUE(Find(view, "Btn_Start")->isVisible());
  EXPECT_EQ(Find<QProgressBar>(view, "Pgb_Upload")->value(), 0);
  EXPECT_TRUE(FForm->PreviewListener()->Enable());
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 0);
  // Polling has resumed: the view follows the preview again.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Find(view, "Lay_Upload")->isVisible(); }, 10000));
  ASSERT_EQ(FSim->Start(port), port);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible(); }, 10000));
}

TEST_F(ProgramFlowTest, ClosingDuringAnUploadCancelsItAndStillSavesTheOptions) {
  TFrame_Main *view = OpenReadyToUpload();
  ASSERT_NE(view, nullptr);
  // Held, so that the run cannot have got as far as the upload.
  FSim->SetDelay(QStringLiteral("/index.html"), HeldMs);
  Click(Find(view, "Btn_Start"));
  ASSERT_TRUE(TestSupport::WaitUntil(
      [&] { return view->IsUploading() && FSim->RequestCount(QStringLiteral("/index.html")) > 0; }, 10000));
  QFile::remove(TAppOptions::FileName());
  CloseWindow();
  EXPECT_TRUE(QFile::exists(TAppOptions::FileName()));
  // Nothing of the cancelled run reaches anything afterwards.
  QTest::qWait(600);
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 0);
}

// A dropped upload says so on the bar while it waits to send the archive
// again, and Cancel stops the wait at once.
TEST_F(ProgramFlowTest, ADroppedUploadSaysItRetriesAndCancelStopsTheWait) {
  TAxureWorker::SetRetryWaitsForTesting({60000});
  const struct TRestore {
    ~TRestore() { TAxureWorker::SetRetryWaitsForTesting({}); }
  } restore;
  TFrame_Main *view = OpenReadyToUpload();
  ASSERT_NE(view, nullptr);
  Fault(BrioDev::TFaultKind::Status, "importFromAxureHTML", 503, "busy", -1);
  Click(Find(view, "Btn_Start"));
  auto *hint = Find<QLabel>(view, "Lab_UploadHint");
  ASSERT_TRUE(TestSupport::WaitUntil(
      [&] {
        return hint->text().startsWith(Q("Connection lost,")) && hint->text().endsWith(Q("retrying (1 of 3)\u2026"));
      },
      20000))
      << hint->text().toStdString();
  EXPECT_TRUE(view->IsUploading());
  EXPECT_GE(Find<QProgressBar>(view, "Pgb_Upload")->value(), 70);
  Click(Find(view, "Lab_Cancel"));
  EXPECT_FALSE(view->IsUploading());
  EXPECT_TRUE(Find(view, "Btn_Start")->isVisible());
  EXPECT_TRUE(ErrorShown().isEmpty());
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 0);
}

TEST_F(ProgramFlowTest, CancelStopsARunAtOnceByClickOrKey) {
  const QString logs = TestSupport::MakeTempDir(QStringLiteral("logs"));
  TLogger::ResetForTesting();
  TLogger::SetLogFolderForTesting(logs);
  const QString archive = Platform::TempDir() + QLatin1Char('/') + TAxureWorker::ArchiveFileName();
  QFile::remove(archive);
  TFrame_Main *view = OpenReadyToUpload();
  ASSERT_NE(view, nullptr);
  auto *cancel = Find<QLabel>(view, "Lab_Cancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isVisible());

  // Once with the mouse while the files are fetched, once with the keyboard
  // while the prototype is fingerprinted.
  const struct {
    const char *SlowPath;
    bool ByKey;
  } runs[] = {{"/index.html", false}, {"/files/Home/data.js", true}};
  for (const auto &run : runs) {
    FSim->SetDelay(Q(run.SlowPath), HeldMs);
    const int before = FSim->RequestCount(Q(run.SlowPath));
    Click(Find(view, "Btn_Start"));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return view->IsUploading() && FSim->RequestCount(Q(run.SlowPath)) > before; }, 10000));
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), Q("Cancel"));
    // Under the progress text, centred on the bar.
    const QRect bar(Find(view, "Pgb_Upload")->mapTo(view, QPoint(0, 0)), Find(view, "Pgb_Upload")->size());
    const QRect link(cancel->mapTo(view, QPoint(0, 0)), cancel->size());
    EXPECT_GT(link.top(), Find(view, "Lab_UploadHint")->mapTo(view, QPoint(0, 0)).y());
    EXPECT_LE(std::abs(link.center().x() - bar.center().x()), 1);
    if (run.ByKey) {
      EXPECT_EQ(FForm->focusWidget(), cancel); // the keys go to it
      QTest::keyClick(cancel, Qt::Key_Escape);
    } else {
      Click(cancel);
    }
    // At once: the upload panel is back and polling resumes.
    EXPECT_FALSE(view->IsUploading());
    EXPECT_TRUE(Find(view, "Btn_Start")->isVisible());
    EXPECT_FALSE(Find(view, "Rect_Upload")->isVisible());
    EXPECT_FALSE(Find(view, "Lay_Upload_Front")->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(Find<QProgressBar>(view, "Pgb_Upload")->value(), 0);
    EXPECT_TRUE(FForm->PreviewListener()->Enable());
    FSim->SetDelay(Q(run.SlowPath), 0);
  }
  // The runs' threads have let go of the preview; nothing was reported,
  // uploaded or left as an archive.
  const auto requests = [&] { return FSim->RequestedPaths().size(); };
  QTest::qWait(1500);
  const auto settled = requests();
  QTest::qWait(600);
  EXPECT_EQ(requests(), settled);
  EXPECT_TRUE(ErrorShown().isEmpty());
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 0);
  EXPECT_FALSE(QFile::exists(archive));
  QString logged;
  for (const QFileInfo &file : QDir(logs).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
    logged += QString::fromUtf8(TestSupport::ReadAll(file.filePath()));
  EXPECT_EQ(logged.count(QStringLiteral(" Info: upload cancelled.")), 2) << logged.toStdString();

  // The next run goes through as usual.
  Click(Find(view, "Btn_Start"));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 1; }, 20000));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !view->IsUploading(); }, 10000));
}

TEST_F(ProgramFlowTest, AFailingStartUpSignInHidesTheIndicatorAndShowsLogin) {
  SignIn();
  AppOptions()->Context()->HasUsed = true;
  FService->AddFault({BrioDev::TFaultKind::Code, "signin", 4, "account locked", -1});
  OpenWindow();
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return Visible("Edt_Account") && !IndicatorShown(); }));
  EXPECT_EQ(FForm->MainView(), nullptr);
  EXPECT_TRUE(ErrorShown().isEmpty());
}

TEST_F(ProgramFlowTest, ADragIsStoredAtCloseAndTheNextStartIsCentredAgain) {
  OpenWindow();
  QWindow *window = FForm->windowHandle();
  const QPoint start = FForm->pos();
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 20));
  QTest::mouseMove(window, QPoint(130, 45));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FForm->pos() == start + QPoint(30, 25); }));
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(130, 45));
  const QPoint dragged = FForm->pos();
  ASSERT_NE(dragged, start);
  CloseWindow();
  const QJsonObject context =
      QJsonDocument::fromJson(TestSupport::ReadAll(TAppOptions::FileName())).object().value(Q("Context")).toObject();
  EXPECT_EQ(context.value(Q("WindowX")).toInt(), dragged.x());
  EXPECT_EQ(context.value(Q("WindowY")).toInt(), dragged.y());
  OpenWindow();
  EXPECT_EQ(FForm->geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

TEST_F(ProgramFlowTest, AnEscapedErrorLaysTheReportPageOverTheViewUntilItIsSent) {
  ModalDialogsForTesting::Enable();
  OpenWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Visible("Edt_Account") && !IndicatorShown(); }));
  Find<QLineEdit>(FForm.get(), "Edt_Account")->setText(Q("kept@example.com"));
  FForm->OnApplicationError(Q("Access violation at address 0"));
  auto *memo = Find<QPlainTextEdit>(FForm.get(), "Memo_Info");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isVisible());
  EXPECT_EQ(memo->toPlainText(), Q("Access violation at address 0"));
  EXPECT_EQ(memo->window(), FForm.get());
  // The page covers the whole content area, its padding included.
  EXPECT_EQ(memo->mapTo(FForm.get(), QPoint(0, 0)), QPoint(12 + 10, 12 + 26 + 136));
  Click(Named("Btn_Submit"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Named("Memo_Info") == nullptr; }));
  EXPECT_EQ(FService->FeedbackReports().size(), 1u);
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), 1);
  ModalDialogsForTesting::Disable();
  // The view below kept its state.
  EXPECT_TRUE(Visible("Edt_Account"));
  EXPECT_EQ(Find<QLineEdit>(FForm.get(), "Edt_Account")->text(), Q("kept@example.com"));
}
