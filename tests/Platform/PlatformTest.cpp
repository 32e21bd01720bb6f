#include "Platform.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(Platform, FoldersFollowTheSandboxedXdgLocations) {
  const QString root = TestSupport::SandboxRoot();
  EXPECT_EQ(Platform::RoamingAppDataDir(), root + QStringLiteral("/home/.local/share/Orcaline"));
  EXPECT_TRUE(Platform::TempDir().startsWith(root));
  EXPECT_FALSE(Platform::DocumentsDir().isEmpty());
  EXPECT_EQ(Platform::LockFileDir(), root + QStringLiteral("/runtime"));
}

TEST(Platform, AnsiRoundTripAndSubstitute) {
  const QString text = QStringLiteral("Brio \u00e9\u4e2d");
  EXPECT_EQ(Platform::FromAnsi(Platform::ToAnsi(text)), text);
  // A lone surrogate has no encoding: it becomes a substitute, never a failure.
  QString broken = QStringLiteral("a");
  broken.append(QChar(0xD800));
  broken.append(QLatin1Char('b'));
  const QByteArray bytes = Platform::ToAnsi(broken);
  EXPECT_TRUE(bytes.startsWith('a'));
  EXPECT_TRUE(bytes.endsWith('b'));
  EXPECT_GT(bytes.size(), 2);
}

TEST(Platform, SingleInstanceLockIsExclusiveAndReleased) {
  const QString name = QStringLiteral("brio-test-lock");
  {
    Platform::SingleInstanceLock first(name);
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()); // taking it again in the same holder is fine
    Platform::SingleInstanceLock second(name);
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(QFileInfo::exists(Platform::LockFileDir() + QLatin1Char('/') + name));
  }
  Platform::SingleInstanceLock third(name);
  EXPECT_TRUE(third.TryAcquire());
}

TEST(Platform, VersionNumbersFromTheLeadingDottedRun) {
  struct TCase {
    const char *Text;
    int Major, Minor, Build;
  };
  for (const TCase &c :
       {TCase{"6.1.0-18-amd64", 6, 1, 0}, TCase{"10.0.19045", 10, 0, 19045}, TCase{"5.15", 5, 15, 0},
        TCase{"4", 4, 0, 0}, TCase{"", 0, 0, 0}, TCase{"generic", 0, 0, 0}, TCase{"6.8.12+rpt-rpi-v8", 6, 8, 12}}) {
    int major = -1, minor = -1, build = -1;
    Platform::SplitVersionNumbers(QString::fromLatin1(c.Text), major, minor, build);
    EXPECT_EQ(major, c.Major) << c.Text;
    EXPECT_EQ(minor, c.Minor) << c.Text;
    EXPECT_EQ(build, c.Build) << c.Text;
  }
}
