// brio-upload, run as the process it is, against the stand-in service (in
// this process, at an ephemeral port remembered as the private deployment's
// address) and the preview simulator, in the test's sandboxed data folder.
#include "DevServer.h"
#include "PreviewSim.h"
#include "TestSupport.h"
#include "UAppOptions.h"
#include "UAxureWorker.h"
#include "UUserProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>

namespace {

struct TResult {
  int Code = -1;
  QString Out;
  QString Err;
};

QStringList AllFiles(const QString &AFolder) { return TestSupport::AllFilesUnder(AFolder); }

// Name → bytes of every file under the folder.
QMap<QString, QByteArray> Files(const QString &AFolder) {
  QMap<QString, QByteArray> files;
  for (const QString &rel : AllFiles(AFolder))
    files.insert(rel, TestSupport::ReadAll(AFolder + QLatin1Char('/') + rel));
  return files;
}

// The files the preview path captures of the folder: the archive of a
// capture of the preview simulator serving it.
QMap<QString, QByteArray> PreviewCapture(const QString &AFolder, QString *AHash) {
  PreviewSim::TPreviewSim sim(AFolder);
  EXPECT_GT(sim.Start(), 0);
  TAxureWorker worker;
  worker.SetRootAddress(sim.BaseURL());
  worker.SetArchivePath(TestSupport::MakeTempDir(QStringLiteral("preview")) + QStringLiteral("/a.zip"));
  *AHash = worker.CalcProjectMD5();
  const QString archive = worker.CaptureAndPack();
  return TestSupport::ZipEntries(archive);
}

QString SmallRealExport() {
  const QString folder = QStringLiteral(BRIO_REAL_PROTOTYPES_DIR "/axure9-writeapoem");
  return QFileInfo(folder + QStringLiteral("/data/document.js")).isFile() ? folder : QStringLiteral(BRIO_SAMPLE_DIR);
}

class UploadCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(GetAppDataDir()).removeRecursively();
    BrioDev::TDevServerOptions options;
    options.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FService = std::make_unique<BrioDev::TDevServer>(options);
    FService->Start();
    // The stand-in's address, remembered as a private deployment's.
    TAppOptions written;
    written.BrioData()->SetPrivateAddress(QString::fromStdString(FService->WebAddress()));
    written.Team()->TeamID = QString::fromUtf8(BrioDev::Demo::TeamID);
    written.Project()->ProjectID = QString::fromUtf8(BrioDev::Demo::ProjectID);
    QDir().mkpath(GetAppDataDir());
    ASSERT_TRUE(written.SaveToFile(TAppOptions::FileName()));
    // The programs speak English here, whatever the system's language (the
    // user's choice, as the language menu keeps it).
    QDir().mkpath(GetConfigDir());
    TestSupport::WriteAll(GetConfigDir() + QStringLiteral("/language.property"),
                          "langKey=en-US\r\nlangDisplay=English\r\n");
  }
  void TearDown() override { FService->Stop(); }

  static QString Program() { return QStringLiteral(BRIO_UPLOAD_PATH); }

  TResult Run(const QStringList &AArgs, const QByteArray &AInput = {}, QProcess *AStarted = nullptr) {
    QProcess process;
    process.start(Program(), AArgs);
    EXPECT_TRUE(process.waitForStarted());
    process.write(AInput);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000)) << AArgs.join(QLatin1Char(' ')).toStdString();
    (void)AStarted;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    QString err = QString::fromLocal8Bit(process.readAllStandardError());
#ifdef _WIN32
    // A console program's lines end as Windows ends them; what is left of
    // "\r" then is a bar redrawing its line.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out, err};
  }

  void SignIn() {
    const TResult r = Run({QStringLiteral("sign-in"), QStringLiteral("--email"), QString::fromUtf8(BrioDev::Demo::Email)},
                          QByteArray(BrioDev::Demo::Password()) + '\n');
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  }

  QString ProfileFile() const { return TUserProfile::FileNameIn(QString()); }
  int Uploads() const { return FService->UploadCount(BrioDev::Demo::ProjectID); }

  std::unique_ptr<BrioDev::TDevServer> FService;
};

} // namespace

TEST_F(UploadCommandTest, SignsInListsAndUploadsAFolderAZipAndThePreviewAsThePreviewPathDoes) {
  // A wrong password: the service's words, nothing remembered.
  TResult r = Run({QStringLiteral("sign-in"), QStringLiteral("--email"), QString::fromUtf8(BrioDev::Demo::Email)},
                  "wrong-password\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_FALSE(r.Err.trimmed().isEmpty());
  EXPECT_FALSE(r.Err.contains(QStringLiteral("wrong-password")));
  EXPECT_FALSE(QFileInfo::exists(ProfileFile()));

  SignIn();
  const QByteArray profile = TestSupport::ReadAll(ProfileFile());
  EXPECT_FALSE(profile.contains(BrioDev::Demo::Password())) << "the password is stored encrypted";

  r = Run({QStringLiteral("teams")});
  EXPECT_EQ(r.Code, 0);
  EXPECT_TRUE(r.Out.contains(QString::fromUtf8(BrioDev::Demo::TeamID) + QLatin1Char('\t') +
                             QString::fromUtf8(BrioDev::Demo::TeamName)))
      << r.Out.toStdString();
  r = Run({QStringLiteral("projects"), QStringLiteral("--team"), QString::fromUtf8(BrioDev::Demo::StudioTeamName),
           QStringLiteral("--json")});
  EXPECT_EQ(r.Code, 0);
  EXPECT_TRUE(r.Out.contains(QString::fromUtf8(BrioDev::Demo::StudioProjectID))) << r.Out.toStdString();

  const QString folder = SmallRealExport();
  QString previewHash;
  const QMap<QString, QByteArray> preview = PreviewCapture(folder, &previewHash);
  ASSERT_FALSE(preview.isEmpty());

  // The folder: what the preview path uploads, with the same client hash.
  r = Run({QStringLiteral("upload"), QStringLiteral("--json"), folder});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QJsonObject result = QJsonDocument::fromJson(r.Out.toUtf8()).object();
  EXPECT_EQ(result.value(QStringLiteral("projectId")).toString(), QString::fromUtf8(BrioDev::Demo::ProjectID));
  EXPECT_TRUE(result.value(QStringLiteral("uploaded")).toBool());
  EXPECT_EQ(result.value(QStringLiteral("clientHash")).toString(), previewHash);
  EXPECT_EQ(result.value(QStringLiteral("files")).toInt(), preview.size());
  EXPECT_GT(result.value(QStringLiteral("archiveBytes")).toInteger(), 0);
  EXPECT_TRUE(result.value(QStringLiteral("projectAddress")).toString().contains(QString::fromUtf8(BrioDev::Demo::ProjectID)));
  EXPECT_FALSE(r.Out.contains(QStringLiteral("token"))) << "no secret in the result";
  EXPECT_EQ(QString::fromStdString(FService->LastClientHash(BrioDev::Demo::ProjectID)), previewHash);
  EXPECT_TRUE(Files(QString::fromStdString(FService->SiteFolder(BrioDev::Demo::ProjectID))) == preview);
  EXPECT_EQ(Uploads(), 1);
  // Not on a terminal: one plain line per stage.
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Detecting...\n"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Uploading...\n"))) << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains(QLatin1Char('\r')));
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("brio_upload_*")}).isEmpty()) << "the archive is removed";

  // Unchanged, from the folder, a zip of it, and its preview: not modified.
  const QString zip = TestSupport::MakeTempDir(QStringLiteral("zip")) + QStringLiteral("/export.zip");
  ASSERT_TRUE(TestSupport::ZipFolder(folder, zip));
  PreviewSim::TPreviewSim sim(folder);
  ASSERT_GT(sim.Start(), 0);
  for (const QStringList &source : {QStringList{folder}, QStringList{zip},
                                    QStringList{QStringLiteral("--preview"), QString::number(sim.Port())}}) {
    r = Run(QStringList{QStringLiteral("upload"), QStringLiteral("--project"),
                        QString::fromUtf8(BrioDev::Demo::ProjectID)} + source);
    EXPECT_EQ(r.Code, 3) << source.join(QLatin1Char(' ')).toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Project not modified."))) << r.Err.toStdString();
  }
  EXPECT_EQ(Uploads(), 1);
}

TEST_F(UploadCommandTest, RefusalsSayWhyUploadNothingAndLeaveTheProfileAsItWas) {
  // Before any sign-in: nothing to upload with.
  TResult r = Run({QStringLiteral("upload"), QStringLiteral(BRIO_SAMPLE_DIR)});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("No account is signed in."))) << r.Err.toStdString();

  SignIn();
  const QByteArray profile = TestSupport::ReadAll(ProfileFile());
  const QByteArray options = TestSupport::ReadAll(TAppOptions::FileName());
  const QString temp = TestSupport::MakeTempDir(QStringLiteral("bad"));
  TestSupport::WriteAll(temp + QStringLiteral("/notes.txt"), "x");
  TestSupport::WriteAll(temp + QStringLiteral("/damaged.zip"), "PK\x03\x04 not really a zip");
  {
    // The sample's files and one entry that climbs out of the folder.
    int error = 0;
    zip_t *zip = zip_open((temp + QStringLiteral("/outside.zip")).toUtf8().constData(), ZIP_CREATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const QString &rel : AllFiles(QStringLiteral(BRIO_SAMPLE_DIR)))
      zip_file_add(zip, rel.toUtf8().constData(),
                   zip_source_file(zip, (QStringLiteral(BRIO_SAMPLE_DIR "/") + rel).toUtf8().constData(), 0, -1), 0);
    static const char evil[] = "x";
    zip_file_add(zip, "../evil.js", zip_source_buffer(zip, evil, 1, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
  }
  struct TCase {
    QStringList Args;
    int Code;
    const char *Says;
  };
  const std::vector<TCase> cases{
      {{QStringLiteral("upload"), temp}, 1, "data/document.js, start.html / index.html missing"},
      {{QStringLiteral("upload"), temp + QStringLiteral("/damaged.zip")}, 1, "damaged"},
      {{QStringLiteral("upload"), temp + QStringLiteral("/outside.zip")}, 1, "outside its folder: ../evil.js"},
      {{QStringLiteral("upload"), temp + QStringLiteral("/notes.txt")}, 1, "neither a folder nor a zip"},
      {{QStringLiteral("upload"), QStringLiteral("--team"), QStringLiteral("No Such Team"), QStringLiteral(BRIO_SAMPLE_DIR)},
       2, "There is no team No Such Team."},
      {{QStringLiteral("upload"), QStringLiteral("--project"), QStringLiteral("nope"), QStringLiteral(BRIO_SAMPLE_DIR)},
       2, "There is no project nope in this team."},
      {{QStringLiteral("upload"), QStringLiteral("--preview"), QStringLiteral("x")}, 2, "usage:"},
      {{QStringLiteral("upload"), QStringLiteral("a"), QStringLiteral("b")}, 2, "usage:"},
      {{QStringLiteral("sign-in")}, 2, "usage:"},
      {{QStringLiteral("teams"), QStringLiteral("--project"), QStringLiteral("x")}, 2, "usage:"},
      {{QStringLiteral("frobnicate")}, 2, "usage:"},
      {{}, 2, "usage:"},
  };
  for (const TCase &test : cases) {
    r = Run(test.Args);
    EXPECT_EQ(r.Code, test.Code) << test.Args.join(QLatin1Char(' ')).toStdString() << "\n" << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(test.Says))) << r.Err.toStdString();
  }
  EXPECT_EQ(Uploads(), 0);
  EXPECT_EQ(TestSupport::ReadAll(ProfileFile()), profile);
  EXPECT_EQ(TestSupport::ReadAll(TAppOptions::FileName()), options);
  EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/../evil.js")));

#ifndef _WIN32
  // Ctrl+C while the service holds the upload: nothing uploaded, the
  // archive removed. (Windows hands Ctrl+C to a console's whole process
  // group, not to one child: this runs where a signal reaches one process.)
  FService->AddFault(BrioDev::TFault{BrioDev::TFaultKind::Delay, "importFromAxureHTML", 60000, "", -1});
  QProcess process;
  process.start(Program(), {QStringLiteral("upload"), QStringLiteral(BRIO_SAMPLE_DIR)});
  ASSERT_TRUE(process.waitForStarted());
  const auto uploading = [&] {
    for (const auto &request : FService->Requests())
      if (request.Path.find("importFromAxureHTML") != std::string::npos)
        return true;
    return false;
  };
  ASSERT_TRUE(TestSupport::WaitUntil(uploading, 60000));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(QStringLiteral("Cancelled")));
  EXPECT_EQ(Uploads(), 0);
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("brio_upload_*")}).isEmpty());
  EXPECT_EQ(TestSupport::ReadAll(ProfileFile()), profile);
#endif
}

TEST_F(UploadCommandTest, TheDesktopProgramRunningMeanwhileKeepsBothFilesWhole) {
  SignIn();
  QProcess desktop;
  desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef _WIN32
  // Asked to close as Windows asks (WM_CLOSE to its windows), which needs
  // real windows: the Windows platform, not the tests' offscreen one.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
  desktop.setProcessEnvironment(environment);
#endif
  desktop.start(QStringLiteral(BRIO_PROGRAM_PATH), {});
  ASSERT_TRUE(desktop.waitForStarted());
  // The program is up once it holds its notify port's lock file and has
  // read both files; signing in and uploading from the console meanwhile.
  TestSupport::WaitUntil([] { return false; }, 1500);
  ASSERT_EQ(desktop.state(), QProcess::Running);
  const TResult signIn =
      Run({QStringLiteral("sign-in"), QStringLiteral("--email"), QString::fromUtf8(BrioDev::Demo::Email)},
          QByteArray(BrioDev::Demo::Password()) + '\n');
  EXPECT_EQ(signIn.Code, 0) << signIn.Err.toStdString();
  const TResult upload = Run({QStringLiteral("upload"), QStringLiteral(BRIO_SAMPLE_DIR)});
  EXPECT_EQ(upload.Code, 0) << upload.Err.toStdString();
  EXPECT_EQ(Uploads(), 1);
  desktop.terminate(); // the ordinary close: it saves its options and profile
  ASSERT_TRUE(desktop.waitForFinished(30000));

  // Both files are whole: nothing set aside as unreadable, the account and
  // the remembered choices still there for the next run.
  EXPECT_TRUE(QDir(GetAppDataDir()).entryList({QStringLiteral("*unreadable*")}).isEmpty());
  TUserProfile profile;
  ASSERT_NE(profile.LastUser(), nullptr);
  EXPECT_EQ(profile.LastUser()->Email(), QString::fromUtf8(BrioDev::Demo::Email));
  EXPECT_EQ(profile.LastUser()->Password(), QString::fromUtf8(BrioDev::Demo::Password()));
  const auto options = TAppOptions::LoadFromFile(TAppOptions::FileName());
  EXPECT_EQ(options->BrioData()->PrivateAddress(), QString::fromStdString(FService->WebAddress()));
  const TResult again = Run({QStringLiteral("upload"), QStringLiteral(BRIO_SAMPLE_DIR)});
  EXPECT_EQ(again.Code, 3) << again.Err.toStdString();
}
