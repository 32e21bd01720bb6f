// capture-bench (--url http://127.0.0.1:PORT | --root DIR) [--list FILE]
//
// Runs the upload worker's capture-and-pack stage once against a preview
// server, the way a real run does (on a background thread, progress handed
// to the interface thread), and prints one line of figures:
//
//   files=N bytes=N archive=N wall_s=S files_per_s=R mb_per_s=R peak_rss_mb=R
//
// With --root the preview simulator runs in this process on a free port;
// with --url an already running one is used (so its memory is not counted).
// --list writes the captured addresses, one a line, for the baseline.
#include "PreviewSim.h"
#include "Tessel.Exceptions.h"
#include "UAxureWorker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <curl/curl.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char *argv[]) {
  curl_global_init(CURL_GLOBAL_ALL);
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Times the capture-and-pack stage of an upload."));
  parser.addHelpOption();
  const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("Preview root, e.g. http://127.0.0.1:32767."), QStringLiteral("URL"));
  const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Serve this folder in-process."), QStringLiteral("DIR"));
  const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Write the captured addresses here."), QStringLiteral("FILE"));
  parser.addOptions({urlOption, rootOption, listOption});
  parser.process(app);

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

  TAxureWorker worker;
  worker.SetRootAddress(root);
  int progressEvents = 0;
  worker.SetOnProgressEvent([&](const QString &, int) { ++progressEvents; });

  QString archive;
  QString error;
  double seconds = 0;
  std::thread run([&] {
    QElapsedTimer timer;
    timer.start();
    try {
      archive = worker.CaptureAndPack();
    } catch (const std::exception &e) {
      error = ExceptionMessage(e);
    }
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  run.join();
  const double peak = PeakResidentMegabytes();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "capture-bench: %s\n", qPrintable(error));
    return 1;
  }

  // Count what went into the archive.
  int zipError = 0;
  zip_t *zip = zip_open(archive.toUtf8().constData(), ZIP_RDONLY, &zipError);
  if (!zip) {
    std::fprintf(stderr, "capture-bench: cannot read %s\n", qPrintable(archive));
    return 1;
  }
  const zip_int64_t files = zip_get_num_entries(zip, 0);
  qint64 bytes = 0;
  QFile list(parser.value(listOption));
  const bool writeList = parser.isSet(listOption) && list.open(QIODevice::WriteOnly);
  for (zip_int64_t i = 0; i < files; ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    bytes += static_cast<qint64>(st.size);
    if (writeList)
      list.write(root.toUtf8() + '/' + QByteArray(st.name) + '\n');
  }
  zip_close(zip);
  const qint64 archiveBytes = QFile(archive).size();
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("files=%lld bytes=%lld archive=%lld wall_s=%.3f files_per_s=%.1f mb_per_s=%.1f peak_rss_mb=%.1f progress_events=%d\n",
              static_cast<long long>(files), static_cast<long long>(bytes), static_cast<long long>(archiveBytes), seconds,
              static_cast<double>(files) / seconds, mb / seconds, peak, progressEvents);
  std::printf("archive: %s\n", qPrintable(archive));
  return 0;
}
