// folder-bench --root DIR [--runs N] [--zip FILE]
//
// Times the fingerprint and the capture-and-pack of the prototype in DIR two
// ways, best of N runs each: from the preview simulator serving DIR (the
// preview path), and from DIR as an export folder (served by the capture's
// own file server; with --zip, from that zip of it, unpacked first). Prints
// each time and the ratio folder / preview with its aim.
#include "PreviewSim.h"
#include "Tessel.HandOver.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "UAxureSource.h"
#include "UAxureWorker.h"
#include "ULanguageManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Fingerprint and capture from a preview root; seconds.
double CaptureFrom(const QString &ARoot, const QString &AArchive) {
  QElapsedTimer clock;
  clock.start();
  TAxureWorker worker;
  worker.SetRootAddress(ARoot);
  worker.SetArchivePath(AArchive);
  worker.CalcProjectMD5();
  worker.CaptureAndPack();
  return double(clock.nsecsElapsed()) / 1e9;
}

double Best(int ARuns, const std::function<double()> &AOnce) {
  double best = 1e300;
  for (int i = 0; i < ARuns; ++i)
    best = std::min(best, AOnce());
  return best;
}

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  THandOverReceiver handOvers;
  QCommandLineParser parser;
  const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("The prototype folder."), QStringLiteral("DIR"));
  const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed runs; the best counts."),
                                      QStringLiteral("N"), QStringLiteral("3"));
  const QCommandLineOption zipOption(QStringLiteral("zip"), QStringLiteral("A zip of the folder, timed too."),
                                     QStringLiteral("FILE"));
  parser.addOptions({rootOption, runsOption, zipOption});
  parser.addHelpOption();
  parser.process(app);
  const QString root = parser.value(rootOption);
  const int runs = std::max(1, parser.value(runsOption).toInt());
  if (root.isEmpty()) {
    std::fputs("usage: folder-bench --root DIR [--runs N] [--zip FILE]\n", stderr);
    return 2;
  }
  QTemporaryDir work;
  const QString archive = work.path() + QStringLiteral("/bench.zip");
  InitLanguageManager({work.path() + QStringLiteral("/config"), work.path() + QStringLiteral("/language")});
  LanguageManager()->LoadDefaultLanguage();
  InitHttpUtils();

  PreviewSim::TPreviewSim sim(root);
  if (sim.Start() == 0) {
    std::fputs("the preview simulator cannot listen\n", stderr);
    return 1;
  }
  CaptureFrom(sim.BaseURL(), archive); // warms the file cache and the module
  { TAxureSource warm(root); CaptureFrom(warm.RootAddress(), archive); }

  // Alternating, so that neither side has the machine to itself.
  double preview = 1e300, folder = 1e300, zipped = 1e300;
  for (int i = 0; i < runs; ++i) {
    preview = std::min(preview, CaptureFrom(sim.BaseURL(), archive));
    folder = std::min(folder, Best(1, [&] {
                        QElapsedTimer clock;
                        clock.start();
                        {
                          TAxureSource source(root);
                          CaptureFrom(source.RootAddress(), archive);
                        }
                        return double(clock.nsecsElapsed()) / 1e9;
                      }));
    if (parser.isSet(zipOption))
      zipped = std::min(zipped, Best(1, [&] {
                          QElapsedTimer clock;
                          clock.start();
                          TAxureSource source(parser.value(zipOption));
                          CaptureFrom(source.RootAddress(), archive);
                          return double(clock.nsecsElapsed()) / 1e9;
                        }));
  }
  std::printf("preview simulator: %.3f s\n", preview);
  std::printf("export folder:     %.3f s\n", folder);
  std::printf("ratio folder / preview: %.2f (aim <= 1.10)\n", folder / preview);
  if (parser.isSet(zipOption)) {
    std::printf("export zip:        %.3f s\n", zipped);
    std::printf("ratio zip / preview: %.2f (unpacking included; no aim)\n", zipped / preview);
  }
  FinalizeHttpUtils();
  FinalizeLanguageManager();
  return 0;
}
