// Shared main of every test executable: a fresh temporary HOME and XDG
// folders per run, no proxies, and a QApplication on the offscreen platform.
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
  QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/brio-test-XXXXXX"));
  if (!sandbox.isValid())
    return 2;
  const QByteArray root = sandbox.path().toUtf8();
  const auto set = [](const char *name, const QByteArray &value) {
    QDir().mkpath(QString::fromUtf8(value));
    qputenv(name, value);
  };
  set("BRIO_TEST_SANDBOX", root);
  set("HOME", root + "/home");
  set("XDG_DATA_HOME", root + "/home/.local/share");
  set("XDG_CONFIG_HOME", root + "/home/.config");
  set("XDG_CACHE_HOME", root + "/home/.cache");
  set("XDG_STATE_HOME", root + "/home/.local/state");
  set("XDG_RUNTIME_DIR", root + "/runtime");
  set("TMPDIR", root + "/tmp");
  QFile::setPermissions(QString::fromUtf8(root + "/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
    qunsetenv(proxy);
  qputenv("QT_QPA_PLATFORM", "offscreen");

  curl_global_init(CURL_GLOBAL_DEFAULT);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  curl_global_cleanup();
  return rc;
}
