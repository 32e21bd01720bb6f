// preview-sim --port N --root DIR [--status PATH=CODE]... [--delay PATH=MS]...
//             [--close PATH]... [--reset PATH]... [--stall PATH]... [--verbose]
// Serves DIR on 127.0.0.1:N like Axure's preview server until it is killed
// (it holds nothing that needs cleaning up).
#include "PreviewSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTime>

#include <cstdio>

namespace {
// Splits at the last "=", so the path may contain some itself: "/a=b.js=404" gives "/a=b.js" and
// 404. An empty path, as in "=404", and a value that is not a whole number are refused. APath may
// be changed even when false is returned.
bool SplitPair(const QString &AText, QString &APath, int &AValue) {
  const qsizetype eq = AText.lastIndexOf(QLatin1Char('='));
  if (eq <= 0)
    return false;
  bool ok = false;
  APath = AText.left(eq);
  AValue = AText.mid(eq + 1).toInt(&ok);
  return ok;
}
} // namespace

int main(int argc, char *argv[]) {
  // Has to exist before the parser reads its arguments and before the simulator starts its thread
  // with an event loop.
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Serves a folder on 127.0.0.1 the way Axure's preview server does."));
  parser.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                QStringLiteral("N"), QStringLiteral("32767"));
  const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Folder to serve."), QStringLiteral("DIR"),
                                QStringLiteral("samples/prototype"));
  const QCommandLineOption status(QStringLiteral("status"), QStringLiteral("Answer PATH with status CODE."),
                                  QStringLiteral("PATH=CODE"));
  const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer PATH after MS milliseconds."),
                                 QStringLiteral("PATH=MS"));
  const QCommandLineOption close(
      QStringLiteral("close"), QStringLiteral("Close the connection for PATH without reply."), QStringLiteral("PATH"));
  const QCommandLineOption reset(QStringLiteral("reset"), QStringLiteral("Reset the connection for PATH."),
                                 QStringLiteral("PATH"));
  const QCommandLineOption stall(QStringLiteral("stall"),
                                 QStringLiteral("Send the head of PATH's reply, then nothing more."),
                                 QStringLiteral("PATH"));
  const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print every request."));
  parser.addOptions({port, root, status, delay, close, reset, stall, verbose});
  // Ends the program itself on --help or an unknown option, so the code below sees parsed options
  // only.
  parser.process(app);

  // The server thread runs from here on but accepts nothing until Start, so the faults and the
  // callback are in place before the first request can arrive.
  PreviewSim::TPreviewSim sim(parser.value(root));
  // A path holds one fault and the later call replaces the earlier. The order of these loops
  // decides, not that of the command line: with --delay /a=50 --status /a=404 the delay wins.
  for (const QString &item : parser.values(status)) {
    QString path;
    int value = 0;
    // Malformed arguments end with code 2, a port that cannot be bound with code 1.
    if (!SplitPair(item, path, value)) {
      std::fprintf(stderr, "preview-sim: bad --status %s\n", qPrintable(item));
      return 2;
    }
    sim.SetStatus(path, value);
  }
  for (const QString &item : parser.values(delay)) {
    QString path;
    int value = 0;
    if (!SplitPair(item, path, value)) {
      std::fprintf(stderr, "preview-sim: bad --delay %s\n", qPrintable(item));
      return 2;
    }
    sim.SetDelay(path, value);
  }
  for (const QString &path : parser.values(close))
    sim.SetFault(path, {PreviewSim::TFaultKind::Close, 0});
  for (const QString &path : parser.values(reset))
    sim.SetFault(path, {PreviewSim::TFaultKind::Reset, 0});
  for (const QString &path : parser.values(stall))
    sim.SetFault(path, {PreviewSim::TFaultKind::Stall, 0});

  if (parser.isSet(verbose))
    sim.SetOnRequest([](const QString &APath) {
      std::printf("%s %s\n", qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                  qPrintable(APath));
      // Output to a pipe or file is held in a buffer, so without the flush a reader would see
      // requests late.
      std::fflush(stdout);
    });
  const int bound = sim.Start(parser.value(port).toInt());
  if (bound == 0) {
    std::fprintf(stderr, "preview-sim: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
    return 1;
  }
  // Prints the address actually bound, which is how the caller learns the port after --port 0.
  std::printf("preview-sim: serving %s on %s\n", qPrintable(parser.value(root)), qPrintable(sim.BaseURL()));
  std::fflush(stdout);
  // Requests are answered on the simulator's own thread; this loop merely keeps the process alive,
  // and nothing in this program asks it to quit.
  return app.exec();
}
