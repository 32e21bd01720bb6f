#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>

#include <curl/curl.h>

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

QByteArray FollowAndFetch(const QString &AURL) {
  CURL *curl = curl_easy_init();
  QByteArray body;
  const QByteArray url = AURL.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *AData, size_t ASize, size_t ACount, void *AUser) {
        static_cast<QByteArray *>(AUser)->append(AData, static_cast<qsizetype>(ASize * ACount));
        return ASize * ACount;
      });
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code == CURLE_OK ? body : QByteArray();
}

} // namespace TestSupport
