// The program's language at a start: the one remembered, or at the first
// start the system's when it is one of the four built in, else English.
#include "Platform.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

TEST(Program, StartsInTheRememberedOrTheSystemsLanguage) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's language is set here through the environment, which Windows does not read for it";
#endif
  const QString file = Platform::RoamingAppDataDir() + QStringLiteral("/BrioForAxure/config/language.property");
  const QByteArray chinese("langKey=zh-CN\r\nlangDisplay=\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\r\n");
  const struct {
    const char *Remembered; // nothing: the first start
    const char *System;     // the system's interface language
    QByteArray Expected;
  } cases[] = {
      {nullptr, "ja_JP", QByteArray("langKey=ja-JP\r\nlangDisplay=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n")},
      {nullptr, "zh_TW", QByteArray("langKey=zh-TW\r\nlangDisplay=\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\r\n")},
      {nullptr, "de_DE", QByteArray("langKey=en-US\r\nlangDisplay=English\r\n")},
      {"zh-CN", "de_DE", chinese}, // the user's choice wins over the system's
  };
  // The instance lock is taken right after the language is applied.
  const QString lock = Platform::LockFilePath(QStringLiteral("Orcaline_Brio_3345FD7C-C6DB-48E4-87A4-CE0914614E0E"));
  for (const auto &c : cases) {
    QFile::remove(file);
    QFile::remove(lock);
    if (c.Remembered)
      TestSupport::WriteAll(file, chinese);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QString::fromUtf8(c.System));
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(BRIO_PROGRAM_PATH));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return QFile::exists(lock); }, 15000)) << c.System;
    EXPECT_EQ(TestSupport::ReadAll(file), c.Expected) << c.System;
    EXPECT_EQ(program.state(), QProcess::Running) << c.System;
    program.kill();
    program.waitForFinished();
  }
}
