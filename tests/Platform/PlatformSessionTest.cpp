// The platform layer's lock without a runtime folder, its debug channel and
// its termination signals (Linux).
#include "Platform.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// The debug channel says nothing unless its logging category is turned on:
// a capture passes every page address through it.
TEST(Platform, DebugOutputIsSilentUnlessAskedFor) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/stderr.txt");
  const int saved = ::dup(2);
  const int fd = ::open(file.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  Platform::DebugOutput(QStringLiteral("quiet"));
  QLoggingCategory::setFilterRules(QStringLiteral("brio.debugoutput.debug=true"));
  Platform::DebugOutput(QStringLiteral("asked for"));
  QLoggingCategory::setFilterRules(QString());
  Platform::DebugOutput(QStringLiteral("quiet again"));
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(TestSupport::ReadAll(file), QByteArray("asked for\n"));
}

// SIGTERM and SIGINT reach the handler on the interface thread as an
// ordinary event instead of ending the process.
TEST(Platform, TerminationSignalsCallTheHandlerOnTheInterfaceThread) {
  for (int signal : {SIGTERM, SIGINT}) {
    int calls = 0;
    bool onInterfaceThread = false;
    Platform::InstallTerminationHandler([&] {
      ++calls;
      onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return calls > 0; })) << signal;
    EXPECT_EQ(calls, 1) << signal;
    EXPECT_TRUE(onInterfaceThread) << signal;
  }
  // Leave no handler behind that refers to this test's variables.
  Platform::InstallTerminationHandler([] {});
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

// Without a runtime folder the lock file lies in the shared temporary folder:
// it must be the user's own, and a lock file that cannot be used for any
// reason but another copy holding it must not keep the program from starting.
TEST(Platform, SingleInstanceLockWithoutRuntimeFolderIsPerUser) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  struct TRestore {
    QByteArray Value;
    ~TRestore() { qputenv("XDG_RUNTIME_DIR", Value); }
  } restore{runtime};

  const QString name = QStringLiteral("brio-test-shared-lock");
  const QString path = Platform::LockFilePath(name);
  EXPECT_EQ(QFileInfo(path).path(), Platform::TempDir());
  EXPECT_EQ(QFileInfo(path).fileName(), name + QLatin1Char('-') + QString::number(::getuid()));
  {
    Platform::SingleInstanceLock first(name);
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.Error().isEmpty());
    Platform::SingleInstanceLock second(name);
    EXPECT_FALSE(second.TryAcquire());
  }

  // Something in the way that cannot be opened as the lock (here a folder;
  // another user's file behaves the same): the program starts, and says why.
  const QString blocked = QStringLiteral("brio-test-blocked-lock");
  ASSERT_TRUE(QDir().mkpath(Platform::LockFilePath(blocked)));
  Platform::SingleInstanceLock lock(blocked);
  EXPECT_TRUE(lock.TryAcquire());
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.Error().contains(Platform::LockFilePath(blocked))) << lock.Error().toStdString();
}
#else
TEST(Platform, LinuxSignalsStandardErrorAndLockFiles) {
  GTEST_SKIP() << "SIGTERM and SIGINT, the standard error channel and lock files are Linux's; "
                  "PlatformWindowsTest.cpp covers the end of the session, console events and the named mutex";
}
#endif
