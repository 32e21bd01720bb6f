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
    EXPECT_TRUE(QFileInfo::exists(Platform::LockFilePath(name)));
    EXPECT_TRUE(second.Error().isEmpty());
  }
  Platform::SingleInstanceLock third(name);
  EXPECT_TRUE(third.TryAcquire());
}

