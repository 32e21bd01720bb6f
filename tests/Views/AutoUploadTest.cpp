// The upload on every preview, in the real window: switched in the settings
// menu, a changed prototype uploaded by itself once Axure has finished
// writing it, one run at a time, never under a dialog, and an error shown
// once rather than tried again and again.
#include "SessionSupport.h"

#include "From_Main.h"
#include "PreviewSim.h"
#include "Tessel.Logger.h"
#include "UAxureWatch.h"
#include "UAxureWorker.h"
#include "View.Main.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace SessionTest;

namespace {
class AutoUploadTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    FLogs = TestSupport::MakeTempDir(QStringLiteral("logs"));
    TLogger::ResetForTesting();
    TLogger::SetLogFolderForTesting(FLogs);
    // A copy of the sample, so that its pages can change.
    FFolder = TestSupport::CopyFolder(QStringLiteral(BRIO_SAMPLE_DIR), QStringLiteral("prototype"));
    FSim = std::make_unique<PreviewSim::TPreviewSim>(FFolder);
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

  // Signed in with the project chosen, the window showing the preview and
  // polling it often (the watch's checks ride on the polls).
  TFrame_Main *Open() {
    SignIn();
    AppOptions()->Context()->HasUsed = true;
    AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
    PointModelAtService();
    TForm_MainSetup setup;
    setup.NotifyPort = 0;
    setup.PreviewPort = FSim->Port();
    setup.Templates = {};
    FForm = std::make_unique<TForm_Main>(setup);
    FForm->PreviewListener()->SetPollInterval(50);
    FForm->show();
    if (!QTest::qWaitForWindowExposed(FForm.get()) ||
        !TestSupport::WaitUntil([&] { return FForm->MainView() && FForm->MainView()->isVisible(); }))
      return nullptr;
    TFrame_Main *view = FForm->MainView();
    if (!TestSupport::WaitUntil([&] { return Find(view, "Lay_Upload")->isVisible() && !IndicatorShown(); }))
      return nullptr;
    return view;
  }

  void ChangePage(const char *AText) {
    const QString file = FFolder + QStringLiteral("/files/Contact/data.js");
    TestSupport::WriteAll(file, TestSupport::ReadAll(file) + "\n// " + AText + "\n");
  }
  // What the script in Axure's start page does when a preview page opens.
  void Notify() {
    EXPECT_TRUE(Get(QStringLiteral("http://127.0.0.1:%1/notify?port=%2")
                        .arg(FForm->PreviewListener()->NotifyServerPort())
                        .arg(FSim->Port())));
  }
  // A preview page opened (what the window does on a notify request), and
  // the two checks it leads to done (nothing changed, or a change found and
  // confirmed).
  void OpenedAndCheckedTwice(TFrame_Main *AView) {
    TPreviewChangeWatch *watch = AView->AutoUploadWatch();
    ASSERT_NE(watch, nullptr);
    const int before = watch->ChecksDone();
    AView->PreviewOpened();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return watch->ChecksDone() >= before + 1; }));
    AView->PreviewOpened();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return watch->ChecksDone() >= before + 2; }));
  }
  QString Fingerprint() {
    TAxureWorker worker;
    worker.SetRootAddress(FSim->BaseURL());
    return worker.CalcProjectMD5();
  }
  int UploadRequests() const {
    int count = 0;
    for (const auto &request : FService->Requests())
      count += request.Path.find("importFromAxureHTML") != std::string::npos ? 1 : 0;
    return count;
  }
  QString Logged() const {
    QString logged;
    for (const QFileInfo &file : QDir(FLogs).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
      logged += QString::fromUtf8(TestSupport::ReadAll(file.filePath()));
    return logged;
  }
  bool SuccessShown() const {
    QWidget *link = Find(FForm.get(), "Lab_ViewProject");
    return link && link->isVisible();
  }

  QString FLogs;
  QString FFolder;
  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
  std::unique_ptr<TForm_Main> FForm;
};
} // namespace

TEST_F(AutoUploadTest, SwitchedOnInTheMenuItUploadsEachSettledChangeAndSaysWhen) {
  TFrame_Main *view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsAutoUploadOn());
  EXPECT_FALSE(Find(view, "Lab_AutoUpload")->isVisible());

  Click(Find(view, "Img_Setting"));
  QWidget *entry = Find(view->SettingPopup(), "Rect_AutoUpload");
  QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(entry);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->state().checkable);
  EXPECT_FALSE(reader->state().checked);
  // Seen nothing uploaded from here, the run is held at the service.
  FService->HoldRequests("importFromAxureHTML");
  Click(entry);
  EXPECT_FALSE(view->SettingPopup()->isVisible());
  EXPECT_TRUE(view->IsAutoUploadOn());
  EXPECT_TRUE(reader->state().checked);
  EXPECT_TRUE(Find(view->SettingPopup(), "Img_AutoUploadCheck")->isVisibleTo(entry));
  EXPECT_TRUE(AppOptions()->Context()->UploadOnPreview);
  EXPECT_TRUE(TestSupport::ReadAll(TAppOptions::FileName()).contains(R"("UploadOnPreview":"True")"));
  EXPECT_TRUE(Logged().contains(Q(" Info: Upload on every preview switched on.")));
  auto *line = Find<QLabel>(view, "Lab_AutoUpload");
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), Q("Upload on every preview is on"));

  // The preview counts as changed: uploaded as if Upload had been pressed.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->HeldCount() == 1; }));
  EXPECT_TRUE(view->IsUploading());
  EXPECT_FALSE(line->isVisible()); // the run's own texts are there
  // A change while the run is under way.
  ChangePage("during the run");
  FService->ReleaseHeld();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 1; }));
  // It is uploaded after the run, in a run of its own.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 2 && !view->IsUploading(); }));
  EXPECT_EQ(QString::fromStdString(FService->LastClientHash(Demo::ProjectID)), Fingerprint());
  ASSERT_TRUE(SuccessShown());
  EXPECT_EQ(FForm->findChildren<QWidget *>(QStringLiteral("Lab_ViewProject")).size(), 1); // one dialog, the newest
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Upload on every preview is on\nUploaded at \\d\\d:\\d\\d$"))
                  .match(line->text())
                  .hasMatch())
      << line->text().toStdString();

  // Nothing changed: nothing uploaded, however often a page opens. The
  // notify request Axure's start page sends has the next poll check (the
  // window comes forward first, which under Wine can take a long while).
  Click(Find(FForm.get(), "Img_UploadSucceedClose"));
  const int before = view->AutoUploadWatch()->ChecksDone();
  Notify();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return view->AutoUploadWatch()->ChecksDone() > before; }, 120000));
  OpenedAndCheckedTwice(view);
  OpenedAndCheckedTwice(view);
  EXPECT_FALSE(view->IsUploading());
  EXPECT_EQ(UploadRequests(), 2);
  EXPECT_EQ(Logged().count(Q(" Info: Upload on every preview: the prototype changed, uploading.")), 2);

  // Switched off: a change stays where it is, and the window pauses its
  // polls again while another window is active.
  Click(Find(view, "Img_Setting"));
  Click(entry);
  EXPECT_FALSE(view->IsAutoUploadOn());
  EXPECT_FALSE(reader->state().checked);
  EXPECT_FALSE(line->isVisible());
  EXPECT_FALSE(AppOptions()->Context()->UploadOnPreview);
  EXPECT_TRUE(Logged().contains(Q(" Info: Upload on every preview switched off.")));
  ChangePage("after switching off");
  QTest::qWait(300); // a dozen polls
  EXPECT_FALSE(view->IsUploading());
  EXPECT_EQ(UploadRequests(), 2);
}

TEST_F(AutoUploadTest, AChangeWaitsForAnOpenDialogAndAFailedUploadIsShownOnceNotTriedAgain) {
  AppOptions()->Context()->UploadOnPreview = true;
  TFrame_Main *view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsAutoUploadOn());
  EXPECT_TRUE(Logged().contains(Q(" Info: Upload on every preview is on.")));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return SuccessShown() && !view->IsUploading(); }));
  EXPECT_EQ(FService->UploadCount(Demo::ProjectID), 1);
  Click(Find(FForm.get(), "Img_UploadSucceedClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !SuccessShown(); }));

  // While a dialog is open a change waits; it goes once the dialog closes.
  Click(Find(view, "Img_New"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(FForm.get(), "Img_NewClose") != nullptr; }));
  ChangePage("one");
  OpenedAndCheckedTwice(view);
  QTest::qWait(300); // a dozen polls
  EXPECT_FALSE(view->IsUploading());
  EXPECT_EQ(UploadRequests(), 1);
  Click(Find(FForm.get(), "Img_NewClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 2 && !view->IsUploading(); }));
  Click(Find(FForm.get(), "Img_UploadSucceedClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !SuccessShown(); }));

  // Refused by the service: the error is shown, and the same prototype is
  // not tried again, error box or not; the next change is.
  Fault(BrioDev::TFaultKind::Code, "importFromAxureHTML", 5, "The project is archived.", 1);
  ChangePage("two");
  OpenedAndCheckedTwice(view);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !ErrorShown().isEmpty() && !view->IsUploading(); }));
  const QString refused = ErrorShown();
  EXPECT_EQ(UploadRequests(), 3);
  OpenedAndCheckedTwice(view);
  Click(Find(ViewManager()->ErrorView(), "Img_ErrorClose"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return ErrorShown().isEmpty(); }));
  OpenedAndCheckedTwice(view);
  EXPECT_FALSE(view->IsUploading());
  EXPECT_EQ(UploadRequests(), 3);
  ChangePage("three");
  view->PreviewOpened();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 3 && !view->IsUploading(); }));
  EXPECT_EQ(UploadRequests(), 4);
  EXPECT_TRUE(Logged().contains(Q("failed (") )) << refused.toStdString();
  Click(Find(FForm.get(), "Img_UploadSucceedClose"));

  // The window keeps watching while another one is active (the person is
  // in Axure).
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !FForm->isActiveWindow(); }));
  EXPECT_TRUE(FForm->PreviewListener()->Enable());

  // Switching off during a run lets it finish; nothing starts after it.
  FService->HoldRequests("importFromAxureHTML");
  ChangePage("four");
  view->PreviewOpened();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->HeldCount() == 1; }));
  view->SetAutoUpload(false);
  ChangePage("five");
  FService->ReleaseHeld();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FService->UploadCount(Demo::ProjectID) == 4 && !view->IsUploading(); }));
  EXPECT_FALSE(Find(view, "Lab_AutoUpload")->isVisible());
  QTest::qWait(300);
  EXPECT_EQ(UploadRequests(), 5);
}
