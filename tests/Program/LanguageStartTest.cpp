// The program applies English at every start and remembers it.
#include "Platform.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(Program, StartsInEnglishAndRewritesTheLanguageSetting) {
  const QString file = Platform::RoamingAppDataDir() + QStringLiteral("/BrioForAxure/config/language.property");
  TestSupport::WriteAll(file, "langKey=zh-CN\r\nlangDisplay=\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\r\n");

  QProcess program;
  program.setProgram(QStringLiteral(BRIO_PROGRAM_PATH));
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start();
  ASSERT_TRUE(program.waitForStarted());
  const QByteArray expected("langKey=en-US\r\nlangDisplay=English\r\n");
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ReadAll(file) == expected; }, 15000))
      << TestSupport::ReadAll(file).toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  program.kill();
  program.waitForFinished();
}
