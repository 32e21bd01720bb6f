#include "View.Login.h"

#include "LSControls.h"
#include "LsImage.h"
#include "Model.Brio.h"
#include "Tessel.SystemUtils.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "Tessel.Tasks.h"
#include "Tessel.Validate.h"
#include "UBrioControls.h"
#include "UControlUtils.h"
#include "UDialogParts.h"
#include "UKeyScope.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UPictures.h"
#include "UStyleBook.h"
#include "UUserManager.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {
constexpr int kColumnWidth = 180;
const QColor kLinkColor = QColor::fromRgba(0xFFFE4066);
const QString kLogo = QStringLiteral("logo-38");
constexpr QSize kLogoSize(38, 38);

TLslabel *MakeLink(QWidget *AParent, const char *AName, const QString &AText, QRgb ANormalColor) {
  auto *label = new TLslabel(AParent);
  label->setObjectName(QLatin1String(AName));
  label->SetIsLink(true);
  label->SetLinkColor(kLinkColor);
  label->SetIsUnderLine(false);
  label->SetAutoSize(true);
  label->SetFontNormalColor(QColor::fromRgba(ANormalColor));
  label->setCursor(Qt::PointingHandCursor);
  label->setText(AText);
  return label;
}

QLineEdit *MakeEdit(QWidget *AParent, const char *AName, TOrcaMessageID APrompt) {
  auto *edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  edit->setPlaceholderText(CurrentMessages[APrompt]);
  edit->resize(kColumnWidth, 32);
  StyleBook::SetStyleLookup(edit, QStringLiteral("editstyle"));
  // The prompt goes when the user types: the field keeps it as its name.
  Accessibility::Name(edit, [APrompt] { return CurrentMessages[APrompt]; });
  return edit;
}
} // namespace

TFrame_Login::TFrame_Login(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Login"));
  resize(280, 380);

  Rect_Background = new TBrioRect(this);
  Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
  Rect_Background->SetFill(Qt::white);
  StyleBook::SetStyleLookup(Rect_Background, QStringLiteral("rectbackground"));

  Lay_Content = new QWidget(Rect_Background);
  Lay_Content->setObjectName(QStringLiteral("Lay_Content"));

  Lay_Logo = new QWidget(Lay_Content);
  Lay_Logo->setObjectName(QStringLiteral("Lay_Logo"));
  Img_Logo = new TBrioImage(Lay_Logo);
  Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
  Img_Logo->SetBitmap(Pictures::Icon(kLogo, kLogoSize));
  Accessibility::Describe(Img_Logo, QAccessible::Graphic, [] { return AccessibleText(TAccessibleText::Logo); });

  Edt_Account = MakeEdit(Lay_Content, "Edt_Account", TOrcaMessageID::msgLoginAccountPromt);
  Edt_Password = MakeEdit(Lay_Content, "Edt_Password", TOrcaMessageID::msgPassword);
  Edt_Password->setEchoMode(QLineEdit::Password);
  Edt_Account->installEventFilter(this);
  Edt_Password->installEventFilter(this);

  Layout1 = new QWidget(Lay_Content);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  Lab_LoginHint = new QLabel(Layout1);
  Lab_LoginHint->setObjectName(QStringLiteral("Lab_LoginHint"));
  Lab_LoginHint->setTextFormat(Qt::PlainText); // the service's refusals: never markup
  StyleBook::SetStyleLookup(Lab_LoginHint, QStringLiteral("hintlabel"));
  // The line's own size, not the style's 10.
  StyleBook::SetFontPixelSize(Lab_LoginHint, 11);
  Lab_LoginHint->setAlignment(Qt::AlignCenter);
  Lab_LoginHint->setWordWrap(false);
  Lab_LoginHint->hide();

  Btn_Login = new QPushButton(CurrentMessages[TOrcaMessageID::msgLogin], Lay_Content);
  Btn_Login->setObjectName(QStringLiteral("Btn_Login"));
  Btn_Login->setCursor(Qt::PointingHandCursor);
  StyleBook::SetStyleLookup(Btn_Login, QStringLiteral("redbuttonstyle"));
  connect(Btn_Login, &QPushButton::clicked, this, [this] { Btn_LoginClick(); });
  ControlUtils::ClickOnEnter(Btn_Login);

  Lay_Bottom = new QWidget(Rect_Background);
  Lay_Bottom->setObjectName(QStringLiteral("Lay_Bottom"));
  Lab_Register = MakeLink(Lay_Bottom, "Lab_Register", CurrentMessages[TOrcaMessageID::msgLoginRegister], 0xFFAAAAAA);
  Lab_Register->SetOnClick([this] { Lab_RegisterClick(); });
  Lab_ForgotPassword =
      MakeLink(Lay_Bottom, "Lab_ForgotPassword", CurrentMessages[TOrcaMessageID::msgLoginForgotPassword], 0xFFAAAAAA);
  Lab_ForgotPassword->SetOnClick([this] { Lab_ForgotPasswordClick(); });
  Lab_Tutorial =
      MakeLink(Lay_Bottom, "Lab_Tutorial", CurrentMessages[TOrcaMessageID::msgLoginViewTutorial], 0xFFAAAAAA);
  Lab_Tutorial->SetOnClick([this] { Lab_TutorialClick(); });

  Timer_Wechat = new QTimer(this);
  Timer_Wechat->setObjectName(QStringLiteral("Timer_Wechat"));
  Timer_Wechat->setInterval(3000);
  connect(Timer_Wechat, &QTimer::timeout, this, [this] { Timer_WechatTimer(); });

  FIsPrivateDeployment = false;
  LayoutForm();

  // Once the owner has placed and shown the view.
  CallByTimeOut(
      10,
      [this] {
        QLineEdit *target = FIsPrivateDeployment && Edt_Address ? Edt_Address : Edt_Account;
        target->setFocus(Qt::OtherFocusReason);
      },
      this);
}

void TFrame_Login::PreparePictures() { Pictures::PrepareIcon(kLogo, kLogoSize); }

TFrame_Login::~TFrame_Login() {
  // The QR layer may live under the overlay parent; it is still ours.
  if (Rect_Mask && Rect_Mask->parent() != this)
    delete Rect_Mask.data();
}

void TFrame_Login::SetIsPrivateDeployment(bool AValue) {
  FIsPrivateDeployment = AValue;
  // The address field and the QR link are made when first shown: most
  // sign-ins use neither, and the window's first frame need not wait for
  // them.
  if (AValue && !Edt_Address) {
    Edt_Address = MakeEdit(Lay_Content, "Edt_Address", TOrcaMessageID::msgLoginAddress);
    setTabOrder(Edt_Address, Edt_Account); // it comes first
  }
  if (Edt_Address)
    Edt_Address->setVisible(AValue);
  LayoutForm();
}

void TFrame_Login::SetWeChatLinkVisible(bool AValue) {
  if (AValue && !Lay_WeChat) {
    Lay_WeChat = new QWidget(Lay_Content);
    Lay_WeChat->setObjectName(QStringLiteral("Lay_WeChat"));
    Lab_WeChat = MakeLink(Lay_WeChat, "Lab_WeChat", CurrentMessages[TOrcaMessageID::msgLoginWeChat], 0xFF666666);
    Lab_WeChat->SetOnClick([this] { Lab_WeChatClick(); });
  }
  if (Lay_WeChat)
    Lay_WeChat->setVisible(AValue);
  LayoutForm();
}

void TFrame_Login::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  LayoutForm();
}

// The column stacks its parts from the top, each after its top margin,
// skipping hidden ones; the link row sits at the bottom of the frame and
// the QR link at the bottom of the column.
void TFrame_Login::LayoutForm() {
  Rect_Background->setGeometry(rect());
  const int bottomTop = height() - 16 - 16;
  Lay_Bottom->setGeometry(0, bottomTop, width(), 16);
  Lay_Content->setGeometry((width() - kColumnWidth) / 2, 10, kColumnWidth, std::max(0, bottomTop - 20));

  int y = 0;
  auto stack = [&y](QWidget *AWidget, int ATopMargin, int AHeight, int ABottomMargin = 0) {
    if (AWidget->isHidden())
      return;
    y += ATopMargin;
    AWidget->setGeometry(0, y, kColumnWidth, AHeight);
    y += AHeight + ABottomMargin;
  };
  stack(Lay_Logo, 10, 40, 10);
  if (Edt_Address)
    stack(Edt_Address, 10, 32);
  stack(Edt_Account, 10, 32);
  stack(Edt_Password, 10, 32);
  stack(Layout1, 15, 20);
  stack(Btn_Login, 6, 33);
  Img_Logo->setGeometry((kColumnWidth - 38) / 2, 1, 38, 38);
  Lab_LoginHint->setGeometry(Layout1->rect());
  if (Lay_WeChat) {
    Lay_WeChat->setGeometry(0, Lay_Content->height() - 20 - 16, kColumnWidth, 16);
    Lab_WeChat->move((kColumnWidth - Lab_WeChat->width()) / 2, (16 - Lab_WeChat->height()) / 2);
  }

  LayoutLinks();
}

// Register 16 from the left edge, Tutorials 16 from the right and Forgot
// password centred, as long as the three keep apart. Longer texts (some
// languages' are) move the middle one to share the free room evenly; only
// when even that is too little are the widest cut to one common width,
// ending in an ellipsis, with their full text as their hint.
void TFrame_Login::LayoutLinks() {
  constexpr int kSide = 16;
  constexpr int kGap = 8;
  TLslabel *const links[3] = {Lab_Register, Lab_ForgotPassword, Lab_Tutorial};
  int want[3];
  int widths[3];
  for (int i = 0; i < 3; ++i) {
    links[i]->ensurePolished(); // the style's font decides the width
    links[i]->setMaximumWidth(QWIDGETSIZE_MAX);
    want[i] = widths[i] = links[i]->sizeHint().width();
  }
  const int room = std::max(0, width() - 2 * kSide - 2 * kGap);
  if (want[0] + want[1] + want[2] > room) {
    // The narrow ones keep their width; the rest share what is left.
    int order[3] = {0, 1, 2};
    std::sort(std::begin(order), std::end(order), [&](int A, int B) { return want[A] < want[B]; });
    int left = room;
    for (int k = 0; k < 3; ++k) {
      const int i = order[k];
      const int share = left / (3 - k);
      widths[i] = std::min(want[i], share);
      left -= widths[i];
    }
  }
  const int leftEnd = kSide + widths[0];
  const int rightStart = width() - kSide - widths[2];
  int middle = (width() - widths[1]) / 2;
  if (middle < leftEnd + kGap || middle + widths[1] > rightStart - kGap)
    middle = leftEnd + (rightStart - leftEnd - widths[1]) / 2;
  const int xs[3] = {kSide, middle, rightStart};
  for (int i = 0; i < 3; ++i) {
    TLslabel *link = links[i];
    const int h = link->sizeHint().height();
    // The cap also holds when the label fits itself to its text again.
    if (widths[i] < want[i])
      link->setMaximumWidth(widths[i]);
    link->setGeometry(xs[i], (16 - h) / 2, widths[i], h);
    if (widths[i] < want[i])
      HintManager()->SetHint(link, link->text(), QString(), -1);
    else if (HintManager()->IsRegistered(link))
      HintManager()->CancelHint(link);
  }
}

bool TFrame_Login::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if ((AWatched == Edt_Account || AWatched == Edt_Password) && AEvent->type() == QEvent::KeyRelease) {
    const auto *key = static_cast<QKeyEvent *>(AEvent);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat())
      Btn_LoginClick();
  } else if (AEvent->type() == QEvent::Resize && Rect_Mask && AWatched == Rect_Mask) {
    // (The event's kind first: the mask still sends events from its
    // destructor, when it may no longer be taken for a TBrioRect.)
    Rect_WeChat->move((Rect_Mask->width() - Rect_WeChat->width()) / 2,
                      (Rect_Mask->height() - Rect_WeChat->height()) / 2);
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TFrame_Login::ShowHint(const QString &AText) {
  Lab_LoginHint->setText(AText);
  Lab_LoginHint->show();
  Accessibility::Alert(Lab_LoginHint);
}

void TFrame_Login::Btn_LoginClick() {
  if (FSigningIn)
    return;
  if (FIsPrivateDeployment && Edt_Address && Edt_Address->text().isEmpty()) {
    ShowHint(CurrentMessages[TOrcaMessageID::msgLoginAddressInValidateHint]);
    return;
  }
  const QString account = Edt_Account->text();
  // One text for both refusals: the user is not told which field is wrong.
  if (!IsValidEmail(account) && !IsValidMobile(account)) {
    ShowHint(CurrentMessages[TOrcaMessageID::msgLoginAccountInValidateHint]);
    return;
  }
  const QString password = Edt_Password->text();
  if (!IsValidPassword(password)) {
    ShowHint(CurrentMessages[TOrcaMessageID::msgLoginAccountInValidateHint]);
    return;
  }
  if (FIsPrivateDeployment && Edt_Address)
    BrioModel()->SetPrivateDeploymentApi(Edt_Address->text());

  FSigningIn = true;
  ViewManager()->ShowIndicator();
  QPointer<TFrame_Login> self(this);
  UserManager()->Login(
      this, TrimBelowSpace(account), password,
      [self] {
        ViewManager()->HideIndicator();
        if (!self)
          return;
        self->FSigningIn = false;
        // A copy runs: the owner frees the view, and the original, inside it.
        if (auto proc = self->FOnLoginStateChange)
          proc();
      },
      [self](const QString &AMessage) {
        ViewManager()->HideIndicator();
        if (!self)
          return;
        self->FSigningIn = false;
        self->ShowHint(AMessage);
      });
}

void TFrame_Login::Lab_RegisterClick() { ShellOpen(BrioModel()->RegisterURL(), false); }
void TFrame_Login::Lab_ForgotPasswordClick() { ShellOpen(BrioModel()->ForgotPasswordURL(), false); }
void TFrame_Login::Lab_TutorialClick() { ShellOpen(BrioModel()->TutorialURL(), false); }

// The QR panel over its dimming layer, made when first opened: most
// sign-ins never show it, and the window's first frame need not wait for it.
void TFrame_Login::MakeQRPanel() {
  FQRPanelMade = true;
  Rect_Mask = new TBrioRect(this);
  Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
  Rect_Mask->SetFill(QColor::fromRgba(0x26000000));
  ControlUtils::AlignToContents(Rect_Mask);
  Rect_WeChat = new TBrioRect(Rect_Mask);
  Rect_WeChat->setObjectName(QStringLiteral("Rect_WeChat"));
  Rect_WeChat->SetFill(Qt::white);
  Rect_WeChat->SetRadius(4);
  Rect_WeChat->resize(240, 238);
  Accessibility::Describe(Rect_WeChat, QAccessible::Dialog, [] { return CurrentMessages[TOrcaMessageID::msgLoginWeChat]; });
  Img_QRCode = new QLabel(Rect_WeChat);
  Img_QRCode->setObjectName(QStringLiteral("Img_QRCode"));
  Img_QRCode->setGeometry(54, 40, 132, 132);
  Img_QRCode->setScaledContents(true);
  Accessibility::Describe(Img_QRCode, QAccessible::Graphic,
                          [] { return CurrentMessages[TOrcaMessageID::msgLoginWeChatScan]; });
  Lab_WeChatHint = new QLabel(CurrentMessages[TOrcaMessageID::msgLoginWeChatScan], Rect_WeChat);
  Lab_WeChatHint->setObjectName(QStringLiteral("Lab_WeChatHint"));
  Lab_WeChatHint->setAlignment(Qt::AlignCenter);
  StyleBook::SetStyleLookup(Lab_WeChatHint, QStringLiteral("normallabel"));
  const int hintHeight = Lab_WeChatHint->sizeHint().height();
  Lab_WeChatHint->setGeometry(0, 238 - 30 - hintHeight, 240, hintHeight);
  Img_Close = new TLsImage(Rect_WeChat);
  Img_Close->setObjectName(QStringLiteral("Img_Close"));
  // The same picture under the pointer: only the cursor shows it is a button.
  const QIcon close = Pictures::Icon(QStringLiteral("close-10"), QSize(10, 10));
  Img_Close->SetDefaultMultiResBitmap(close);
  Img_Close->SetHoverMultiResBitmap(close);
  Img_Close->setGeometry(220, 10, 10, 10);
  Img_Close->setCursor(Qt::PointingHandCursor);
  Accessibility::Describe(Img_Close, QAccessible::Button, [] { return AccessibleText(TAccessibleText::Close); });
  Img_Close->SetOnClick([this] { Img_CloseClick(); });
  Rect_Mask->installEventFilter(this); // keeps the panel centred
  // Keys stay on the panel while it shows; Escape closes it.
  KeyScope::Install(Rect_Mask, {{}, [this] { Img_CloseClick(); }, {}});
  Rect_Mask->hide();
}

void TFrame_Login::Lab_WeChatClick() {
  if (!FQRPanelMade)
    MakeQRPanel();
  if (!Rect_Mask)
    return; // the layer went with the card it was placed over
  Img_QRCode->clear();
  Timer_Wechat->stop();
  FTicket.clear();
  // Over the whole window card, not only this view.
  if (QWidget *parent = ViewManager()->AlertParent(); parent && Rect_Mask->parentWidget() != parent)
    Rect_Mask->setParent(parent);
  ControlUtils::AlignToContents(Rect_Mask);
  Rect_Mask->show();
  Rect_Mask->raise();
  Accessibility::Opened(Rect_WeChat, false);

  ViewManager()->ShowIndicator();
  QPointer<TFrame_Login> self(this);
  BrioModel()->GetQRCode(
      [self](const QString &ATicket, const QString &AQRCodeURL) {
        if (!self || !self->Rect_Mask || self->Rect_Mask->isHidden()) {
          ViewManager()->HideIndicator();
          return;
        }
        self->FTicket = ATicket;
        BrioModel()->DownloadQRCode(
            AQRCodeURL,
            [self, ATicket](QBuffer *AImage) {
              ViewManager()->HideIndicator();
              // Closed, or opened again for a newer ticket, meanwhile.
              if (!self || self->FTicket != ATicket || !self->Rect_Mask || self->Rect_Mask->isHidden())
                return;
              AImage->seek(0);
              QImage image;
              if (!image.loadFromData(AImage->data()))
                return; // not a picture: the panel stays empty, no polling
              self->Img_QRCode->setPixmap(QPixmap::fromImage(image));
              self->Timer_Wechat->start();
            },
            [] { ViewManager()->HideIndicator(); });
      },
      [] { ViewManager()->HideIndicator(); });
}

void TFrame_Login::Timer_WechatTimer() {
  QPointer<TFrame_Login> self(this);
  const QString ticket = FTicket;
  BrioModel()->CheckWeChatLogin(
      ticket,
      [self, ticket](const TUserInfo &AUser) {
        // A late answer for a panel closed or reopened since is not a sign-in.
        if (!self || self->FTicket != ticket || !self->Timer_Wechat->isActive())
          return;
        // Stopped here so an owner that keeps the view is not told twice.
        self->Timer_Wechat->stop();
        UserManager()->SetCurrentUser(&AUser);
        // A copy runs: the owner frees the view, and the original, inside it.
        if (auto proc = self->FOnLoginStateChange)
          proc();
      },
      [] { ViewManager()->HideIndicator(); });
}

void TFrame_Login::Img_CloseClick() {
  if (Rect_Mask)
    Rect_Mask->hide();
  Timer_Wechat->stop();
}
