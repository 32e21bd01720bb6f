// Points HOME, the XDG folders and TMPDIR into a throw-away root so that no
// test or fuzz run touches the real user's folders, and keeps proxies,
// displays and the machine's language out. Header-only: the fuzz targets use it without the test main.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#ifdef _WIN32
#include <cstdlib>
#endif

namespace TestSupport {
// ARoot is UTF-8.
inline void EnterSandbox(const QByteArray &ARoot) {
  const auto set = [](const char *name, const QByteArray &value) {
    QDir().mkpath(QString::fromUtf8(value));
#ifdef _WIN32
    // Windows keeps the environment in UTF-16, and qputenv would take these
    // bytes in the ANSI code page: a user name outside it (or any non-ASCII
    // one under a different code page) would come back garbled.
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), QString::fromUtf8(value).toStdWString().c_str());
#else
    qputenv(name, value);
#endif
  };
  set("BRIO_TEST_SANDBOX", ARoot);
  set("HOME", ARoot + "/home");
  set("XDG_DATA_HOME", ARoot + "/home/.local/share");
  set("XDG_CONFIG_HOME", ARoot + "/home/.config");
  set("XDG_CACHE_HOME", ARoot + "/home/.cache");
  set("XDG_STATE_HOME", ARoot + "/home/.local/state");
  set("XDG_RUNTIME_DIR", ARoot + "/runtime");
  set("TMPDIR", ARoot + "/tmp");
#ifdef _WIN32
  set("TMP", ARoot + "/tmp");
  set("TEMP", ARoot + "/tmp");
#endif
  QFile::setPermissions(QString::fromUtf8(ARoot + "/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    qunsetenv(proxy);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The system's interface language, which the program starts in, is
  // English whatever the machine's (it leaves the encoding alone).
  qputenv("LANGUAGE", "en_US");
  // No loadable OpenSSL module may be needed (FIPS-configured systems and
  // builds that ship none): point the module folder nowhere.
  qputenv("OPENSSL_MODULES", ARoot + "/no-openssl-modules");
}
} // namespace TestSupport
