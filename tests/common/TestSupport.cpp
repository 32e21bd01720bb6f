#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>

namespace TestSupport {

QString SandboxRoot() { return qEnvironmentVariable("BRIO_TEST_SANDBOX"); }

QString MakeTempDir(const QString &APrefix) {
  static std::atomic<int> counter{0};
  const QString dir = SandboxRoot() + QStringLiteral("/tmpdirs/") + APrefix + QString::number(++counter);
  QDir().mkpath(dir);
  return dir;
}

QByteArray ReadAll(const QString &AFileName) {
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

void WriteAll(const QString &AFileName, const QByteArray &ABytes) {
  QDir().mkpath(QFileInfo(AFileName).absolutePath());
  QFile f(AFileName);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(ABytes);
}

bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs) {
  QDeadlineTimer deadline(ATimeoutMs);
  while (!ACondition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

} // namespace TestSupport
