// Shared main of every test executable: a fresh temporary HOME and XDG
// folders per run, no proxies, and a QApplication on the offscreen platform.
#include "Platform.h"
#include "Tessel.HandOver.h"
#include "TestSandbox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
  Platform::PrepareProcess();
  // Tests read the English texts, whatever language the machine speaks.
  Platform::SetUiLanguagesForTesting({QStringLiteral("en-US")});
  QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/brio-test-XXXXXX"));
  if (!sandbox.isValid())
    return 2;
  const QByteArray root = sandbox.path().toUtf8();
  TestSupport::EnterSandbox(root);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  QApplication app(argc, argv);
  THandOverReceiver handOvers; // as in the program: other threads hand steps to this one
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  curl_global_cleanup();
  return rc;
}
