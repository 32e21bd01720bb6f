// Shared main of every test executable: a fresh temporary HOME and XDG
// folders per run, no proxies, and a QApplication on the offscreen platform.
#include "Platform.h"
#include "Tessel.HandOver.h"
#include "TestSandbox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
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
#ifdef _WIN32
  // Qt's offscreen platform on Windows reads the fonts of one folder, takes
  // a serif face for its default family and falls back to no other family
  // for a script that face lacks (Chinese and Japanese texts would be drawn
  // as nothing). Give it what Linux's font configuration gives the same
  // tests: DejaVu Sans at 9 points, Droid Sans Fallback for the rest.
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    const QString sans = QStringLiteral("DejaVu Sans");
    const QString fallback = QStringLiteral("Droid Sans Fallback");
    QFont::insertSubstitution(sans, fallback);
    QFont font = QApplication::font();
    font.setFamilies({sans, fallback});
    font.setPointSize(9);
    QApplication::setFont(font);
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  curl_global_cleanup();
  return rc;
}
