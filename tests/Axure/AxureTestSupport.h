// Shared bits of the preview tests.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <curl/curl.h>

namespace AxureTest {

inline QString SampleDir() { return QStringLiteral(BRIO_SAMPLE_DIR); }

// A loopback port on which nothing listens (taken and given back at once).
inline int ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

// One plain request with the given method; returns the status (0 when the
// connection failed).
inline long Request(const QString &AURL, const char *AMethod = "GET") {
  CURL *curl = curl_easy_init();
  const QByteArray url = AURL.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, AMethod);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t s, size_t n, void *) { return s * n; });
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

} // namespace AxureTest
