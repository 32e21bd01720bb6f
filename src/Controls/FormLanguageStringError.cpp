/*
 * Shows an error report in a small fixed-size dialog and hooks that dialog, along with two other
 * reactions, up to the language manager. InstallLanguageWindows fills a TLanguageNotices with
 * three callbacks and hands it over. The string-error callback builds a new window per report,
 * stores the text with SetErrorText and then runs the window modally. The text reaches the memo
 * only in showEvent, so it has to be set before the window is shown.
 */
#include "FormLanguageStringError.h"

#include "ULanguageErrorMessageID.h"
#include "ULanguageManager.h"
#include "UModalDialogs.h"

#include <QApplication>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

TFrmLanguageStringError::TFrmLanguageStringError(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("FrmLanguageStringError"));
  // A fixed single border with only the close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(500, 300);
  // Title and heading are read from LanguageErrorTexts once, here, so a window that already exists
  // keeps the texts it was built with.
  setWindowTitle(LanguageErrorTexts.ErrStringResourceMissing);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *background = new QWidget(this);
  background->setObjectName(QStringLiteral("Rect_Background"));
  // A plain child widget does not paint its palette's Window colour unless auto-fill is on;
  // without this the white would not show.
  background->setAutoFillBackground(true);
  QPalette palette = background->palette();
  palette.setColor(QPalette::Window, Qt::white);
  background->setPalette(palette);
  outer->addWidget(background);

  auto *column = new QVBoxLayout(background);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *client = new QWidget(background);
  client->setObjectName(QStringLiteral("Layout_Client"));
  auto *clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(20, 30, 20, 10);
  clientLayout->setSpacing(0);
  Lab_Title = new QLabel(LanguageErrorTexts.ErrStringResourceHeader, client);
  Lab_Title->setObjectName(QStringLiteral("Lab_Title"));
  Lab_Title->setWordWrap(false);
  clientLayout->addWidget(Lab_Title);
  clientLayout->addSpacing(10);
  Memo_Error = new QPlainTextEdit(client);
  Memo_Error->setObjectName(QStringLiteral("Memo_Error"));
  Memo_Error->setReadOnly(true);
  Memo_Error->setContentsMargins(2, 0, 2, 0);
  auto *memoRow = new QHBoxLayout();
  memoRow->setContentsMargins(2, 0, 2, 0);
  memoRow->addWidget(Memo_Error);
  // Stretch 1 gives the memo the height that the title and margins leave over.
  clientLayout->addLayout(memoRow, 1);
  column->addWidget(client, 1);

  auto *bottom = new QWidget(background);
  bottom->setObjectName(QStringLiteral("Layout_Bottom"));
  // The 10 pixel bottom margin leaves 30 of these 40 pixels, enough for the 28 pixel button.
  bottom->setFixedHeight(40);
  auto *bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 20, 10);
  bottomLayout->addStretch(1);
  // The button reads the same whatever the language.
  Btn_Ok = new QPushButton(QStringLiteral("确定"), bottom);
  Btn_Ok->setObjectName(QStringLiteral("Btn_Ok"));
  Btn_Ok->setFixedSize(80, 28);
  bottomLayout->addWidget(Btn_Ok);
  column->addWidget(bottom);
  connect(Btn_Ok, &QPushButton::clicked, this, &QDialog::accept);

  // primaryScreen() is null when no screen is attached; the window then keeps its default
  // position. size() is already 500 x 300 from setFixedSize, so only the position changes.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void TFrmLanguageStringError::showEvent(QShowEvent *AEvent) {
  // One line per line of the report; a report ending in CR LF leaves one
  // empty line at the end.
  Memo_Error->setPlainText(QString(FErrorText).remove(QLatin1Char('\r')));
  QDialog::showEvent(AEvent);
}

void InstallLanguageWindows() {
  TLanguageNotices notices;
  notices.ShowMessage = [](const QString &AText) { ShowModalMessage(AText); };
  notices.ShowStringError = [](const QString &AText) {
    TFrmLanguageStringError window;
    window.SetErrorText(AText);
    ExecModalDialog(window);
  };
  notices.LanguageChanged = [] {
    // The cast gives null without an application object or with one that is not a QApplication;
    // there are then no widgets to notify.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
      return;
    // sendEvent delivers before it returns, so one event on the stack can serve each window in
    // turn.
    QEvent change(QEvent::LanguageChange);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
      QCoreApplication::sendEvent(window, &change);
  };
  SetLanguageNotices(std::move(notices));
}
