// brio-screenshots [--language KEY] FOLDER
//
// Runs the program's main window on the offscreen platform against the
// stand-in service and the preview simulator (both in-process, on free
// loopback ports, with throw-away data), walks through a session with real
// mouse and key events and writes one PNG per step into FOLDER:
// login, selection, main view without and with a preview, the settings menu
// and its list of languages, the new-project and port dialogs, an upload in
// progress (and the upload stage's longest text), the success dialog and
// the error box. KEY ("en-US", "zh-CN", "zh-TW", "ja-JP") is the interface
// language, English unless given.
#include "DevServer.h"
#include "FormLanguageStringError.h"
#include "From_Main.h"
#include "Model.Brio.h"
#include "PreviewSim.h"
#include "Tessel.HandOver.h"
#include "Tessel.HttpUtils.h"
#include "UAppOptions.h"
#include "UAxureWorker.h"
#include "UBrioApplication.h"
#include "UBrioControls.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UModalDialogs.h"
#include "UStyleBook.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"
#include "View.Main.h"
#include "View.UploadSuccess.h"

#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <cstdio>
#include <functional>

namespace {
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!ACondition()) {
    if (timer.elapsed() > ATimeoutMs)
      return false;
    QTest::qWait(10);
  }
  return true;
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

void Fail(const char *AStep) {
  std::fprintf(stderr, "brio-screenshots: %s did not happen\n", AStep);
  std::exit(1);
}

template <class T = QWidget> T *Named(QWidget *AParent, const char *AName) {
  return AParent->findChild<T *>(QLatin1String(AName));
}
bool Visible(QWidget *AParent, const char *AName) {
  QWidget *w = Named(AParent, AName);
  return w && w->isVisible();
}
void Click(QWidget *AWidget) { QTest::mouseClick(AWidget, Qt::LeftButton, {}, AWidget->rect().center()); }
} // namespace

int main(int argc, char **argv) {
  QString language = QStringLiteral("en-US");
  QString folder;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--language" && i + 1 < argc)
      language = QString::fromLocal8Bit(argv[++i]);
    else if (!arg.startsWith('-') && folder.isEmpty())
      folder = QString::fromLocal8Bit(arg);
    else {
      folder.clear(); // anything else: show the usage
      break;
    }
  }
  if (folder.isEmpty()) {
    std::fprintf(stderr, "usage: brio-screenshots [--language en-US|zh-CN|zh-TW|ja-JP] FOLDER\n");
    return 2;
  }
  const QString target = QDir(folder).absolutePath();
  // Throw-away per-user folders: the run never touches the real ones.
  QTemporaryDir home;
  for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    qputenv(name, home.path().toUtf8() + '/' + name);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  InitLanguageManager({home.path() + QStringLiteral("/config"), home.path() + QStringLiteral("/language")});
  InstallLanguageWindows();
  TBrioApplication app(argc, argv);
  THandOverReceiver handOvers; // as in the program: other threads hand steps to this one
  QApplication::setQuitOnLastWindowClosed(false);
  if (!LanguageManager()->LoadDefaultLanguage() || !LanguageManager()->ApplyLanguage(language))
    Fail("loading the language");
  InitHintManager();
  StyleBook::Install();
  QDir().mkpath(target);

  BrioDev::TDevServerOptions options;
  options.DataDir = QString(home.path() + QStringLiteral("/service")).toStdString();
  BrioDev::TDevServer service(options);
  service.Start();
  const int previewPort = FreePort();
  // A copy of the sample, so that a page can change for the upload on
  // every preview.
  const QString prototype = home.path() + QStringLiteral("/prototype");
  for (QDirIterator it(QStringLiteral(BRIO_SAMPLE_DIR), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString from = it.next();
    const QString to = prototype + from.mid(qsizetype(std::strlen(BRIO_SAMPLE_DIR)));
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
      Fail("copying the sample");
  }
  PreviewSim::TPreviewSim preview(prototype);

  BrioModel()->SetPrivateDeploymentApi(QString::fromStdString(service.WebAddress()));
  TForm_MainSetup setup;
  setup.NotifyPort = 0;
  setup.PreviewPort = previewPort;
  setup.Templates = {};
  auto form = std::make_unique<TForm_Main>(setup);
  form->show();
  // At once (AWait false) when the next event might change what is shown.
  const auto shoot = [&](const char *AName, bool AWait = true) {
    if (AWait)
      QTest::qWait(50);
    const QString file = target + QLatin1Char('/') + QLatin1String(AName) + QStringLiteral(".png");
    if (!form->grab().save(file))
      Fail("saving a picture");
    std::printf("%s\n", file.toLocal8Bit().constData());
  };
  const auto idle = [] { return !ViewManager()->Indicator(); };

  // Login.
  if (!WaitUntil([&] { return Visible(form.get(), "Edt_Account") && idle(); }))
    Fail("the login view");
  shoot("login");
  auto *account = Named<QLineEdit>(form.get(), "Edt_Account");
  auto *password = Named<QLineEdit>(form.get(), "Edt_Password");
  QTest::mouseClick(account, Qt::LeftButton);
  QTest::keyClicks(account, QString::fromUtf8(BrioDev::Demo::Email));
  QTest::mouseClick(password, Qt::LeftButton);
  QTest::keyClicks(password, QString::fromUtf8(BrioDev::Demo::Password()));
  QTest::keyClick(password, Qt::Key_Return);

  // Selection.
  if (!WaitUntil([&] {
        auto *combo = Named<TProjectComboBox>(form.get(), "FMyComboBox");
        return Visible(form.get(), "Comb_Team") && idle() && combo && combo->Selected();
      }))
    Fail("the selection page");
  shoot("select-team-and-project");
  Click(Named(form.get(), "Btn_Start"));

  // The main view, first without a preview, then with one.
  if (!WaitUntil([&] { return form->MainView() && form->MainView()->isVisible() && idle(); }))
    Fail("the main view");
  TFrame_Main *view = form->MainView();
  shoot("main-no-preview");
  preview.Start(previewPort);
  if (!WaitUntil([&] { return Visible(view, "Lay_Upload"); }))
    Fail("the preview");
  shoot("main-preview");

  // The settings menu and its languages (a pop-up window of its own).
  const auto shootPopup = [&](const char *AName) {
    QTest::qWait(50);
    const QString file = target + QLatin1Char('/') + QLatin1String(AName) + QStringLiteral(".png");
    if (!view->SettingPopup()->grab().save(file))
      Fail("saving a picture");
    std::printf("%s\n", file.toLocal8Bit().constData());
  };
  Click(Named(view, "Img_Setting"));
  if (!WaitUntil([&] { return view->SettingPopup()->isVisible(); }))
    Fail("the settings menu");
  shootPopup("settings-menu");
  Click(Named(view->SettingPopup(), "Rect_Language"));
  if (!WaitUntil([&] { return Visible(view->SettingPopup(), "Rect_LanguageMenu"); }))
    Fail("the list of languages");
  shootPopup("settings-languages");
  view->SettingPopup()->hide();

  // The two small dialogs: a new project, and the preview port (from the
  // settings menu).
  const auto dialog = [&](const char *AOpen, const char *AClose, const char *AName, const char *AEmptied = nullptr) {
    Click(Named(form.get(), AOpen));
    if (!WaitUntil([&] { return Visible(form.get(), AClose); }))
      Fail(AName);
    QTest::qWait(50); // the field takes the focus 10 ms after opening
    if (AEmptied) {
      // Its prompt rather than a port that changes from run to run.
      auto *field = Named<QLineEdit>(form.get(), AEmptied);
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(field, Qt::Key_Backspace);
    }
    shoot(AName);
    Click(Named(form.get(), AClose));
    if (!WaitUntil([&] { return !Visible(form.get(), AClose); }))
      Fail(AName);
  };
  dialog("Img_New", "Img_NewClose", "new-project");
  Click(Named(view, "Img_Setting"));
  if (!WaitUntil([&] { return view->SettingPopup()->isVisible(); }))
    Fail("the settings menu");
  dialog("Rect_ChangePort", "Img_PortClose", "port", "Edt_Port");

  // An upload, slowed down so it can be seen half-way.
  preview.SetDelay(QStringLiteral("/images/home/banner.jpg"), 1500);
  Click(Named(view, "Btn_Start"));
  if (!WaitUntil([&] { return Named<QProgressBar>(view, "Pgb_Upload")->value() > 25; }))
    Fail("the upload's progress");
  shoot("uploading");
  // The upload stage's text at its longest (four-digit amounts), in place
  // of the stage under way.
  auto *runText = Named<QLabel>(view, "Lab_UploadHint");
  const QString stageText = runText->text();
  constexpr qint64 kLongest = 1023 * 1024 + 1000;
  runText->setText(TUploadPace::Text(kLongest, kLongest, double(kLongest)));
  shoot("uploading-pace", false); // before the run's next progress replaces it
  // The text of a dropped upload waiting for its next try, in the same way.
  runText->setText(CurrentMessages[TOrcaMessageID::msgUploadRetry].arg(2).arg(TAxureWorker::RetryCount));
  shoot("uploading-retry", false);
  runText->setText(stageText);
  if (!WaitUntil([&] { return Visible(form.get(), "Lab_ViewProject"); }, 30000))
    Fail("the success dialog");
  shoot("upload-success");
  // The same dialog after a later upload that changed pages, its longest
  // line (the first upload has nothing to compare with).
  if (auto *success = form->findChild<TFrame_UploadSuccess *>()) {
    TPageChanges changes;
    changes.HasEarlier = true;
    changes.Changed = {QStringLiteral("Home"), QStringLiteral("Contact"), QStringLiteral("Details")};
    changes.Added = {QStringLiteral("Page 2")};
    changes.Removed = {QStringLiteral("Old page")};
    success->SetPageChanges(changes);
    shoot("upload-success-changes", false);
  }
  Click(Named(form.get(), "Img_UploadSucceedClose"));
  if (!WaitUntil([&] { return !Visible(form.get(), "Lab_ViewProject"); }))
    Fail("closing the success dialog");

  // The upload on every preview: switched on in the menu, then a page
  // changes and is uploaded by itself.
  form->PreviewListener()->SetPollInterval(200);
  Click(Named(view, "Img_Setting"));
  if (!WaitUntil([&] { return view->SettingPopup()->isVisible(); }))
    Fail("the settings menu");
  Click(Named(view->SettingPopup(), "Rect_AutoUpload"));
  Click(Named(view, "Img_Setting"));
  if (!WaitUntil([&] { return view->SettingPopup()->isVisible(); }))
    Fail("the settings menu");
  shootPopup("settings-menu-auto-upload");
  view->SettingPopup()->hide();
  shoot("main-auto-upload-on");
  {
    QFile data(prototype + QStringLiteral("/files/Home/data.js"));
    if (!data.open(QIODevice::Append) || data.write("\n// changed\n") < 0)
      Fail("changing a page");
  }
  if (!WaitUntil([&] { return Visible(form.get(), "Lab_ViewProject"); }, 30000))
    Fail("the automatic upload");
  Click(Named(form.get(), "Img_UploadSucceedClose"));
  if (!WaitUntil([&] { return !Visible(form.get(), "Lab_ViewProject") && Visible(view, "Lab_AutoUpload"); }))
    Fail("closing the success dialog");
  shoot("main-auto-upload-done");
  Click(Named(view, "Img_Setting"));
  if (!WaitUntil([&] { return view->SettingPopup()->isVisible(); }))
    Fail("the settings menu");
  Click(Named(view->SettingPopup(), "Rect_AutoUpload"));
  form->PreviewListener()->SetPollInterval(3000);

  // The error box: the service refuses the next check.
  preview.ClearFaults();
  service.AddFault({BrioDev::TFaultKind::Code, "shouldUpdate", 5, "The project is archived.", 1});
  Click(Named(view, "Btn_Start"));
  if (!WaitUntil([&] { return ViewManager()->ErrorView() && ViewManager()->ErrorView()->isVisible(); }, 30000))
    Fail("the error box");
  shoot("error");

  // A folder dropped on the main view: the question before its upload, and
  // the error for a folder that holds no export.
  const auto drop = [&](const QString &APath) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(APath)});
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &dropped);
  };
  ModalDialogsForTesting::Enable();
  bool asked = false;
  ModalDialogsForTesting::PushAnswer(QDialog::Rejected, [&](QDialog &ADialog) {
    QTest::qWait(50);
    const QString file = target + QStringLiteral("/upload-folder-confirm.png");
    if (!ADialog.grab().save(file))
      Fail("saving a picture");
    std::printf("%s\n", file.toLocal8Bit().constData());
    asked = true;
  });
  drop(QStringLiteral(BRIO_SAMPLE_DIR));
  if (!WaitUntil([&] { return asked; }))
    Fail("the question before a folder's upload");
  QDir().mkpath(home.path() + QStringLiteral("/Not an export"));
  drop(home.path() + QStringLiteral("/Not an export"));
  if (!WaitUntil([&] {
        return ViewManager()->ErrorView() && ViewManager()->ErrorView()->ErrorMessage().contains(QStringLiteral("data/document.js"));
      }))
    Fail("the error for a folder without an export");
  shoot("upload-folder-missing");
  ModalDialogsForTesting::Disable();

  form->close();
  form.reset();
  FinalizeHttpUtils();
  FinalizeHintManager();
  service.Stop();
  return 0;
}
