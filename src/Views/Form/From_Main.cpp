#include "From_Main.h"

#include "Platform.h"
#include "UPictures.h"

#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

// ---------------------------------------------------------------------------
// TVectorImage

TVectorImage::TVectorImage(TShape AShape, QWidget *AParent) : QWidget(AParent), FShape(AShape) {
  setFixedSize(10, 10);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void TVectorImage::paintEvent(QPaintEvent *) {
  // Our own pictures, grey at rest and dark under the pointer, drawn for
  // the screen's scale.
  const QString name = FShape == TShape::Close ? QStringLiteral("window-close") : QStringLiteral("window-min");
  const QIcon picture = Pictures::Icon(FHover ? name + QStringLiteral("-hover") : name, size());
  QPainter painter(this);
  picture.paint(&painter, rect());
}

void TVectorImage::mousePressEvent(QMouseEvent *AEvent) {
  FPressed = AEvent->button() == Qt::LeftButton;
  AEvent->accept();
}

void TVectorImage::mouseReleaseEvent(QMouseEvent *AEvent) {
  const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
  FPressed = false;
  AEvent->accept();
  if (click && FOnClick)
    FOnClick();
}

void TVectorImage::enterEvent(QEnterEvent *) {
  FHover = true;
  update();
}

void TVectorImage::leaveEvent(QEvent *) {
  FHover = false;
  update();
}

// ---------------------------------------------------------------------------
// TForm_Main

TForm_Main::TForm_Main(const TForm_MainSetup &ASetup, QWidget *AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("Form_Main"));
  setWindowTitle(QStringLiteral("Brio"));
  // No system frame; the minimise hint keeps the taskbar's minimise working.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setAttribute(Qt::WA_TranslucentBackground);

  Rect_Shadow = new QWidget(this);
  Rect_Shadow->setObjectName(QStringLiteral("Rect_Shadow"));
  auto *shadowLayout = new QVBoxLayout(Rect_Shadow);
  shadowLayout->setContentsMargins(12, 12, 12, 12);
  shadowLayout->setSpacing(0);

  Rect_Background = new QWidget(Rect_Shadow);
  Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
  Rect_Background->setProperty("styleName", QStringLiteral("rectbackground"));
  Rect_Background->setAutoFillBackground(true);
  QPalette palette = Rect_Background->palette();
  palette.setColor(QPalette::Window, Qt::white);
  Rect_Background->setPalette(palette);
  shadowLayout->addWidget(Rect_Background);

  ShadowEffect1 = new QGraphicsDropShadowEffect(Rect_Background);
  ShadowEffect1->setObjectName(QStringLiteral("ShadowEffect1"));
  ShadowEffect1->setOffset(0, 3); // distance 3, straight down
  ShadowEffect1->setBlurRadius(12);
  ShadowEffect1->setColor(QColor(0, 0, 0, 51)); // black at 0.2
  Rect_Background->setGraphicsEffect(ShadowEffect1);

  auto *cardLayout = new QVBoxLayout(Rect_Background);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);
  cardLayout->addSpacing(10);

  Lay_Title = new QWidget(Rect_Background);
  Lay_Title->setObjectName(QStringLiteral("Lay_Title"));
  Lay_Title->setFixedHeight(16);
  auto *titleLayout = new QHBoxLayout(Lay_Title);
  titleLayout->setContentsMargins(0, 3, 10, 3);
  titleLayout->setSpacing(10);
  titleLayout->addStretch(1);
  Img_Min = new TVectorImage(TVectorImage::TShape::Minimise, Lay_Title);
  Img_Min->setObjectName(QStringLiteral("Img_Min"));
  Img_Min->SetOnClick([this] { Img_MinClick(); });
  titleLayout->addWidget(Img_Min);
  Img_Close = new TVectorImage(TVectorImage::TShape::Close, Lay_Title);
  Img_Close->setObjectName(QStringLiteral("Img_Close"));
  Img_Close->SetOnClick([this] { Img_CloseClick(); });
  titleLayout->addWidget(Img_Close);
  cardLayout->addWidget(Lay_Title);

  Lay_Content = new QWidget(Rect_Background);
  Lay_Content->setObjectName(QStringLiteral("Lay_Content"));
  auto *contentLayout = new QVBoxLayout(Lay_Content);
  contentLayout->setSpacing(0);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->addWidget(Lay_Content, 1);

  auto *formLayout = new QVBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->addWidget(Rect_Shadow);

  FormCreate(ASetup);

  // Centred on the screen at every start.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // Presses reach the controls first and then may start a window drag, so
  // the window's own events are watched.
  winId();
  FFilteredWindow = windowHandle();
  if (FFilteredWindow)
    FFilteredWindow->installEventFilter(this);
}

TForm_Main::~TForm_Main() {
  if (FFilteredWindow)
    FFilteredWindow->removeEventFilter(this);
  // FormDestroy: the listener goes first; its notify server may call us.
  delete FPreviewListener;
  FPreviewListener = nullptr;
}

void TForm_Main::FormCreate(const TForm_MainSetup &ASetup) {
  static_cast<QVBoxLayout *>(Lay_Content->layout())->setContentsMargins(0, 10, 0, 0);
  setFixedSize(304, 404);
  InitStringResource();
  // The session objects are connected here once the session flow exists.
  FPreviewListener = new TAxurePreviewListener(this, ASetup.NotifyPort, ASetup.TemplateBaseFolders);
  FPreviewListener->SetOnActivateEvent([this](QObject *ASender) { DoActivate(ASender); });
  FPreviewListener->SetOnAxurePreviewState([this](bool AIsPreview) { DoPreviewState(AIsPreview); });
  FPreviewListener->SetURL(QStringLiteral("http://127.0.0.1:") + QString::number(ASetup.PreviewPort) +
                           QStringLiteral("/data/document.js"));
  // Watched from the first moment, before any sign-in.
  FPreviewListener->Start();
}

void TForm_Main::InitStringResource() {
  // The window itself shows no texts that need translating.
}

void TForm_Main::FormActivate() {
  if (FPreviewListener)
    FPreviewListener->SetEnable(true);
}

void TForm_Main::FormDeactivate() {
  if (FPreviewListener)
    FPreviewListener->SetEnable(false);
}

void TForm_Main::Img_CloseClick() { close(); }

void TForm_Main::Img_MinClick() { showMinimized(); }

void TForm_Main::DoActivate(QObject *) {
  // Called on a notify-server thread: hand over, never touch widgets here.
  QMetaObject::invokeMethod(
      this, [this] { BringForward(); }, Qt::QueuedConnection);
}

void TForm_Main::BringForward() {
  show();
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
  Platform::LiftWindow(winId());
}

void TForm_Main::DoPreviewState(bool AIsPreview) {
  if (FMainView)
    QMetaObject::invokeMethod(FMainView.data(), "PreviewStateChange", Qt::DirectConnection, Q_ARG(bool, AIsPreview));
}

bool TForm_Main::event(QEvent *AEvent) {
  switch (AEvent->type()) {
  case QEvent::WindowActivate:
    FormActivate();
    break;
  case QEvent::WindowDeactivate:
    FormDeactivate();
    break;
  default:
    break;
  }
  return QWidget::event(AEvent);
}

void TForm_Main::closeEvent(QCloseEvent *AEvent) {
  // FormClose: the options are saved here once the session flow exists.
  if (FPreviewListener)
    FPreviewListener->Stop();
  AEvent->accept();
}

bool TForm_Main::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched != FFilteredWindow.data())
    return QWidget::eventFilter(AWatched, AEvent);
  switch (AEvent->type()) {
  case QEvent::MouseButtonPress: {
    // Deliver the press to the controls as usual, then decide on the drag.
    AWatched->event(AEvent);
    MouseDown(static_cast<QMouseEvent *>(AEvent));
    return true;
  }
  case QEvent::MouseMove:
    MouseMove(static_cast<QMouseEvent *>(AEvent));
    break;
  case QEvent::MouseButtonRelease:
    MouseUp(static_cast<QMouseEvent *>(AEvent));
    break;
  default:
    break;
  }
  return false;
}

void TForm_Main::MouseDown(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || !IsDragArea(AEvent->position()))
    return;
  FIsDraggingWindow = true;
  if (!FFilteredWindow->startSystemMove()) {
    FFollowMouse = true;
    FDragOffset = AEvent->globalPosition().toPoint() - pos();
  }
}

void TForm_Main::MouseMove(QMouseEvent *AEvent) {
  if (FIsDraggingWindow && FFollowMouse && (AEvent->buttons() & Qt::LeftButton))
    move(AEvent->globalPosition().toPoint() - FDragOffset);
}

void TForm_Main::MouseUp(QMouseEvent *) {
  if (FIsDraggingWindow) {
    FIsDraggingWindow = false;
    FFollowMouse = false;
    // The session flow records the window's new place here.
  }
}
