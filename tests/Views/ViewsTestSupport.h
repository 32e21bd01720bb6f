// A white card standing in for the main window's overlay parent, the
// stand-in service in-process, and the model and user manager pointed at
// it: what the views and dialogs need around them in a test.
#pragma once

#define QTEST_QPA_MOUSE_HANDLING
#include "DevServer.h"

#include "Model.Brio.h"
#include "TestLanguage.h"
#include "TestScreenshots.h"
#include "TestSupport.h"
#include "UAppOptions.h"
#include "UStyleBook.h"
#include "UUserManager.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace ViewsTest {
inline QString Q(const char *AText) { return QString::fromUtf8(AText); }

class TServiceFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TestSupport::LoadEnglishTexts();
    StyleBook::Install();
  }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void SetUp() override {
    BrioDev::TDevServerOptions o;
    o.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    AppOptions()->Project()->ProjectID.clear();
    // The stand-in serves the private-deployment form of the addresses too.
    BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(FServer->WebAddress()));

    FHost = std::make_unique<QWidget>();
    FHost->setObjectName(QStringLiteral("Rect_Background"));
    FHost->resize(280, 380);
    QPalette palette = FHost->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FHost->setPalette(palette);
    FHost->setAutoFillBackground(true);
    ViewManager()->SetAlertParent(FHost.get());
    FHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get()));
  }

  void TearDown() override {
    ViewManager()->HideIndicator();
    FHost.reset();
    FreeUserManager();
    BrioModel()->SetPrivateDeploymentApi(QString());
    FreeBrioModel();
    FServer->Stop();
  }

  void SignInModel() {
    bool done = false;
    BrioModel()->SignIn(
        Q(BrioDev::Demo::Email), Q(BrioDev::Demo::Password()), [&](std::unique_ptr<TBrioUserInfo>) { done = true; },
        [&](const QString &) { done = true; });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return done; }));
    BrioModel()->SetCurrentTeam(TTeam{Q(BrioDev::Demo::TeamName), Q(BrioDev::Demo::TeamID)});
  }

  // Requests the stand-in received whose path ends with the text.
  int RequestsTo(const char *APathEnd) const {
    int n = 0;
    const std::string end(APathEnd);
    for (const auto &r : FServer->Requests())
      if (r.Path.size() >= end.size() && r.Path.compare(r.Path.size() - end.size(), end.size(), end) == 0)
        ++n;
    return n;
  }

  // The error card's text, or the empty text when none is shown.
  static QString ErrorShown() {
    TFrame_Error *view = ViewManager()->ErrorView();
    return view && view->isVisible() ? view->ErrorMessage() : QString();
  }
  static void CloseError() {
    if (TFrame_Error *view = ViewManager()->ErrorView()) {
      view->hide();
      view->deleteLater();
    }
    QCoreApplication::processEvents();
  }
  static bool Busy() { return ViewManager()->Indicator() != nullptr; }

  template <class T> T *Find(QWidget *AIn, const char *AName) const {
    T *w = AIn->findChild<T *>(Q(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }
  static void Click(QWidget *AWidget) { QTest::mouseClick(AWidget, Qt::LeftButton); }
  static void ClickWithoutEventLoop(QWidget *AWidget) { TestSupport::ClickWithoutEventLoop(AWidget); }

  std::unique_ptr<BrioDev::TDevServer> FServer;
  std::unique_ptr<QWidget> FHost;
};
} // namespace ViewsTest
