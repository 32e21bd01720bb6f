// Shared set-up of the session views' tests: the stand-in service in-process,
// the English texts, fresh per-user files, and a signed-in demo account.
#pragma once

#include "DevServer.h"
#include "Model.Brio.h"
#include "TestLanguage.h"
#include "TestSupport.h"
#include "UAppOptions.h"
#include "UUserManager.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace SessionTest {
namespace Demo = BrioDev::Demo;

inline QString Q(const char *AText) { return QString::fromUtf8(AText); }

// Catches what the program opens with the shell (web addresses).
class TOpenedUrls : public QObject {
  Q_OBJECT
public:
  TOpenedUrls() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
  }
  ~TOpenedUrls() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  QStringList Urls;

public slots:
  void Open(const QUrl &AUrl) { Urls << AUrl.toString(); }
};

// The text of the error card now shown; empty when none.
inline QString ErrorShown() {
  TFrame_Error *error = ViewManager()->ErrorView();
  return error && error->isVisible() ? error->ErrorMessage() : QString();
}

inline bool IndicatorShown() { return ViewManager()->Indicator() != nullptr; }

// One plain GET, its reply's body dropped; false when no reply came.
inline bool Get(const QString &AURL) {
  CURL *curl = curl_easy_init();
  const QByteArray url = AURL.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t ASize, size_t ACount, void *) { return ASize * ACount; });
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return ok;
}

inline void Click(QWidget *AWidget, QPoint AAt = QPoint()) {
  ASSERT_NE(AWidget, nullptr);
  QTest::mouseClick(AWidget, Qt::LeftButton, {}, AAt.isNull() ? AWidget->rect().center() : AAt);
}

template <class T = QWidget> T *Find(const QObject *AParent, const char *AName) {
  return AParent->findChild<T *>(QLatin1String(AName));
}

// Forgets everything a previous test left behind in the per-user folders
// and in the process-wide objects.
inline void ResetSession() {
  FreeUserManager();
  FreeAppOptions();
  FreeBrioModel();
  QDir(GetAppDataDir()).removeRecursively();
}

class SessionFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }

  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    ResetSession();
    BrioDev::TDevServerOptions options;
    options.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FService = std::make_unique<BrioDev::TDevServer>(options);
    FService->Start();
    PointModelAtService();
  }

  void TearDown() override {
    ViewManager()->HideIndicator();
    FHost.reset();
    ResetSession();
    FService->Stop();
  }

  void PointModelAtService() { BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(FService->WebAddress())); }

  // Signs the demo account in through the user manager (the model's token
  // follows).
  void SignIn() {
    bool done = false;
    QString failure;
    UserManager()->Login(
        nullptr, Q(Demo::Email), Q(Demo::Password()), [&] { done = true; },
        [&](const QString &AText) {
          failure = AText;
          done = true;
        });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return done; }));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  }

  // A white card standing in for the window's, where overlays go.
  QWidget *Host() {
    if (!FHost) {
      FHost = std::make_unique<QWidget>();
      FHost->resize(280, 380);
      FHost->show();
      ViewManager()->SetAlertParent(FHost.get());
    }
    return FHost.get();
  }

  // Waits until no request keeps the busy overlay up.
  bool Settled() {
    return TestSupport::WaitUntil([] { return !IndicatorShown(); });
  }

  void Fault(BrioDev::TFaultKind AKind, const char *APath, int AValue = 0, const char *AMessage = "refused",
             int ACount = 1) {
    FService->AddFault({AKind, APath, AValue, AMessage, ACount});
  }

  std::unique_ptr<BrioDev::TDevServer> FService;
  std::unique_ptr<QWidget> FHost;
};
} // namespace SessionTest
