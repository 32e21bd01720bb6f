// The sign-in page: account and password, the sign-in button and three
// links. It also carries a QR-code sign-in and a private-deployment mode
// (the address of a private installation of the service), both present but
// switched off as the page is built.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TBrioImage;
class TBrioRect;
class TLsImage;
class TLslabel;

class TFrame_Login : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Login(QWidget *AOwner);
  ~TFrame_Login() override;
  // Makes the view's pictures ahead of its first showing.
  static void PreparePictures();

  // Called once a sign-in has succeeded (either way), after the busy
  // overlay is gone. The owner frees the view in it.
  const std::function<void()> &OnLoginStateChange() const { return FOnLoginStateChange; }
  void SetOnLoginStateChange(std::function<void()> AProc) { FOnLoginStateChange = std::move(AProc); }

  // The private-deployment mode shows the address field and signs in at the
  // address typed there. Off unless turned on.
  bool IsPrivateDeployment() const { return FIsPrivateDeployment; }
  void SetIsPrivateDeployment(bool AValue);
  // The row with the QR-code sign-in link. Hidden unless shown.
  void SetWeChatLinkVisible(bool AValue);

  // Handlers of the form's controls.
  void Btn_LoginClick();
  void Lab_RegisterClick();
  void Lab_ForgotPasswordClick();
  void Lab_TutorialClick();
  void Lab_WeChatClick();
  void Img_CloseClick();
  void Timer_WechatTimer();

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void MakeQRPanel();
  void LayoutForm();
  void LayoutLinks();
  void ShowHint(const QString &AText);

  TBrioRect *Rect_Background = nullptr;
  QWidget *Lay_Content = nullptr;
  QWidget *Lay_Logo = nullptr;
  TBrioImage *Img_Logo = nullptr;
  QLineEdit *Edt_Address = nullptr;
  QLineEdit *Edt_Account = nullptr;
  QLineEdit *Edt_Password = nullptr;
  QWidget *Layout1 = nullptr;
  QLabel *Lab_LoginHint = nullptr;
  QPushButton *Btn_Login = nullptr;
  QWidget *Lay_WeChat = nullptr;
  TLslabel *Lab_WeChat = nullptr;
  QWidget *Lay_Bottom = nullptr;
  TLslabel *Lab_Register = nullptr;
  TLslabel *Lab_ForgotPassword = nullptr;
  TLslabel *Lab_Tutorial = nullptr;
  // Moved under the overlay parent while shown; freed with the view.
  // The QR panel: made at its first opening.
  bool FQRPanelMade = false;
  QPointer<TBrioRect> Rect_Mask;
  TBrioRect *Rect_WeChat = nullptr;
  QLabel *Img_QRCode = nullptr;
  QLabel *Lab_WeChatHint = nullptr;
  TLsImage *Img_Close = nullptr;
  QTimer *Timer_Wechat = nullptr;

  QString FTicket;
  bool FIsPrivateDeployment = false;
  // A sign-in is under way: a second Enter or click must not send another
  // one (its success would report, and free the view, twice).
  bool FSigningIn = false;
  std::function<void()> FOnLoginStateChange;
};
