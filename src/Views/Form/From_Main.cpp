#include "From_Main.h"

#include "Model.Brio.h"
#include "Platform.h"
#include "Presenter.Common.h"
#include "Tessel.HandOver.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Tasks.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UAppOptions.h"
#include "UBrioApplication.h"
#include "UControlUtils.h"
#include "UPictures.h"
#include "UUserManager.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.FreedBack.h"
#include "View.Indicator.h"
#include "View.Login.h"
#include "View.Main.h"
#include "View.SelectTeamAndProject.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// ---------------------------------------------------------------------------
// TVectorImage

TVectorImage::TVectorImage(TShape AShape, QWidget *AParent) : QWidget(AParent), FShape(AShape) {
  setFixedSize(PictureSize);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  Accessibility::Describe(
      this, QAccessible::Button,
      [AShape] { return AccessibleText(AShape == TShape::Close ? TAccessibleText::Close : TAccessibleText::Minimise); },
      true);
}

void TVectorImage::paintEvent(QPaintEvent *) {
  // Our own pictures, grey at rest and dark under the pointer, drawn for
  // the screen's scale.
  const QIcon picture = Pictures::Icon(PictureName(FShape, FHover), size());
  QPainter painter(this);
  picture.paint(&painter, rect());
}

QString TVectorImage::PictureName(TShape AShape, bool AHover) {
  const QString name = AShape == TShape::Close ? QStringLiteral("window-close") : QStringLiteral("window-min");
  return AHover ? name + QStringLiteral("-hover") : name;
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
// TCardShadow

TCardShadow::TCardShadow(QWidget *AParent) : QWidget(AParent) {}

void TCardShadow::SetCard(QWidget *ACard, const ControlUtils::TSoftShadow &AShadow) {
  FCard = ACard;
  ShadowEffect1 = AShadow;
  update();
}

void TCardShadow::paintEvent(QPaintEvent *) {
  if (!FCard)
    return;
  QPainter painter(this);
  // The card fills itself with white.
  ShadowEffect1.Paint(painter, FCard->geometry(), true);
}

// ---------------------------------------------------------------------------
// TPaddedStack

namespace {
// The views lie on top of each other (the selection view stays under the
// main view); the newest is in front. QStackedLayout hands every view the
// whole rectangle and ignores its own margins, so the content area's top
// padding is taken off here.
class TPaddedStack : public QStackedLayout {
public:
  explicit TPaddedStack(QWidget *AParent) : QStackedLayout(AParent) { setStackingMode(QStackedLayout::StackAll); }
  void setGeometry(const QRect &ARect) override {
    QStackedLayout::setGeometry(ARect.marginsRemoved(contentsMargins()));
  }
};
} // namespace

// ---------------------------------------------------------------------------
// TForm_Main

TForm_Main::TForm_Main(const TForm_MainSetup &ASetup, QWidget *AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("Form_Main"));
  setWindowTitle(QStringLiteral("Brio"));
  // No system frame; the minimise hint keeps the taskbar's minimise working.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setAttribute(Qt::WA_TranslucentBackground);

  Rect_Shadow = new TCardShadow(this);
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

  // Distance 3 straight down, soft, black at 0.2.
  static_cast<TCardShadow *>(Rect_Shadow)->SetCard(Rect_Background, {12, QPointF(0, 3), QColor(0, 0, 0, 51)});

  auto *cardLayout = new QVBoxLayout(Rect_Background);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);
  cardLayout->addSpacing(10);

  Lay_Title = new QWidget(Rect_Background);
  Lay_Title->setObjectName(QStringLiteral("Lay_Title"));
  Lay_Title->setFixedHeight(16);
  cardLayout->addWidget(Lay_Title);
  // The buttons sit at the band's right end (right margin 10, 3 from its top,
  // 10 apart, the close button outermost), but above the card: overlays laid
  // over the card, the busy overlay among them, never cover them, so the
  // window can always be closed or minimised.
  Lay_TitleButtons = new QWidget(Rect_Shadow);
  Lay_TitleButtons->setObjectName(QStringLiteral("Lay_TitleButtons"));
  Lay_TitleButtons->resize(30, 10);
  Img_Min = new TVectorImage(TVectorImage::TShape::Minimise, Lay_TitleButtons);
  Img_Min->setObjectName(QStringLiteral("Img_Min"));
  Img_Min->move(0, 0);
  Img_Min->SetOnClick([this] { Img_MinClick(); });
  Img_Close = new TVectorImage(TVectorImage::TShape::Close, Lay_TitleButtons);
  Img_Close->setObjectName(QStringLiteral("Img_Close"));
  Img_Close->move(20, 0);
  Img_Close->SetOnClick([this] { Img_CloseClick(); });
  Lay_TitleButtons->raise();
  Lay_Title->installEventFilter(this);
  Rect_Background->installEventFilter(this);

  Lay_Content = new QWidget(Rect_Background);
  Lay_Content->setObjectName(QStringLiteral("Lay_Content"));
  FContentLayout = new TPaddedStack(Lay_Content);
  FContentLayout->setContentsMargins(0, 0, 0, 0);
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
  TBrioApplication::SetErrorHandler(nullptr);
  // FormDestroy: the listener goes first; its notify server may call us.
  delete FPreviewListener;
  FPreviewListener = nullptr;
  // The views go before the singletons they use: a run still in progress is
  // told to stop before the model it reports to is freed, and no deferred
  // call of a view runs any more (their timers are children of this window
  // and go with it).
  ViewManager()->HideIndicator();
  for (QWidget *child : Lay_Content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    delete child;
  SetDeferredCallOwner(nullptr);
  UserManager()->SetOnLogout(nullptr);
  FreeUserManager(); // saves the profile
  FreeAppOptions();
  FreeBrioModel();
}

void TForm_Main::FormCreate(const TForm_MainSetup &ASetup) {
  FContentLayout->setContentsMargins(0, 10, 0, 0);
  setFixedSize(304, 404);
  InitStringResource();
  // Deferred calls of the views belong to the window: none runs after it.
  SetDeferredCallOwner(this);
  TBrioApplication::SetErrorHandler([this](const QString &AMessage) { OnApplicationError(AMessage); });
  ViewManager()->SetAlertParent(Rect_Background);
  // The first use creates the user manager, which loads the profile.
  UserManager()->SetOnLogout([this](QObject *) { DoLogout(); });
  FPreviewListener = new TAxurePreviewListener(this, ASetup.NotifyPort, ASetup.Templates);
  FPreviewListener->SetOnActivateEvent([this](QObject *ASender) { DoActivate(ASender); });
  FPreviewListener->SetOnAxurePreviewState([this](bool AIsPreview) { DoPreviewState(AIsPreview); });
  FPreviewPort = QString::number(ASetup.PreviewPort);
  FPreviewListener->SetURL(PreviewURL(FPreviewPort));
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
  // The upload on every preview watches while the person works in Axure.
  if (FMainView && FMainView->IsAutoUploadOn())
    return;
  if (FPreviewListener)
    FPreviewListener->SetEnable(false);
}

void TForm_Main::Img_CloseClick() { close(); }

void TForm_Main::Img_MinClick() { showMinimized(); }

void TForm_Main::DoActivate(QObject *) {
  // Called on a notify-server thread: hand over, never touch widgets here.
  PostToThreadOf(this, [this] {
    BringForward();
    if (FMainView)
      FMainView->PreviewOpened();
  });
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
    FMainView->PreviewStateChange(AIsPreview);
}

QString TForm_Main::PreviewURL(const QString &APort) const {
  return QStringLiteral("http://127.0.0.1:") + APort + QStringLiteral("/data/document.js");
}

// ---------------------------------------------------------------------------
// The session

void TForm_Main::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  if (!FIsInit) {
    FIsInit = true;
    FormShow();
  }
}

void TForm_Main::FormShow() {
  // Busy while a remembered account is checked with the service; with none,
  // the check fails at once and the overlay would go again unseen.
  if (UserManager()->CurrentUser())
    ViewManager()->ShowIndicator();
  QPointer<TForm_Main> self(this);
  UserManager()->CheckOnlineLogin(
      this,
      [self] {
        if (!self)
          return;
        if (AppOptions()->Context()->HasUsed)
          self->ShowMainView();
        else
          self->ShowSelectTeamAndProjectView();
      },
      [self](const QString &) {
        if (!self)
          return;
        ViewManager()->HideIndicator();
        self->ShowLoginView();
      });
  TCommonPresenter::CheckUpdate(false);
}

void TForm_Main::PreparePictures() {
  for (const auto shape : {TVectorImage::TShape::Minimise, TVectorImage::TShape::Close})
    Pictures::PrepareIcon(TVectorImage::PictureName(shape, false), TVectorImage::PictureSize);
  TFrame_Login::PreparePictures();
}

// Views are made inside the content area: made elsewhere, the stack would
// move them there, and moving a widget tree polishes all of it again.
void TForm_Main::PlaceView(QWidget *AView) {
  FContentLayout->addWidget(AView);
  FContentLayout->setCurrentWidget(AView);
  FViews.append(AView);
  ShowFrontView();
}

// The view goes once the current event is over (it may be inside one of its
// own handlers); the one below it shows again at once.
void TForm_Main::ReleaseView(QWidget *AView) {
  if (!AView)
    return;
  FViews.removeAll(AView);
  FContentLayout->removeWidget(AView);
  AView->hide();
  AView->deleteLater();
  ShowFrontView();
}

// A covered view is hidden, not only covered: it could otherwise still take
// the focus and the keys (Tab, then the arrows) and act unseen.
void TForm_Main::ShowFrontView() {
  FViews.removeAll(nullptr);
  for (qsizetype i = 0; i < FViews.size(); ++i) {
    QWidget *view = FViews[i];
    if (i + 1 == FViews.size()) {
      view->show();
      view->raise();
    } else {
      view->hide();
    }
  }
}

void TForm_Main::FollowTitle() {
  // In the card's own terms: 10 from the band's right end, 3 from its top.
  const QRect band(Lay_Title->mapTo(Rect_Shadow, QPoint(0, 0)), Lay_Title->size());
  Lay_TitleButtons->move(band.right() + 1 - 10 - Lay_TitleButtons->width(), band.top() + 3);
}

void TForm_Main::ShowLoginView() {
  auto *login = new TFrame_Login(Lay_Content);
  QPointer<TFrame_Login> guard(login);
  login->SetOnLoginStateChange([this, guard] {
    if (AppOptions()->Context()->HasUsed)
      ShowMainView();
    else
      ShowSelectTeamAndProjectView();
    // This runs inside the view's own handler: it goes once that is over.
    ReleaseView(guard.data());
  });
  PlaceView(login);
}

void TForm_Main::ShowSelectTeamAndProjectView() {
  auto *select = new TFrame_SelectTeamAndProject(Lay_Content);
  select->SetOnCloseProc([this] { ShowMainView(); });
  PlaceView(select);
}

void TForm_Main::ShowMainView() {
  Q_ASSERT(!FMainView);
  if (FMainView)
    return;
  auto *view = new TFrame_Main(Lay_Content);
  view->SetPort(FPreviewPort);
  FMainView = view;
  PlaceView(view);
  view->SetOnStartUploadEvent([this](QObject *) { DoStartUpload(); });
  view->SetOnEndUploadEvent([this](QObject *) { DoEndUpload(); });
  view->PreviewStateChange(FPreviewListener->IsPreviewState());
  QPointer<TFrame_Main> guard(view);
  view->SetOnPortChange([this, guard] {
    if (guard)
      FPreviewListener->SetURL(PreviewURL(guard->Port()));
  });
  FPreviewListener->SetURL(PreviewURL(view->Port()));
  FPreviewListener->SetEnable(true);
  if (!FPreviewListener->IsRunning())
    FPreviewListener->Start();
}

void TForm_Main::HideMainView() {
  FPreviewListener->SetEnable(false);
  delete FMainView.data();
  FMainView = nullptr;
  ShowFrontView();
}

void TForm_Main::DoLogout() {
  HideMainView();
  ShowLoginView();
}

void TForm_Main::OnApplicationError(const QString &AMessage) {
  auto *feedback = new TFrame_Feedback(this);
  feedback->setParent(Lay_Content);
  ControlUtils::AlignToContents(feedback);
  FViews.append(feedback);
  ShowFrontView();
  feedback->SetErrorInfo(AMessage);
  QPointer<TFrame_Feedback> guard(feedback);
  feedback->SetOnCloseProc([this, guard] { ReleaseView(guard.data()); });
}

void TForm_Main::DoStartUpload() { FPreviewListener->SetEnable(false); }

void TForm_Main::DoEndUpload() { FPreviewListener->SetEnable(true); }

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
  // A run in progress stops here: nothing of it reports any more. So do the
  // service's requests still under way (a sign-in that hangs, say): closing
  // under the busy overlay must not wait for their time-outs.
  if (FMainView)
    FMainView->CancelUpload();
  NetworkServiceGroup()->AbortAllRequest();
  ViewManager()->HideIndicator();
  AppOptions()->Save();
  if (FPreviewListener)
    FPreviewListener->Stop();
  AEvent->accept();
}

bool TForm_Main::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if ((AWatched == Lay_Title || AWatched == Rect_Background) &&
      (AEvent->type() == QEvent::Move || AEvent->type() == QEvent::Resize)) {
    FollowTitle();
    return false;
  }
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
    // Written to the disk when the window closes.
    AppOptions()->Context()->WindowX = x();
    AppOptions()->Context()->WindowY = y();
  }
}
