// The one window of the program: a frameless, shadowed white card with its
// own close and minimise buttons, moved by dragging its title band. It owns
// the preview listener, pauses polling while it is inactive, and comes
// forward when a preview page opens in the browser.
//
// It also runs the session: at the first show it signs the remembered account
// in again, then shows the login view, the team-and-project selection or the
// main upload view, and lays the error report over whatever is showing when
// an error escapes an event handler. Closing it saves the options; destroying
// it frees the session's singletons.
#pragma once

#include "BrioConfig.h"
#include "UAxure.h"
#include "UControlUtils.h"
#include "View.Main.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QStackedLayout;

// A small picture drawn in code that acts as a button (hand cursor, click on
// release inside).
class TVectorImage : public QWidget {
public:
  enum class TShape { Close, Minimise };
  TVectorImage(TShape AShape, QWidget *AParent);
  void SetOnClick(std::function<void()> AProc) { FOnClick = std::move(AProc); }
  // The picture of a shape, at rest or under the pointer.
  static QString PictureName(TShape AShape, bool AHover);
  static constexpr QSize PictureSize{10, 10};

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  TShape FShape;
  bool FPressed = false;
  bool FHover = false;
  std::function<void()> FOnClick;
};

// The area around the card: it paints the card's soft shadow.
class TCardShadow : public QWidget {
public:
  explicit TCardShadow(QWidget *AParent);
  void SetCard(QWidget *ACard, const ControlUtils::TSoftShadow &AShadow);

  ControlUtils::TSoftShadow ShadowEffect1;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QPointer<QWidget> FCard;
};

// What the window hands its preview listener. The product uses the
// defaults; tests point them elsewhere.
struct TForm_MainSetup {
  int NotifyPort = BrioConfig::NotifyPort;
  int PreviewPort = BrioConfig::PreviewPort;
  TAxureTemplates Templates = TAxureTemplates::Default();
};

class TForm_Main : public QWidget {
  Q_OBJECT
public:
  explicit TForm_Main(const TForm_MainSetup &ASetup = TForm_MainSetup(), QWidget *AParent = nullptr);
  // Frees the listener first, which stops the notify server.
  ~TForm_Main() override;

  TAxurePreviewListener *PreviewListener() const { return FPreviewListener; }
  // The area every view is placed into (its layout stacks the views, the
  // newest in front).
  QWidget *ContentArea() const { return Lay_Content; }
  // The main upload view while it is shown.
  TFrame_Main *MainView() const { return FMainView.data(); }
  bool IsDraggingWindow() const { return FIsDraggingWindow; }
  // Makes the pictures of the window's first frame (its buttons, the
  // sign-in view's logo) before it shows; they need no font, so the start
  // makes them while the fonts are still being set up.
  static void PreparePictures();

  // A press here moves the window: left of the buttons, within the top band
  // (window client coordinates).
  static bool IsDragArea(const QPointF &APosition) { return APosition.x() < 240 && APosition.y() < 50; }

  // Brings the window forward without leaving it on top. Safe on any thread:
  // the work is handed to the interface thread.
  void DoActivate(QObject *ASender);
  // Passes the preview state to the main view when one is shown.
  void DoPreviewState(bool AIsPreview);

  // The session's views.
  void ShowLoginView();
  void ShowSelectTeamAndProjectView();
  void ShowMainView();
  void HideMainView();
  // Lays the error report over the current view.
  void OnApplicationError(const QString &AMessage);

protected:
  bool event(QEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void FormCreate(const TForm_MainSetup &ASetup);
  void InitStringResource();
  void FormActivate();
  void FormDeactivate();
  void Img_CloseClick();
  void Img_MinClick();
  void MouseDown(QMouseEvent *AEvent);
  void MouseMove(QMouseEvent *AEvent);
  void MouseUp(QMouseEvent *AEvent);
  void BringForward();
  void FormShow();
  void DoLogout();
  void DoStartUpload();
  void DoEndUpload();
  void PlaceView(QWidget *AView);
  void ReleaseView(QWidget *AView);
  void ShowFrontView();
  void FollowTitle();
  QString PreviewURL(const QString &APort) const;

  QWidget *Rect_Shadow = nullptr; // paints the card's shadow (ShadowEffect1)
  QWidget *Rect_Background = nullptr;
  QWidget *Lay_Title = nullptr;
  // The close and minimise buttons lie over the title band, above the card,
  // so no overlay laid over the card can cover them.
  QWidget *Lay_TitleButtons = nullptr;
  TVectorImage *Img_Close = nullptr;
  TVectorImage *Img_Min = nullptr;
  QWidget *Lay_Content = nullptr;
  QStackedLayout *FContentLayout = nullptr;

  bool FIsDraggingWindow = false;
  // The start-up sequence of the first show has run (session flow).
  bool FIsInit = false;
  // The main upload view while it is shown.
  QPointer<TFrame_Main> FMainView;
  // The views of the content area, the front one last. Only the front one
  // shows; those it covers stay alive, hidden.
  QList<QPointer<QWidget>> FViews;
  TAxurePreviewListener *FPreviewListener = nullptr;
  // Where the window system cannot move the window itself, we follow the
  // mouse instead.
  bool FFollowMouse = false;
  QPoint FDragOffset;
  QPointer<QWindow> FFilteredWindow;
  // The preview port a new main view starts with.
  QString FPreviewPort;
};
