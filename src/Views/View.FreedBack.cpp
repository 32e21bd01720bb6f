/*
 * Builds the report page, lets the user edit the error text and posts it as form data with facts
 * about the client and the system. The memo holds the report: SetErrorInfo fills it, each change
 * passes through Memo_InfoChangeTracking to show or hide the prompt, and Btn_SubmitClick reads it
 * on the click. The answer arrives in DoReportSent or DoReportFailed, which take the busy
 * indicator down and tell the user the result. Only a JSON object whose code reads as 0 leads on
 * to FOnCloseProc; a failure or a refusal leaves the page and its text in place.
 */
#include "View.FreedBack.h"

#include "BrioConfig.h"
#include "LSControls.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "Model.Brio.h"
#include "Platform.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.SystemUtils.h"
#include "Tessel.Tasks.h"
#include "UBrioControls.h"
#include "UBrioTypes.h"
#include "UControlUtils.h"
#include "ULanguageManager.h"
#include "UModalDialogs.h"
#include "UPictures.h"
#include "UStyleBook.h"
#include "UUserManager.h"
#include "UViewManager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {
QString ClientVersion() { return QLatin1String(BrioConfig::ClientVersion); }

// Without a primary screen the text is "(0,0)", so the field has the same form in both cases.
QString ScreenSizeText() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return QStringLiteral("(0,0)");
  // Whole device pixels, as the screen reports its resolution.
  const qreal ratio = screen->devicePixelRatio();
  // QScreen gives its size in device-independent pixels, so the ratio undoes the scaling: 1536 by
  // 864 at a ratio of 1.25 becomes "(1920,1080)". Rounding is needed because the product may have
  // a fraction.
  const QSize size = screen->size();
  return QStringLiteral("(%1,%2)").arg(qRound(size.width() * ratio)).arg(qRound(size.height() * ratio));
}
} // namespace

TFrame_Feedback::TFrame_Feedback(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("Frame_Feedback"));
  resize(280, 380);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Rect_Background = new QWidget(this);
  Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
  Rect_Background->setProperty("styleName", QStringLiteral("rectbackground"));
  // A plain QWidget paints no background of its own. With this set it fills itself with the
  // palette's Window colour, which is made white below.
  Rect_Background->setAutoFillBackground(true);
  QPalette white = Rect_Background->palette();
  white.setColor(QPalette::Window, Qt::white);
  Rect_Background->setPalette(white);
  layout->addWidget(Rect_Background);

  Img_Logo = new TBrioImage(Rect_Background);
  Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
  // Centred by hand for a page 280 wide: (280 - 100) / 2 = 90. The same sum puts the 180 wide
  // button at 50. These positions do not follow a resize.
  Img_Logo->setGeometry(90, 40, 100, 35);
  Img_Logo->SetBitmap(Pictures::Icon(QStringLiteral("logo-100x35"), QSize(100, 35)));
  Accessibility::Describe(Img_Logo, QAccessible::Graphic, [] { return AccessibleText(TAccessibleText::Logo); });

  Lay_ErrorHint = new QWidget(Rect_Background);
  Lay_ErrorHint->setObjectName(QStringLiteral("Lay_ErrorHint"));
  Lay_ErrorHint->setGeometry(0, 90, 280, 20);
  auto *hintLayout = new QVBoxLayout(Lay_ErrorHint);
  hintLayout->setContentsMargins(0, 0, 0, 0);
  Lab_ErrorHint = new QLabel(Lay_ErrorHint);
  Lab_ErrorHint->setObjectName(QStringLiteral("Lab_ErrorHint"));
  Lab_ErrorHint->setAlignment(Qt::AlignCenter);
  StyleBook::SetStyleLookup(Lab_ErrorHint, QStringLiteral("normallabel"));
  hintLayout->addWidget(Lab_ErrorHint);

  Memo_Info = new QPlainTextEdit(Rect_Background);
  Memo_Info->setObjectName(QStringLiteral("Memo_Info"));
  Memo_Info->setGeometry(10, 136, 260, 136);
  Memo_Info->setContentsMargins(2, 2, 2, 2);
  StyleBook::SetStyleLookup(Memo_Info, QStringLiteral("memo"));
  // Tab leaves the memo, as in every other field: a report needs no tabs.
  Memo_Info->setTabChangesFocus(true);
  // The prompt over an empty memo is what it asks for.
  Accessibility::Name(Memo_Info, [] { return CurrentMessages[TOrcaMessageID::msgErrorPrompt]; });
  // The signal comes for typed text and for setPlainText alike, so SetErrorInfo need not touch the
  // prompt itself.
  connect(Memo_Info, &QPlainTextEdit::textChanged, this, [this] { Memo_InfoChangeTracking(); });

  // The prompt lies over the memo's text area and lets every click through.
  Lab_MemoPrompt = new QLabel(Memo_Info->viewport());
  Lab_MemoPrompt->setObjectName(QStringLiteral("Lab_MemoPrompt"));
  Lab_MemoPrompt->setAttribute(Qt::WA_TransparentForMouseEvents);
  Lab_MemoPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Lab_MemoPrompt->setWordWrap(true);
  StyleBook::SetStyleLookup(Lab_MemoPrompt, QStringLiteral("lightlabel"));
  {
    // Where the memo's first line starts, so the prompt sits in its place.
    const int margin = qRound(Memo_Info->document()->documentMargin());
    Lab_MemoPrompt->setContentsMargins(margin, margin, margin, margin);
    // The layout keeps the label as wide as the viewport, so the prompt wraps at the memo's width.
    // Its own margins are zero because the label already carries the document's margin.
    auto *promptLayout = new QVBoxLayout(Memo_Info->viewport());
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->addWidget(Lab_MemoPrompt);
  }

  Lab_Support = new TLslabel(Rect_Background);
  Lab_Support->setObjectName(QStringLiteral("Lab_Support"));
  Lab_Support->move(10, 277);
  StyleBook::SetStyleLookup(Lab_Support, QStringLiteral("lightlink"));
  Lab_Support->SetLinkColor(QColor::fromRgba(0xFFFE4066));
  Lab_Support->SetIsUnderLine(false);
  Lab_Support->SetIsLink(true);
  Lab_Support->setWordWrap(false);
  Lab_Support->setCursor(Qt::PointingHandCursor);
  Lab_Support->SetOnClick([this] { Lab_SupportClick(); });

  Btn_Submit = new QPushButton(Rect_Background);
  Btn_Submit->setObjectName(QStringLiteral("Btn_Submit"));
  Btn_Submit->setGeometry(50, 314, 180, 33);
  Btn_Submit->setCursor(Qt::PointingHandCursor);
  StyleBook::SetStyleLookup(Btn_Submit, QStringLiteral("redbuttonstyle"));
  connect(Btn_Submit, &QPushButton::clicked, this, [this] { Btn_SubmitClick(); });
  ControlUtils::ClickOnEnter(Btn_Submit);

  // Last, because both calls use controls made above. The memo has not changed yet, so no signal
  // has set the prompt's visibility and it has to be worked out once by hand.
  InitStringResource();
  Memo_InfoChangeTracking();
}

void TFrame_Feedback::InitStringResource() {
  Lab_ErrorHint->setText(CurrentMessages[TOrcaMessageID::msgErrorHint]);
  Lab_MemoPrompt->setText(CurrentMessages[TOrcaMessageID::msgErrorPrompt]);
  Lab_Support->setText(CurrentMessages[TOrcaMessageID::msgSupport]);
  Btn_Submit->setText(CurrentMessages[TOrcaMessageID::msgSubmit]);
}

void TFrame_Feedback::SetErrorInfo(const QString &AErrorInfo) { Memo_Info->setPlainText(AErrorInfo); }

// Narrows a range from both ends: first stops at the first character to keep, last one past the
// final one. For "\r\n a b\t" they end at 3 and 6, which gives "a b"; the inner space stays. In a
// text of nothing but such characters first runs up to last, and the result is empty.
QString TFrame_Feedback::TrimControls(const QString &AText) {
  qsizetype first = 0;
  qsizetype last = AText.size();
  while (first < last && AText.at(first).unicode() < 33)
    ++first;
  while (last > first && AText.at(last - 1).unicode() < 33)
    --last;
  return AText.mid(first, last - first);
}

QString TFrame_Feedback::SystemDescription() {
  using TOS = Platform::TOSVersion;
  const TOS os = Platform::OSVersion();
  // Starts as unknown and is replaced only for the two values tested below, so another
  // architecture still gets its line. The platform works the same way.
  QString architecture = QStringLiteral("UNKNOWN OS architecture");
  if (os.Architecture == TOS::TArchitecture::IntelX86)
    architecture = QStringLiteral("IntelX86");
  else if (os.Architecture == TOS::TArchitecture::IntelX64)
    architecture = QStringLiteral("IntelX64");
  QString platform = QStringLiteral("UNKNOWN OS Platform");
  if (os.Platform == TOS::TPlatform::Windows)
    platform = QStringLiteral("Windows");
  else if (os.Platform == TOS::TPlatform::MacOS)
    platform = QStringLiteral("MacOS");
  const QString eol = QStringLiteral("\r\n");
  return os.Description + eol + QStringLiteral("Architecture: ") + architecture + eol + QStringLiteral("Platform: ") +
         platform + eol + QStringLiteral("Build: ") + QString::number(os.Build) + eol + QStringLiteral("Major: ") +
         QString::number(os.Major) + eol + QStringLiteral("Minor: ") + QString::number(os.Minor) + eol +
         QStringLiteral("Name: ") + os.Name + eol + QStringLiteral("Service Pack - Major: ") +
         QString::number(os.ServicePackMajor) + eol + QStringLiteral("Service Pack - Minor: ") +
         QString::number(os.ServicePackMinor) + eol;
}

// The trimmed text serves only for this test: a memo holding just spaces and line ends still shows
// the prompt, and its contents are not changed.
void TFrame_Feedback::Memo_InfoChangeTracking() {
  Lab_MemoPrompt->setVisible(TrimControls(Memo_Info->toPlainText()).isEmpty());
}

void TFrame_Feedback::Lab_SupportClick() { ShellOpen(BrioModel()->SupportURL()); }

void TFrame_Feedback::Btn_SubmitClick() {
  // Goes up before the request is made, so that further clicks are kept from the button while the
  // report is under way.
  ViewManager()->ShowIndicator();
  const QString text = Memo_Info->toPlainText();
  auto *request = new THttpRequest(BrioModel()->FeedbackError());
  request->SetMethod(THttpMethod::HmPOST);
  request->SetBodyType(TBodyType::btFormData);
  request->SetSignatureMode(TSignatureMode::smNone);
  // The version travels twice: as a request parameter here and as the form field "version" below.
  request->AddParameter(QStringLiteral("clientversion"), ClientVersion());
  const auto field = [request](const char *AName, const QString &AValue) {
    request->AddFormHeader(QLatin1String(AName), AValue, TFormHeaderType::FhText);
  };
  field("version", ClientVersion());
  // With no current user the report goes without an Email field, not with an empty one.
  if (const TUserInfo *user = UserManager()->CurrentUser())
    field("Email", user->Email());
  // The memo is sent in two forms from the one text read above: trimmed here, and under "error"
  // untouched with a space and a line end added.
  field("script", TrimControls(text));
  field("version-display", QStringLiteral("Brio ") + ClientVersion());
  field("screenSize", ScreenSizeText());
  // Every language other than Chinese is reported as English.
  field("language", CurrentLanguageLocale() == TOrcaLanguageLocale::oslChinese ? QStringLiteral("Chinese")
                                                                               : QStringLiteral("English"));
  field("error", text + QStringLiteral(" \r\n"));
  field("system", SystemDescription());
  // Both procedures hold the page by a bare pointer and depend on AddFreeNotifySelf below to drop
  // them when the page goes.
  request->SetSuccessProc([this](const QString &AReply) { DoReportSent(AReply); });
  request->SetFailProc([this](THttpError) { DoReportFailed(); });
  // Destroying the page cancels the request: nothing is reported then.
  request->AddFreeNotifySelf(this);
  request->Start();
}

void TFrame_Feedback::DoReportSent(const QString &AReply) {
  ViewManager()->HideIndicator();
  // Starts as JSON null and stays so when parsing throws. The one is_object test below therefore
  // catches broken text as well as valid JSON of another kind, such as "[1]".
  nlohmann::json envelope;
  try {
    envelope = nlohmann::json::parse(AReply.toStdString());
  } catch (const nlohmann::json::exception &) {
  }
  if (!envelope.is_object()) {
    // Not the service's answer: the report may not have arrived.
    DoReportFailed();
    return;
  }
  // The service has answered but refused the report: its own message is shown and the page stays
  // open.
  if (JsonRead::Int(envelope, "code") != 0) {
    ShowModalMessage(JsonRead::Text(envelope, "message"));
    return;
  }
  // The page may be gone by the time the message returns, so the guard is tested before any member
  // is used again.
  QPointer<TFrame_Feedback> self(this);
  ShowModalMessage(CurrentMessages[TOrcaMessageID::msgFeedbackSucceedHint]);
  // The owner frees the page in the procedure: never while the reply is
  // still being handled.
  if (self)
    CallByTimeOut(
        10,
        [this] {
          // A copy runs, since freeing the page also destroys the stored procedure.
          const std::function<void()> proc = FOnCloseProc;
          if (proc)
            proc();
        },
        this);
}

// Serves both a request that failed and a reply that could not be used.
void TFrame_Feedback::DoReportFailed() {
  ViewManager()->HideIndicator();
  QString text = CurrentMessages[TOrcaMessageID::msgFeedbackFailedHint];
  // QString's arg() fills markers such as %1, not "%s", so the support address is put in by
  // replacement. A text without the marker is shown unchanged.
  text.replace(QStringLiteral("%s"), BrioModel()->SupportEmail());
  ShowModalMessage(text);
}
