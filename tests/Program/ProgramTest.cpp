// Starts the real program as a process.
#include "Platform.h"
#include "TestSupport.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace {
QString TodayLog() {
  return Platform::RoamingAppDataDir() + QStringLiteral("/Logs/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(".log");
}

void StartProgram(QProcess &AProcess) {
  AProcess.setProgram(QStringLiteral(BRIO_PROGRAM_PATH));
#ifdef _WIN32
  // Windows asks a program to end with WM_CLOSE to its windows: the program
  // needs real ones, not the offscreen platform of the tests.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
  AProcess.setProcessEnvironment(environment);
#endif
  AProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  AProcess.start();
  ASSERT_TRUE(AProcess.waitForStarted());
}

int CountStartLines() { return int(TestSupport::ReadAll(TodayLog()).count("Info: application start.\r\n")); }
} // namespace

TEST(Program, LogsItsStartAndRunsOnlyOnce) {
  const int before = CountStartLines();
  QProcess first;
  StartProgram(first);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return CountStartLines() == before + 1; }, 15000));
  const QString log = QString::fromUtf8(TestSupport::ReadAll(TodayLog()));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Info: application start\\.\\r\\n"))
                  .match(log)
                  .hasMatch())
      << log.toStdString();
  // Let the first copy take its lock and open its window.
  QThread::msleep(500);
  ASSERT_EQ(first.state(), QProcess::Running);

  QProcess second;
  StartProgram(second);
  ASSERT_TRUE(second.waitForFinished(10000)) << "a second copy must end at once";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  // The installer's switches work beside a running copy: no lock, no window,
  // no ordinary start; a summary on standard output (nothing is installed
  // here) and the exit code.
  const struct {
    QStringList Arguments;
    int ExitCode;
    const char *Last;
  } switches[] = {
      {{QStringLiteral("--prepare-axure-templates")},
       0,
       "Axure templates: 0 found, 0 prepared, 0 already prepared, 0 failed."},
      {{QStringLiteral("--restore-axure-templates")},
       0,
       "Axure templates: 0 found, 0 restored, 0 untouched, 0 failed."},
      {{QStringLiteral("--restore-axure-templates"), QStringLiteral("--prepare-axure-templates")}, 2,
       "Use either --prepare-axure-templates or --restore-axure-templates, not both."},
  };
  const int starts = CountStartLines();
  for (const auto &c : switches) {
    QProcess run;
    run.setProgram(QStringLiteral(BRIO_PROGRAM_PATH));
    run.setArguments(c.Arguments);
    run.start();
    ASSERT_TRUE(run.waitForFinished(10000)) << c.Last;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), c.ExitCode) << c.Last;
    EXPECT_EQ(QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed(), QString::fromLatin1(c.Last));
  }
  EXPECT_EQ(CountStartLines(), starts);
  EXPECT_EQ(first.state(), QProcess::Running);

  // A copy that dies without cleaning up leaves no lock behind.
  first.kill();
  first.waitForFinished();
  QProcess third;
  StartProgram(third);
  EXPECT_FALSE(third.waitForFinished(1500)) << "the lock of a killed copy must be free";
  // SIGTERM (logout, shutdown) or WM_CLOSE on Windows closes the window the
  // ordinary way: the program ends by itself, not by the signal.
  third.terminate();
  if (!third.waitForFinished(5000)) {
    ADD_FAILURE() << "SIGTERM or WM_CLOSE must end the program within a few seconds";
    third.kill();
    third.waitForFinished();
  }
  EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(third.exitCode(), 0);
}
