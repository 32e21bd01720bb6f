// Whole upload runs of the worker: the sample prototype served by the preview
// simulator, the service played by the in-process stand-in.
#include "WorkerSupport.h"

#include "DevServer.h"
#include "Model.Brio.h"
#include "Platform.h"
#include "PreviewSim.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Tasks.h"
#include "TestLanguage.h"
#ifndef _WIN32
#include "TestProxy.h"
#endif
#include "UAppOptions.h"
#include "UAxureWorker.h"
#include "ULanguageManager.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace AxureTest;
using PreviewSim::TFaultKind;
namespace Demo = BrioDev::Demo;

namespace {

// What one run reported, in order.
struct TRunRecord {
  QStringList Events; // "start", "progress <stage> <percent>", "end <key>", "error <message>"
  QList<QPair<QString, int>> Progress;
  QString EndKey;
  QString Error;
  QString ProjectMD5;
  bool OnInterfaceThread = true;
  int Ends = 0;
};

class WorkerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void SetUp() override {
    FLogs = TestSupport::MakeTempDir(QStringLiteral("logs"));
    TLogger::ResetForTesting();
    TLogger::SetLogFolderForTesting(FLogs);

    BrioDev::TDevServerOptions options;
    options.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FService = std::make_unique<BrioDev::TDevServer>(options);
    FService->Start();
    BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(FService->WebAddress()));
    SignInAndChooseProject();

    FRoot = CopySample();
    FSim = std::make_unique<PreviewSim::TPreviewSim>(FRoot);
    ASSERT_GT(FSim->Start(), 0);
    QFile::remove(ArchivePath());
    // A dropped upload is sent again after short waits here.
    TAxureWorker::SetRetryWaitsForTesting({20, 20, 20});
  }

  void TearDown() override {
    TAxureWorker::SetRetryWaitsForTesting({});
    FreeBrioModel();
    FService->Stop();
    TLogger::ResetForTesting();
  }

  void SignInAndChooseProject() {
    std::atomic<int> done{0};
    QString failure;
    BrioModel()->SignIn(
        QString::fromUtf8(Demo::Email), QString::fromUtf8(Demo::Password()),
        [&](std::unique_ptr<TBrioUserInfo>) { ++done; },
        [&](const QString &AText) {
          failure = AText;
          ++done;
        });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return done > 0; }));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    AppOptions()->Project()->ProjectID = QString::fromUtf8(Demo::ProjectID);
    done = 0;
    BrioModel()->LoadProjects(
        QString::fromUtf8(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++done; },
        [&](const QString &AText) {
          failure = AText;
          ++done;
        });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return done > 0; }));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(BrioModel()->CurrentProject()->ID, QString::fromUtf8(Demo::ProjectID));
  }

  // One run the way the main view drives it: the worker is freed in its end
  // or error handler.
  // AOnProgress, when given, also sees every progress event.
  // ASource: an export folder or zip to upload instead of the preview.
  TRunRecord Run(std::function<void(const QString &, int)> AOnProgress = {}, const QString &ASource = {}) {
    TRunRecord record;
    auto *worker = new TAxureWorker;
    const auto here = [&record] { record.OnInterfaceThread = record.OnInterfaceThread && IsInterfaceThread(); };
    worker->SetOnStartEvent([&record, here] {
      here();
      record.Events << QStringLiteral("start");
    });
    worker->SetOnProgressEvent([&record, here, AOnProgress](const QString &AStage, int APercent) {
      here();
      if (AOnProgress)
        AOnProgress(AStage, APercent);
      record.Events << QStringLiteral("progress ") + AStage + QLatin1Char(' ') + QString::number(APercent);
      record.Progress.append({AStage, APercent});
    });
    worker->SetOnEndEvent([&record, here, worker](const QString &AKey) {
      here();
      record.Events << QStringLiteral("end ") + AKey;
      record.EndKey = AKey;
      record.ProjectMD5 = worker->ProjectMD5();
      ++record.Ends;
      delete worker;
    });
    worker->SetOnErrorEvent([&record, here, worker](const QString &AMessage) {
      here();
      record.Events << QStringLiteral("error ") + AMessage;
      record.Error = AMessage;
      ++record.Ends;
      delete worker;
    });
    if (ASource.isEmpty())
      worker->StartWorker(FSim->BaseURL());
    else
      worker->StartWorkerFromSource(ASource);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return record.Ends > 0; }, 30000))
        << record.Events.join(QLatin1Char('\n')).toStdString();
    return record;
  }

  // The log's lines, those of the runs ("Upload run: ...") and the others.
  QStringList LogLines(bool ARunLines) const {
    QStringList lines;
    for (const QString &line : ReadLogs(FLogs).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
      if (line.contains(QStringLiteral(" Info: Upload run: ")) == ARunLines)
        lines << line;
    return lines;
  }
  QStringList RunLines() const { return LogLines(true); }
  QStringList OtherLogLines() const { return LogLines(false); }
  QString ArchivePath() const { return Platform::TempDir() + QLatin1Char('/') + TAxureWorker::ArchiveFileName(); }
  QString File(const char *ARel) const { return FRoot + QLatin1Char('/') + QString::fromUtf8(ARel); }
  int Uploads() const { return FService->UploadCount(Demo::ProjectID); }

  QString FLogs;
  QString FRoot;
  std::unique_ptr<BrioDev::TDevServer> FService;
  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
};

} // namespace

TEST_F(WorkerTest, UploadsOnceAndAgainOnlyWhenThePageDataChange) {
  // First run: everything is new to the service.
  const TRunRecord first = Run();
  ASSERT_EQ(first.EndKey, QStringLiteral("key_upload_success")) << first.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(first.Ends, 1);
  EXPECT_TRUE(first.OnInterfaceThread);
  EXPECT_EQ(first.Events.first(), QStringLiteral("start"));
  EXPECT_EQ(first.Events.value(1), QStringLiteral("progress stage_checking 100"));
  // Stages in order, and within each the values never move back (the
  // checking stage opens with 100 before its per-page values).
  QStringList stages;
  QMap<QString, int> last;
  for (qsizetype i = 1; i < first.Progress.size(); ++i) {
    const auto &[stage, percent] = first.Progress[i];
    if (stages.isEmpty() || stages.last() != stage)
      stages << stage;
    if (last.contains(stage)) {
      EXPECT_LE(last[stage], percent) << stage.toStdString() << " at " << i;
    }
    last[stage] = percent;
  }
  EXPECT_EQ(stages, QStringList({QStringLiteral("stage_checking"), QStringLiteral("stage_resource"),
                                 QStringLiteral("stage_upload")}));
  EXPECT_EQ(last.value(QStringLiteral("stage_resource")), 100);
  EXPECT_EQ(last.value(QStringLiteral("stage_upload")), 100);

  // The archive holds exactly what the rules reach, once each, and the
  // service stored it with the client hash and serves its start page.
  QMap<QString, int> methods;
  const QMap<QString, QByteArray> entries = ReadArchive(ArchivePath(), &methods);
  EXPECT_EQ(entries.keys(), SampleEntries());
  EXPECT_EQ(WronglyPacked(methods), QStringList());
  EXPECT_EQ(Uploads(), 1);
  EXPECT_EQ(QString::fromStdString(FService->LastClientHash(Demo::ProjectID)), first.ProjectMD5);
  const QString page = QString::fromStdString(FService->WebAddress()) + QStringLiteral("/gotomyapps?appID=") +
                       QString::fromUtf8(Demo::ProjectID) + QStringLiteral("&token=") + BrioModel()->Token();
  EXPECT_EQ(TestSupport::FollowAndFetch(page), TestSupport::ReadAll(File("start.html")));
  EXPECT_TRUE(OtherLogLines().isEmpty()) << ReadLogs(FLogs).toStdString(); // nothing but the run's own line

  // Unchanged: nothing is packed or sent.
  QFile::remove(ArchivePath());
  const TRunRecord second = Run();
  EXPECT_EQ(second.EndKey, QStringLiteral("key_none_update")) << second.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(second.ProjectMD5, first.ProjectMD5);
  EXPECT_FALSE(QFileInfo::exists(ArchivePath()));
  EXPECT_EQ(Uploads(), 1);

  // Only the number in a page's time stamp changed: still nothing to do.
  QByteArray data = TestSupport::ReadAll(File("files/Contact/data.js"));
  const qsizetype at = data.indexOf("new Date(") + 9;
  data.replace(at, data.indexOf(')', at) - at, "1999999999999");
  TestSupport::WriteAll(File("files/Contact/data.js"), data);
  EXPECT_EQ(Run().EndKey, QStringLiteral("key_none_update"));
  EXPECT_FALSE(QFileInfo::exists(ArchivePath()));

  // A page-data file changed: uploaded again.
  TestSupport::WriteAll(File("files/Contact/data.js"), data.replace("\"Contact\"", "\"Contact us\""));
  const TRunRecord fourth = Run();
  EXPECT_EQ(fourth.EndKey, QStringLiteral("key_upload_success")) << fourth.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_NE(fourth.ProjectMD5, first.ProjectMD5);
  EXPECT_EQ(Uploads(), 2);
  EXPECT_EQ(ReadArchive(ArchivePath()).value(QStringLiteral("files/Contact/data.js")), data);
}

TEST_F(WorkerTest, AFolderOrZipUploadsWhatThePreviewOfItUploads) {
  const TRunRecord preview = Run();
  ASSERT_EQ(preview.EndKey, QStringLiteral("key_upload_success")) << preview.Events.join(QLatin1Char('\n')).toStdString();
  const QMap<QString, QByteArray> previewEntries = ReadArchive(ArchivePath());

  // The same files as a folder: the same fingerprint, so nothing to send.
  const TRunRecord same = Run({}, FRoot);
  EXPECT_EQ(same.EndKey, QStringLiteral("key_none_update")) << same.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(same.ProjectMD5, preview.ProjectMD5);
  EXPECT_EQ(Uploads(), 1);

  // Changed, then uploaded from the folder and, changed again, from a zip:
  // the archives hold the preview's entries with the folder's bytes.
  QByteArray data = TestSupport::ReadAll(File("files/Home/data.js"));
  TestSupport::WriteAll(File("files/Home/data.js"), data.replace("\"Home\"", "\"Start\""));
  QFile::remove(ArchivePath());
  const TRunRecord folder = Run({}, FRoot);
  ASSERT_EQ(folder.EndKey, QStringLiteral("key_upload_success")) << folder.Events.join(QLatin1Char('\n')).toStdString();
  const QMap<QString, QByteArray> folderEntries = ReadArchive(ArchivePath());
  EXPECT_EQ(folderEntries.keys(), previewEntries.keys());
  EXPECT_EQ(folderEntries.value(QStringLiteral("files/Home/data.js")), data);
  EXPECT_EQ(Uploads(), 2);
  EXPECT_EQ(QString::fromStdString(FService->LastClientHash(Demo::ProjectID)), folder.ProjectMD5);

  const QString zipped = TestSupport::MakeTempDir(QStringLiteral("zip")) + QStringLiteral("/export.zip");
  {
    int error = 0;
    zip_t *zip = zip_open(zipped.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const QString &rel : AllFiles(FRoot))
      zip_file_add(zip, (QStringLiteral("export/") + rel).toUtf8().constData(),
                   zip_source_file(zip, (FRoot + QLatin1Char('/') + rel).toUtf8().constData(), 0, -1), ZIP_FL_ENC_UTF_8);
    ASSERT_EQ(zip_close(zip), 0);
  }
  EXPECT_EQ(Run({}, zipped).EndKey, QStringLiteral("key_none_update"));
  TestSupport::WriteAll(File("files/Home/data.js"), data.replace("\"Start\"", "\"Begin\""));
  EXPECT_EQ(Run({}, zipped).EndKey, QStringLiteral("key_none_update")) << "the zip still holds the old bytes";

  // Nothing of an export in the folder: the error names what is missing,
  // and nothing is sent.
  const QString empty = TestSupport::MakeTempDir(QStringLiteral("empty"));
  const TRunRecord refused = Run({}, empty);
  EXPECT_EQ(refused.Ends, 1);
  EXPECT_TRUE(refused.Error.contains(QStringLiteral("data/document.js"))) << refused.Error.toStdString();
  EXPECT_EQ(Uploads(), 2);
}

TEST_F(WorkerTest, ServiceRefusalsEndWithTheErrorEvent) {
  const struct {
    BrioDev::TFaultKind Kind;
    const char *Path;
    int Value;
    const char *Message;
    const char *Expected;
  } cases[] = {
      // The service refuses the upload in its envelope: its message.
      {BrioDev::TFaultKind::Code, "importFromAxureHTML", 500, "the store is full", "the store is full"},
      // Codes that are not the number 0 are refusals too, read by the same
      // rules as every other reply; without a message, the language's text.
      {BrioDev::TFaultKind::Body, "importFromAxureHTML", 0, R"({"code":"401","message":"sign in again"})",
       "sign in again"},
      {BrioDev::TFaultKind::Body, "importFromAxureHTML", 0, R"({"code":0.5,"message":"half"})", "half"},
      {BrioDev::TFaultKind::Body, "importFromAxureHTML", 0, R"({"code":null})", "Failed to upload"},
      {BrioDev::TFaultKind::Body, "importFromAxureHTML", 0, R"({"message":"no code"})", "no code"},
      {BrioDev::TFaultKind::Body, "importFromAxureHTML", 0, R"({"code":"0","message":""})", "Failed to upload"},
      // The upload fails in transport: the language's text.
      {BrioDev::TFaultKind::Status, "importFromAxureHTML", 500, "", "Failed to upload"},
      // The change check fails.
      {BrioDev::TFaultKind::Status, "shouldUpdate", 500, "", "Failed to check for updates"},
  };
  for (const auto &c : cases) {
    FService->ClearFaults();
    FService->AddFault(BrioDev::TFault{c.Kind, c.Path, c.Value, c.Message, -1});
    const TRunRecord run = Run();
    EXPECT_EQ(run.Error, QString::fromUtf8(c.Expected)) << run.Events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Ends, 1);
    EXPECT_TRUE(run.EndKey.isEmpty());
  }
  EXPECT_EQ(Uploads(), 0);
}

// Every run leaves one line in the log, written before its last event: what
// went where, how big, how long, and how it ended; never the account's
// password or token.
TEST_F(WorkerTest, EachRunLeavesOneLineSayingHowItEnded) {
  const QString head = QStringLiteral("Upload run: project ") + QString::fromUtf8(Demo::ProjectID) +
                       QStringLiteral(", from ") + FSim->BaseURL() + QStringLiteral(", ");
  QStringList expected; // what each line holds after its time stamp
  const auto check = [&](const char *AOutcome, const QString &ASize) {
    const QStringList lines = RunLines();
    ASSERT_EQ(lines.size(), expected.size() + 1) << ReadLogs(FLogs).toStdString();
    const QString line = lines.back();
    EXPECT_TRUE(line.contains(QStringLiteral(" Info: ") + head + ASize)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" s: ") + QString::fromUtf8(AOutcome) + QLatin1Char('.')))
        << line.toStdString();
    expected << line;
  };

  ASSERT_EQ(Run().EndKey, QStringLiteral("key_upload_success"));
  check("uploaded", QString::number(ReadArchive(ArchivePath()).size()) + QStringLiteral(" files, ") +
                        QString::number(QFileInfo(ArchivePath()).size()) + QStringLiteral(" bytes, "));
  ASSERT_EQ(Run().EndKey, QStringLiteral("key_none_update"));
  check("not modified", QStringLiteral("0 files, 0 bytes, "));

  TestSupport::WriteAll(File("files/Contact/data.js"),
                        TestSupport::ReadAll(File("files/Contact/data.js")).replace("\"Contact\"", "\"Contact us\""));
  FService->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Code, "importFromAxureHTML", 500, "the store is full", -1});
  EXPECT_EQ(Run().Error, QStringLiteral("the store is full"));
  check("failed (the service refused the archive: the store is full)", QString());
  FService->ClearFaults();

  // Freed while the archive is on its way: the line comes when the run's
  // thread has noticed.
  FService->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Delay, "importFromAxureHTML", 60000, "", -1});
  auto *worker = new TAxureWorker;
  worker->StartWorker(FSim->BaseURL());
  const auto uploading = [&] {
    for (const auto &request : FService->Requests())
      if (request.Path.find("importFromAxureHTML") != std::string::npos)
        return NetworkServiceGroup()->Count() == 1;
    return false;
  };
  ASSERT_TRUE(TestSupport::WaitUntil(uploading, 30000));
  delete worker;
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return RunLines().size() == expected.size() + 1; }));
  check("cancelled", QString());

  const QString logs = ReadLogs(FLogs);
  EXPECT_FALSE(logs.contains(QString::fromUtf8(Demo::Password())));
  ASSERT_FALSE(BrioModel()->Token().isEmpty());
  EXPECT_FALSE(logs.contains(BrioModel()->Token()));
}

// A line that drops or a service in trouble (no reply, a 5xx one): the same
// archive goes again, up to three times, each try announced; a refusal goes
// once. Used up, the tries leave no archive behind.
TEST_F(WorkerTest, ADroppedUploadIsSentAgainAndARefusalIsNot) {
  const struct {
    const char *Name;
    BrioDev::TFault Fault;
    int Requests;        // upload requests the run made
    const char *Outcome; // the end of its log line
    bool ArchiveKept;
  } cases[] = {
      {"refused with 400", {BrioDev::TFaultKind::Status, "importFromAxureHTML", 400, "no", -1}, 1,
       "failed (the upload request failed: HTTP 400)", true},
      {"refused in the envelope", {BrioDev::TFaultKind::Code, "importFromAxureHTML", 500, "full", -1}, 1,
       "failed (the service refused the archive: full)", true},
      {"503 every time", {BrioDev::TFaultKind::Status, "importFromAxureHTML", 503, "busy", -1}, 4,
       "failed (the upload request failed: HTTP 503 after 4 tries)", false},
      {"the line drops twice", {BrioDev::TFaultKind::Drop, "importFromAxureHTML", 200, "", 2}, 3,
       "uploaded (after 3 tries)", true},
  };
  const auto uploads = [&] {
    int n = 0;
    for (const auto &request : FService->Requests())
      n += request.Path.find("importFromAxureHTML") != std::string::npos ? 1 : 0;
    return n;
  };
  for (const auto &c : cases) {
    FService->ClearFaults();
    FService->AddFault(c.Fault);
    const int before = uploads();
    const TRunRecord run = Run();
    EXPECT_EQ(uploads() - before, c.Requests) << c.Name;
    QStringList retries;
    for (const QString &event : run.Events)
      if (event.startsWith(QStringLiteral("progress stage_retry ")))
        retries << event.mid(21);
    QStringList expected;
    for (int i = 1; i < c.Requests; ++i)
      expected << QString::number(i);
    EXPECT_EQ(retries, expected) << c.Name;
    const bool uploaded = QString::fromUtf8(c.Outcome).startsWith(QStringLiteral("uploaded"));
    EXPECT_EQ(run.EndKey, uploaded ? QStringLiteral("key_upload_success") : QString()) << c.Name;
    const QString line = RunLines().value(RunLines().size() - 1);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" s: ") + QString::fromUtf8(c.Outcome) + QLatin1Char('.')))
        << c.Name << ": " << line.toStdString();
    EXPECT_EQ(QFileInfo::exists(ArchivePath()), c.ArchiveKept) << c.Name;
  }
  EXPECT_EQ(Uploads(), 1);

  // Cancelled while it waits for the next try: at once, not at the wait's end.
  TAxureWorker::SetRetryWaitsForTesting({60000});
  FService->ClearFaults();
  FService->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Status, "importFromAxureHTML", 503, "busy", -1});
  TestSupport::WriteAll(File("files/Contact/data.js"),
                        TestSupport::ReadAll(File("files/Contact/data.js")).replace("\"Contact\"", "\"Contact us\""));
  std::atomic<bool> waiting{false};
  auto *worker = new TAxureWorker;
  worker->SetOnProgressEvent([&](const QString &AStage, int) {
    if (AStage == AxureWorkerKeys::StageRetry())
      waiting = true;
  });
  const qsizetype lines = RunLines().size();
  worker->StartWorker(FSim->BaseURL());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return waiting.load(); }));
  delete worker;
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return RunLines().size() == lines + 1; }, 10000));
  EXPECT_TRUE(RunLines().back().endsWith(QStringLiteral(" s: cancelled."))) << RunLines().back().toStdString();
}

// Freeing the worker while the archive is on its way aborts the transfer
// itself (within about a second), not only what would follow it.
TEST_F(WorkerTest, FreeingTheWorkerDuringTheUploadAbortsTheTransfer) {
  // The service holds its answer back for long; the client waits in the
  // transfer meanwhile.
  FService->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Delay, "importFromAxureHTML", 60000, "", -1});
  std::atomic<int> reports{0};
  auto *worker = new TAxureWorker;
  worker->SetOnEndEvent([&](const QString &) { ++reports; });
  worker->SetOnErrorEvent([&](const QString &) { ++reports; });
  worker->StartWorker(FSim->BaseURL());
  const auto uploading = [&] {
    for (const auto &request : FService->Requests())
      if (request.Path.find("importFromAxureHTML") != std::string::npos)
        return true;
    return false;
  };
  ASSERT_TRUE(TestSupport::WaitUntil(uploading, 30000));
  ASSERT_EQ(NetworkServiceGroup()->Count(), 1); // the upload request, still running
  delete worker;
  // The request leaves the group when its transfer has ended.
  EXPECT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->Count() == 0; }));
  TestSupport::WaitUntil([] { return false; }, 50);
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(ReadLogs(FLogs).contains(QStringLiteral("Error"))) << ReadLogs(FLogs).toStdString();
}

// A preview that fails the check ends the run with a sentence of ours; the
// HTTP library's own words are kept in the log only.
TEST_F(WorkerTest, PreviewFailingWhileFingerprintingEndsWithTheErrorEvent) {
  const struct {
    const char *Path;
    PreviewSim::TFault Fault;
    bool StopFirst; // nothing answers on the port at all
  } cases[] = {
      {"/files/Details/data.js", {PreviewSim::TFaultKind::Close, 0}, false},
      {"/start.html", {PreviewSim::TFaultKind::Reset, 0}, false},
      {"/index.html", {}, true},
  };
  int logged = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    FSim->ClearFaults();
    if (c.StopFirst)
      FSim->Stop();
    else
      FSim->SetFault(QString::fromUtf8(c.Path), c.Fault);
    const TRunRecord run = Run();
    EXPECT_EQ(run.Error, QStringLiteral("Failed to connect the Axure server"))
        << run.Events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Ends, 1);
    const QString logs = ReadLogs(FLogs);
    EXPECT_EQ(logs.count(QStringLiteral(" Error: DoAxureThreadWorker ")), ++logged) << logs.toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("DoAxureThreadWorker Failed to connect the Axure server")))
        << "the log keeps the library's detail";
  }
  EXPECT_EQ(Uploads(), 0);
  for (const auto &request : FService->Requests())
    EXPECT_EQ(request.Path.find("shouldUpdate"), std::string::npos);
}

// A preview that goes away or falls silent in the middle of a run ends it
// with the error event and nothing is uploaded; without this, a partial copy
// would be stored under the full fingerprint and every later run would say
// nothing changed.
TEST_F(WorkerTest, PreviewGoneOrSilentEndsTheRunWithTheErrorEventAndUploadsNothing) {
  const struct {
    const char *Name;
    TFaultKind Kind;
    const char *Path;
    bool Checked; // the fingerprint was complete and the service was asked
  } cases[] = {
      {"silent page data", TFaultKind::Stall, "/files/Details/data.js", false},
      {"silent picture", TFaultKind::Stall, "/images/home/logo.png", true},
      {"broken connection", TFaultKind::Close, "/images/home/logo.png", true},
      {"server gone", TFaultKind::None, nullptr, true},
  };
  for (const auto &c : cases) {
    FSim->ClearFaults();
    FService->ClearRequests();
    QFile::remove(ArchivePath());
    if (c.Path)
      FSim->SetFault(QString::fromUtf8(c.Path), PreviewSim::TFault{c.Kind, 0});
    // Without a path: the preview closes (every connection dropped, new ones
    // refused) as soon as the capture starts.
    const auto close = [&](const QString &AStage, int) {
      if (!c.Path && AStage == QStringLiteral("stage_resource"))
        FSim->Stop();
    };
    const TRunRecord run = Run(close);
    EXPECT_EQ(run.Ends, 1) << c.Name;
    EXPECT_TRUE(run.EndKey.isEmpty()) << c.Name;
    EXPECT_FALSE(run.Error.isEmpty()) << c.Name << "\n" << run.Events.join(QLatin1Char('\n')).toStdString();
    bool asked = false;
    for (const auto &request : FService->Requests()) {
      asked = asked || request.Path.find("shouldUpdate") != std::string::npos;
      EXPECT_EQ(request.Path.find("importFromAxureHTML"), std::string::npos) << c.Name;
    }
    EXPECT_EQ(asked, c.Checked) << c.Name;
    // Our own sentence for the person; what the library said is in the log.
    EXPECT_EQ(run.Error, QStringLiteral("Failed to connect the Axure server")) << c.Name;
    if (c.Checked) {
      EXPECT_TRUE(ReadLogs(FLogs).contains(QStringLiteral("DoAxureThreadWorker The preview stopped answering.")))
          << c.Name;
    }
    EXPECT_FALSE(QFileInfo::exists(ArchivePath())) << c.Name;
  }
  EXPECT_EQ(Uploads(), 0);
}

TEST_F(WorkerTest, ServiceCallsTakeTheSystemProxyAndPreviewFetchesGoDirect) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes the proxy from the user's Internet settings, not from the environment";
#else
  TestSupport::TTestProxy proxy;
  ASSERT_GT(proxy.Start(), 0);
  struct TEnv {
    ~TEnv() {
      qunsetenv("http_proxy");
      qunsetenv("https_proxy");
    }
  } restore;
  qputenv("http_proxy", proxy.Address().toUtf8());
  qputenv("https_proxy", proxy.Address().toUtf8());
  // The service under a name only the proxy can reach; the preview at the
  // loopback address as always.
  QString service = QString::fromStdString(FService->WebAddress());
  service.replace(QStringLiteral("127.0.0.1"), QStringLiteral("brio-service.test"));
  BrioModel()->SetPrivateDeploymentApi(service);

  const TRunRecord run = Run();
  ASSERT_EQ(run.EndKey, AxureWorkerKeys::UploadSuccess()) << run.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Uploads(), 1);
  const QStringList through = proxy.Requests();
  const auto sent = [&](const char *APath) {
    return std::any_of(through.begin(), through.end(),
                       [&](const QString &ALine) { return ALine.contains(QString::fromUtf8(APath)); });
  };
  EXPECT_TRUE(sent("shouldUpdate")) << through.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(sent("importFromAxureHTML")) << through.join(QLatin1Char('\n')).toStdString();
  for (const QString &line : through)
    EXPECT_TRUE(line.contains(service)) << line.toStdString();
  EXPECT_TRUE(FSim->RequestCount(QStringLiteral("/start.html")) > 0);
#endif
}

// What changed since this computer's last upload of the project: nothing to
// compare with at first, then the changed page, then none; only an upload
// keeps the digests.
TEST_F(WorkerTest, EachUploadSaysWhichPagesChangedSinceTheLastOneFromHere) {
  QFile::remove(PageChanges::FileName(QString::fromUtf8(Demo::ProjectID)));
  TAxureWorker *worker = nullptr;
  TPageChanges changes;
  QString fingerprint;
  const auto run = [&] {
    QString end;
    worker = new TAxureWorker;
    worker->SetOnEndEvent([&](const QString &AKey) {
      end = AKey;
      changes = worker->PageChanges();
      fingerprint = worker->ProjectMD5();
      delete worker;
    });
    worker->SetOnErrorEvent([&](const QString &AText) {
      end = QStringLiteral("error ") + AText;
      delete worker;
    });
    worker->StartWorker(FSim->BaseURL());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !end.isEmpty(); }));
    return end;
  };

  ASSERT_EQ(run(), QStringLiteral("key_upload_success"));
  EXPECT_FALSE(changes.HasEarlier);
  ASSERT_EQ(run(), QStringLiteral("key_none_update"));
  EXPECT_TRUE(changes.HasEarlier);
  EXPECT_TRUE(changes.None());
  TestSupport::WriteAll(File("files/Contact/data.js"),
                        TestSupport::ReadAll(File("files/Contact/data.js")).replace("\"Contact\"", "\"Contact us\""));
  ASSERT_EQ(run(), QStringLiteral("key_upload_success"));
  EXPECT_EQ(changes.Changed, QStringList{QStringLiteral("Contact")});
  EXPECT_TRUE(changes.Added.isEmpty() && changes.Removed.isEmpty());
  // The upload's fingerprint is kept beside its pages.
  const QString uploaded = fingerprint;
  EXPECT_EQ(PageChanges::LastFingerprint(QString::fromUtf8(Demo::ProjectID)), uploaded);
  ASSERT_EQ(run(), QStringLiteral("key_none_update"));
  EXPECT_TRUE(changes.HasEarlier && changes.None()); // the last upload's digests were kept
  EXPECT_EQ(PageChanges::LastFingerprint(QString::fromUtf8(Demo::ProjectID)), uploaded);
  EXPECT_EQ(PageChanges::LastFingerprint(QStringLiteral("never-uploaded")), QString());
}

TEST(PageChanges, ComparesWithTheKeptDigestsPageByPage) {
  const QString project = QStringLiteral("5f1e0000000000000000beef");
  const TPageDigests kept{{QStringLiteral("Home"), QStringLiteral("a")}, {QStringLiteral("Contact"), QStringLiteral("b")},
                          {QStringLiteral("Old"), QStringLiteral("c")}};
  QFile::remove(PageChanges::FileName(project));
  EXPECT_FALSE(PageChanges::Compare(project, kept).HasEarlier);
  ASSERT_TRUE(PageChanges::Remember(project, kept));
  const TPageChanges changes =
      PageChanges::Compare(project, {{QStringLiteral("Home"), QStringLiteral("a")},
                                     {QStringLiteral("Contact"), QStringLiteral("B")},
                                     {QStringLiteral("New"), QStringLiteral("d")},
                                     {QStringLiteral("Contact"), QStringLiteral("b")}}); // listed twice: one page
  EXPECT_TRUE(changes.HasEarlier);
  EXPECT_EQ(changes.Changed, QStringList{QStringLiteral("Contact")});
  EXPECT_EQ(changes.Added, QStringList{QStringLiteral("New")});
  EXPECT_EQ(changes.Removed, QStringList{QStringLiteral("Old")});
  // A damaged file counts as no earlier upload; an identifier that is no
  // plain name never leads the file out of the folder.
  TestSupport::WriteAll(PageChanges::FileName(project), "{not json");
  EXPECT_FALSE(PageChanges::Compare(project, kept).HasEarlier);
  const QString folder = QFileInfo(PageChanges::FileName(project)).absolutePath();
  for (const char *odd : {"../../escape", "a/b", "..", ""})
    EXPECT_EQ(QFileInfo(PageChanges::FileName(QString::fromUtf8(odd))).absolutePath(), folder) << odd;
}
