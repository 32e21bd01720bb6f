// capture-bench [--stage capture|check|upload] (--url http://127.0.0.1:PORT | --root DIR)
//               [--list FILE] [--archive FILE] [--runs N]
//
// Runs one stage of the upload worker the way a real run does (on a
// background thread, events handed to the interface thread) and prints one
// line of figures.
//
// capture (default): the capture-and-pack stage, once.
//   files=N bytes=N archive=N stored=N wall_s=S files_per_s=R mb_per_s=R peak_rss_mb=R progress_events=N
//   --list writes the captured addresses, one a line, for the baseline.
//   --verify DIR compares the archive with the folder DIR (the prototype
//   served): every file of DIR must be an entry with the same bytes, and no
//   entry may be anything else (an error page stored as a file); prints
//   verify: missing=N altered=N, with the names, and fails otherwise.
// check: the fingerprint (2n+3 fetches), once.
//   fetches=N wall_s=S
//   --list writes the fetched addresses in order, for the baseline.
// upload: --archive FILE is uploaded to the stand-in service (in this
//   process) by the worker and by "curl -F" to the same address, alternately,
//   --runs times each; the best of each counts.
//   bytes=N worker_s=S curl_s=S worker_mb_per_s=R curl_mb_per_s=R ratio=R
//
// With --root the preview simulator runs in this process on a free port;
// with --url an already running one is used (so its memory is not counted).
#include "BrioConfig.h"
#include "DevServer.h"
#include "Model.Brio.h"
#include "PreviewSim.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HandOver.h"
#include "UAxureWorker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Runs AStep on a thread of its own while the event loop runs here, so the
// worker's events reach the interface thread as in the program. Returns the
// error text, empty on success.
QString RunInBackground(QCoreApplication &AApp, const std::function<void()> &AStep) {
  QString error;
  std::thread run([&] {
    try {
      AStep();
    } catch (const std::exception &e) {
      error = ExceptionMessage(e);
    }
    PostToThreadOf(&AApp, [] { QCoreApplication::quit(); });
  });
  AApp.exec();
  run.join();
  return error;
}

double Seconds(const QElapsedTimer &ATimer) { return static_cast<double>(ATimer.nsecsElapsed()) / 1e9; }

// Every file under a folder, relative and "/"-separated.
QStringList FilesUnder(const QString &AFolder) {
  QStringList files;
  QDirIterator it(AFolder, QDir::Files, QDirIterator::Subdirectories);
  const QDir base(AFolder);
  while (it.hasNext())
    files << base.relativeFilePath(it.next());
  files.sort();
  return files;
}

int Capture(QCoreApplication &AApp, TAxureWorker &AWorker, const QString &ARoot, const QString &AListFile,
            const QString &AVerifyDir) {
  int progressEvents = 0;
  AWorker.SetOnProgressEvent([&](const QString &, int) { ++progressEvents; });
  QString archive;
  double seconds = 0;
  const QString error = RunInBackground(AApp, [&] {
    QElapsedTimer timer;
    timer.start();
    archive = AWorker.CaptureAndPack();
    seconds = Seconds(timer);
  });
  const double peak = PeakResidentMegabytes();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "capture-bench: %s\n", qPrintable(error));
    return 1;
  }

  // Count what went into the archive.
  int zipError = 0;
  zip_t *zip = zip_open(archive.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
  if (!zip) {
    std::fprintf(stderr, "capture-bench: cannot read %s\n", qPrintable(archive));
    return 1;
  }
  const zip_int64_t files = zip_get_num_entries(zip, 0);
  qint64 bytes = 0;
  int stored = 0;
  QFile list(AListFile);
  const bool writeList = !AListFile.isEmpty() && list.open(QIODevice::WriteOnly);
  QStringList altered;
  QSet<QString> names;
  for (zip_int64_t i = 0; i < files; ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    bytes += static_cast<qint64>(st.size);
    stored += st.comp_method == ZIP_CM_STORE ? 1 : 0;
    if (writeList)
      list.write(ARoot.toUtf8() + '/' + QByteArray(st.name) + '\n');
    if (!AVerifyDir.isEmpty()) {
      const QString name = QString::fromUtf8(st.name);
      names.insert(name);
      QByteArray content(static_cast<qsizetype>(st.size), Qt::Uninitialized);
      zip_file_t *entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
      const zip_int64_t read = entry ? zip_fread(entry, content.data(), st.size) : -1;
      if (entry)
        zip_fclose(entry);
      QFile original(AVerifyDir + QLatin1Char('/') + name);
      if (read != static_cast<zip_int64_t>(st.size) || !original.open(QIODevice::ReadOnly) || original.readAll() != content)
        altered << name;
    }
  }
  zip_close(zip);

  const qint64 archiveBytes = QFileInfo(archive).size();
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf(
      "files=%lld bytes=%lld archive=%lld stored=%d wall_s=%.3f files_per_s=%.1f mb_per_s=%.1f peak_rss_mb=%.1f "
      "progress_events=%d\n",
      static_cast<long long>(files), static_cast<long long>(bytes), static_cast<long long>(archiveBytes), stored,
      seconds, static_cast<double>(files) / seconds, mb / seconds, peak, progressEvents);
  std::printf("archive: %s\n", qPrintable(archive));
  if (!AVerifyDir.isEmpty()) {
    QStringList missing;
    for (const QString &file : FilesUnder(AVerifyDir))
      if (!names.contains(file))
        missing << file;
    std::printf("verify: missing=%lld altered=%lld\n", static_cast<long long>(missing.size()),
                static_cast<long long>(altered.size()));
    for (const QString &name : missing)
      std::printf("  missing: %s\n", qPrintable(name));
    for (const QString &name : altered)
      std::printf("  altered: %s\n", qPrintable(name));
    if (!missing.isEmpty() || !altered.isEmpty())
      return 1;
  }
  return 0;
}

int Check(QCoreApplication &AApp, TAxureWorker &AWorker, const QString &ARoot, const QString &AListFile) {
  double seconds = 0;
  const QString error = RunInBackground(AApp, [&] {
    QElapsedTimer timer;
    timer.start();
    AWorker.CalcProjectMD5();
    seconds = Seconds(timer);
  });
  if (!error.isEmpty()) {
    std::fprintf(stderr, "capture-bench: %s\n", qPrintable(error));
    return 1;
  }
  // What the fingerprint fetched, in order.
  const QStringList fetched =
      QStringList{ARoot + QStringLiteral("/start.html"), ARoot + QStringLiteral("/data/document.js")} +
      AWorker.PageList() + QStringList{ARoot + QStringLiteral("/data/document.js")};
  if (!AListFile.isEmpty()) {
    QFile list(AListFile);
    if (list.open(QIODevice::WriteOnly))
      list.write(fetched.join(QLatin1Char('\n')).toUtf8() + '\n');
  }
  std::printf("fetches=%lld wall_s=%.3f\n", static_cast<long long>(fetched.size()), seconds);
  return 0;
}

int Upload(QCoreApplication &AApp, TAxureWorker &AWorker, const QString &AArchive, int ARuns) {
  if (!QFileInfo(AArchive).isFile()) {
    std::fprintf(stderr, "capture-bench: no archive %s\n", qPrintable(AArchive));
    return 2;
  }
  QTemporaryDir work;
  const QString project = QString::fromUtf8(BrioDev::Demo::ProjectID);
  // Every upload goes to a fresh stand-in service, so that each finds the
  // same state (no earlier prototype to replace) whoever sends it.
  int serial = 0;
  const auto dropService = [&](std::unique_ptr<BrioDev::TDevServer> &AService) {
    AService->Stop();
    AService.reset();
    QDir(work.path() + QStringLiteral("/service%1").arg(serial)).removeRecursively();
  };
  const auto freshService = [&] {
    BrioDev::TDevServerOptions options;
    options.DataDir = QString(work.path() + QStringLiteral("/service%1").arg(++serial)).toStdString();
    options.MaxUploadBytes = std::size_t(8) << 30;
    options.MaxUnpackedBytes = std::size_t(16) << 30;
    options.MaxArchiveEntries = 1000000;
    auto service = std::make_unique<BrioDev::TDevServer>(options);
    service->Start();
    BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(service->WebAddress()));
    BrioModel()->SetToken(QString::fromStdString(service->IssueToken(BrioDev::Demo::Email)));
    return service;
  };

  QString outcome;
  AWorker.SetOnEndEvent([&](const QString &AKey) { outcome = AKey; });
  AWorker.SetOnErrorEvent([&](const QString &AMessage) { outcome = QStringLiteral("error: ") + AMessage; });
  double bestWorker = 0;
  double bestCurl = 0;
  for (int i = 0; i < ARuns; ++i) {
    auto service = freshService();
    outcome.clear();
    double seconds = 0;
    const QString error = RunInBackground(AApp, [&] {
      QElapsedTimer timer;
      timer.start();
      AWorker.UploadArchive(project, AArchive);
      seconds = Seconds(timer);
    });
    if (!error.isEmpty() || outcome != QStringLiteral("key_upload_success")) {
      std::fprintf(stderr, "capture-bench: the worker's upload failed: %s%s\n", qPrintable(error), qPrintable(outcome));
      return 1;
    }
    bestWorker = bestWorker == 0 ? seconds : std::min(bestWorker, seconds);
    dropService(service);

    service = freshService();
    // curl reads the headers from a file, so the token stays off its
    // command line.
    const QString headers = work.path() + QStringLiteral("/headers.txt");
    {
      QFile file(headers);
      if (!file.open(QIODevice::WriteOnly))
        return 1;
      file.write("Authorization: Bearer " + BrioModel()->Token().toUtf8() + "\nX-ORCALINE-APP: brio-for-axure|" +
                 BrioConfig::ClientVersion + "|windows\n");
    }
    const QString endpoint =
        BrioModel()->ApiBase() + QStringLiteral("app/") + project + QStringLiteral("/importFromAxureHTML");
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-H"),
                QLatin1Char('@') + headers, QStringLiteral("-F"), QStringLiteral("file=@") + AArchive,
                QStringLiteral("-F"), QStringLiteral("clientHash=") + AWorker.ProjectMD5(), endpoint});
    // The stand-in service runs on threads of this process, so waiting
    // here blocks nothing it needs.
    curl.waitForFinished(-1);
    seconds = Seconds(timer);
    const QByteArray reply = curl.readAllStandardOutput();
    if (curl.exitCode() != 0 || !reply.contains("\"code\":0")) {
      std::fprintf(stderr, "capture-bench: curl's upload failed: %s\n", reply.constData());
      return 1;
    }
    bestCurl = bestCurl == 0 ? seconds : std::min(bestCurl, seconds);
    dropService(service);
  }
  const qint64 bytes = QFileInfo(AArchive).size();
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("bytes=%lld worker_s=%.3f curl_s=%.3f worker_mb_per_s=%.1f curl_mb_per_s=%.1f ratio=%.2f\n",
              static_cast<long long>(bytes), bestWorker, bestCurl, mb / bestWorker, mb / bestCurl,
              bestCurl / bestWorker);
  return 0;
}

} // namespace

int main(int argc, char *argv[]) {
  curl_global_init(CURL_GLOBAL_ALL);
  QCoreApplication app(argc, argv);
  THandOverReceiver handOvers; // the capture's threads hand their events to this one
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Times one stage of an upload."));
  parser.addHelpOption();
  const QCommandLineOption stageOption(QStringLiteral("stage"), QStringLiteral("capture, check or upload."),
                                       QStringLiteral("STAGE"), QStringLiteral("capture"));
  const QCommandLineOption urlOption(
      QStringLiteral("url"), QStringLiteral("Preview root, e.g. http://127.0.0.1:32767."), QStringLiteral("URL"));
  const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Serve this folder in-process."),
                                      QStringLiteral("DIR"));
  const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Write the fetched addresses here."),
                                      QStringLiteral("FILE"));
  const QCommandLineOption archiveOption(QStringLiteral("archive"), QStringLiteral("The archive to upload."),
                                         QStringLiteral("FILE"));
  const QCommandLineOption verifyOption(QStringLiteral("verify"),
                                        QStringLiteral("Compare the archive with this folder's files."),
                                        QStringLiteral("DIR"));
  const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Upload runs of each."),
                                      QStringLiteral("N"), QStringLiteral("3"));
  parser.addOptions({stageOption, urlOption, rootOption, listOption, archiveOption, verifyOption, runsOption});
  parser.process(app);
  const QString stage = parser.value(stageOption);

  TAxureWorker worker;
  if (stage == QStringLiteral("upload"))
    return Upload(app, worker, parser.value(archiveOption), std::max(1, parser.value(runsOption).toInt()));

  std::unique_ptr<PreviewSim::TPreviewSim> sim;
  QString root = parser.value(urlOption);
  if (parser.isSet(rootOption)) {
    sim = std::make_unique<PreviewSim::TPreviewSim>(parser.value(rootOption));
    if (sim->Start() == 0) {
      std::fprintf(stderr, "capture-bench: cannot start the preview simulator\n");
      return 1;
    }
    root = sim->BaseURL();
  }
  if (root.isEmpty())
    parser.showHelp(2);
  worker.SetRootAddress(root);
  if (stage == QStringLiteral("check"))
    return Check(app, worker, root, parser.value(listOption));
  if (stage == QStringLiteral("capture"))
    return Capture(app, worker, root, parser.value(listOption), parser.value(verifyOption));
  parser.showHelp(2);
}
