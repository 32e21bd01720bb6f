#include "View.Main.h"

#include "BrioConfig.h"
#include "LSControls.h"
#include "LsImage.h"
#include "Model.Brio.h"
#include "Presenter.Common.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.SystemUtils.h"
#include "Tessel.Tasks.h"
#include "UAccessibility.h"
#include "UAccessibleTexts.h"
#include "UAppOptions.h"
#include "UAxurePageChanges.h"
#include "UAxureSource.h"
#include "UAxureWatch.h"
#include "UAxureWorker.h"
#include "UBrioControls.h"
#include "UClickFilter.h"
#include "UControlUtils.h"
#include "UKeyScope.h"
#include "UModalDialogs.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UPictures.h"
#include "UProgressBar.h"
#include "UStyleBook.h"
#include "UUserManager.h"
#include "UViewManager.h"
#include "View.Error.h"
#include "View.Indicator.h"
#include "View.SelectTeam.h"

#include "View.NewProject.h"
#include "View.SettingPort.h"
#include "View.UploadSuccess.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QMimeData>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Looked up at the moment of the call: a label keeps its old wording after a language change until
// InitStringResource sets it again.
QString Msg(TOrcaMessageID AID) { return CurrentMessages[AID]; }

// A rectangle in one colour, optionally rounded; it can take every click
// that reaches it.
class TPlainRect : public QWidget {
public:
  // With ATakesClicks off, a press goes to QWidget's own handler, which ignores it, so it travels
  // on to the parent.
  TPlainRect(QWidget *AParent, const QColor &AColor, qreal ARadius = 0, bool ATakesClicks = false)
      : QWidget(AParent), FColor(AColor), FRadius(ARadius), FTakesClicks(ATakesClicks) {}
  void SetColor(const QColor &AColor) {
    FColor = AColor;
    update();
  }
  QColor Color() const { return FColor; }

protected:
  void paintEvent(QPaintEvent *) override {
    // A fully transparent rectangle draws nothing but still receives the mouse, which is what the
    // blocking layer of a run relies on.
    if (FColor.alpha() == 0)
      return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FColor);
    painter.drawRoundedRect(QRectF(rect()), FRadius, FRadius);
  }
  // Accepting the press ends its way here; an ignored one would be offered to the parent next.
  void mousePressEvent(QMouseEvent *AEvent) override {
    if (FTakesClicks)
      AEvent->accept();
    else
      QWidget::mousePressEvent(AEvent);
  }
  void mouseReleaseEvent(QMouseEvent *AEvent) override {
    if (FTakesClicks)
      AEvent->accept();
    else
      QWidget::mouseReleaseEvent(AEvent);
  }

private:
  QColor FColor;
  qreal FRadius;
  bool FTakesClicks;
};

// One entry of the settings menu: white, light grey under the pointer.
class TMenuItem : public TPlainRect {
public:
  TMenuItem(QWidget *AParent, const QString &AName) : TPlainRect(AParent, Qt::white) {
    setObjectName(AName);
    setFixedSize(140, 30);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    FLabel = new QLabel(this);
    FLabel->setObjectName(AName + QStringLiteral("_Label"));
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    StyleBook::SetStyleLookup(FLabel, QStringLiteral("normallabel"));
    layout->addWidget(FLabel);
    Accessibility::Describe(this, QAccessible::MenuItem, [this] { return FLabel->text(); }, true);
  }
  QLabel *Label() const { return FLabel; }

protected:
  // The same grey marks the row chosen by keyboard in eventFilter. Pointer and keys write the one
  // colour, and the last to write wins.
  void enterEvent(QEnterEvent *AEvent) override {
    TPlainRect::enterEvent(AEvent);
    SetColor(QColor::fromRgba(0xFFF2F2F2));
  }
  void leaveEvent(QEvent *AEvent) override {
    TPlainRect::leaveEvent(AEvent);
    SetColor(Qt::white);
  }

private:
  QLabel *FLabel;
};

// The mark of a menu entry that is switched on: a small tick in the brand's
// red, drawn so that it looks the same on every system whatever its fonts.
class TCheckMark : public QWidget {
public:
  explicit TCheckMark(QWidget *AParent) : QWidget(AParent) {
    setFixedSize(10, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(0xFFFE4066), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF tick[] = {{1.0, 4.2}, {3.8, 6.8}, {9.0, 1.2}};
    painter.drawPolyline(tick, 3);
  }
};

// Frees an overlay from inside one of its own callbacks: hidden now, gone
// once the callback (which its procedure object holds) has returned.
void Release(QWidget *AOverlay) {
  // Null when the caller's guarded pointer finds the overlay already freed; there is nothing left
  // to do then.
  if (AOverlay) {
    AOverlay->hide();
    AOverlay->deleteLater();
  }
}

// AOpacity runs from 0 to 1 and becomes an alpha of 0 to 255, cut to a whole number: 0.16 gives
// 40.
QGraphicsDropShadowEffect *Shadow(QWidget *AParent, qreal AOpacity) {
  auto *effect = new QGraphicsDropShadowEffect(AParent);
  effect->setOffset(0, 3);
  effect->setBlurRadius(12);
  effect->setColor(QColor(0, 0, 0, int(AOpacity * 255)));
  return effect;
}

// The picture under the pointer is found by name, APicture plus "-hover", so a new tool needs both
// pictures.
TLsImage *ToolImage(QWidget *AParent, const QString &AName, const QString &APicture) {
  auto *image = new TLsImage(AParent);
  image->setObjectName(AName);
  image->setFixedSize(16, 16);
  image->setCursor(Qt::PointingHandCursor);
  image->SetDefaultMultiResBitmap(Pictures::Icon(APicture, QSize(16, 16)));
  image->SetHoverMultiResBitmap(Pictures::Icon(APicture + QStringLiteral("-hover"), QSize(16, 16)));
  return image;
}

TLslabel *LinkLabel(QWidget *AParent, const QString &AName) {
  auto *label = new TLslabel(AParent);
  label->setObjectName(AName);
  label->setCursor(Qt::PointingHandCursor);
  label->setWordWrap(false);
  // A link for the hand cursor only: the colours, hover included, are the
  // style's ("lightlink" or "hotlink").
  label->SetIsShowLinkColor(false);
  label->SetIsUnderLine(false);
  label->SetIsLink(true);
  StyleBook::SetStyleLookup(label, QStringLiteral("lightlink"));
  return label;
}
} // namespace

TFrame_Main::TFrame_Main(QWidget *AOwner) : QWidget(AOwner) {
  setAcceptDrops(true);
  setObjectName(QStringLiteral("Frame_Main"));
  resize(280, 380);

  auto *frameLayout = new QVBoxLayout(this);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  Rect_Background = new TPlainRect(this, Qt::white);
  Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
  StyleBook::SetStyleLookup(Rect_Background, QStringLiteral("rectbackground"));
  frameLayout->addWidget(Rect_Background);
  auto *background = new QVBoxLayout(Rect_Background);
  background->setContentsMargins(0, 0, 0, 0);
  background->setSpacing(0);

  // The row of tool pictures at the top, right-aligned.
  Lay_Controls = new QWidget(Rect_Background);
  Lay_Controls->setObjectName(QStringLiteral("Lay_Controls"));
  Lay_Controls->setFixedSize(248, 16);
  auto *controls = new QHBoxLayout(Lay_Controls);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(10);
  controls->addStretch(1);
  Img_New = ToolImage(Lay_Controls, QStringLiteral("Img_New"), QStringLiteral("tool-new"));
  Img_Refresh = ToolImage(Lay_Controls, QStringLiteral("Img_Refresh"), QStringLiteral("tool-refresh"));
  Img_Setting = ToolImage(Lay_Controls, QStringLiteral("Img_Setting"), QStringLiteral("tool-setting"));
  controls->addWidget(Img_New);
  controls->addWidget(Img_Refresh);
  controls->addWidget(Img_Setting);
  background->addSpacing(10);
  background->addWidget(Lay_Controls, 0, Qt::AlignHCenter);

  // The centre: the no-preview hint or the upload panel, 200 high, centred
  // vertically in the view whatever height the window gives it (placed on
  // every resize).
  background->addStretch(1);
  Lay_Center = new QWidget(Rect_Background);
  Lay_Center->setObjectName(QStringLiteral("Lay_Center"));
  Lay_Center->setGeometry(0, (height() - 200) / 2, width(), 200);

  Rect_NoPreview = new QWidget(Lay_Center);
  Rect_NoPreview->setObjectName(QStringLiteral("Rect_NoPreview"));
  Rect_NoPreview->setGeometry(0, 20, 280, 160);
  auto *noPreview = new QVBoxLayout(Rect_NoPreview);
  noPreview->setContentsMargins(0, 0, 0, 0);
  noPreview->setSpacing(4);
  // A plain picture: it stays as it is under the pointer.
  auto *preview = new TBrioImage(Rect_NoPreview);
  preview->setFixedSize(248, 134);
  preview->SetBitmap(Pictures::Icon(QStringLiteral("open-axure-preview"), QSize(248, 134)));
  Img_Preview = preview;
  Img_Preview->setObjectName(QStringLiteral("Img_Preview"));
  // The hint below it says what the picture shows.
  Accessibility::Decoration(Img_Preview);
  noPreview->addWidget(Img_Preview, 0, Qt::AlignHCenter);
  Lab_Hint = new QLabel(Rect_NoPreview);
  Lab_Hint->setObjectName(QStringLiteral("Lab_Hint"));
  Lab_Hint->setAlignment(Qt::AlignCenter);
  // Wrapped within the picture's width: some languages need two lines.
  Lab_Hint->setWordWrap(true);
  Lab_Hint->setContentsMargins(16, 0, 16, 0);
  StyleBook::SetStyleLookup(Lab_Hint, QStringLiteral("normallabel"));
  noPreview->addWidget(Lab_Hint);

  // The upload panel: chooser, then 30 below it the button, or in its place
  // the progress while a run is under way.
  Lay_Upload = new QWidget(Lay_Center);
  Lay_Upload->setObjectName(QStringLiteral("Lay_Upload"));
  Lay_Upload->setGeometry(50, 0, 180, 200);
  Btn_Start = new QPushButton(Lay_Upload);
  Btn_Start->setObjectName(QStringLiteral("Btn_Start"));
  Btn_Start->setGeometry(0, 32 + 30, 180, 33);
  Btn_Start->setCursor(Qt::PointingHandCursor);
  StyleBook::SetStyleLookup(Btn_Start, QStringLiteral("redbuttonstyle"));
  Rect_Upload = new QWidget(Lay_Upload);
  Rect_Upload->setObjectName(QStringLiteral("Rect_Upload"));
  Rect_Upload->setGeometry(0, 32 + 30, 180, 40);
  Pgb_Upload = new TBrioProgressBar(Rect_Upload);
  Pgb_Upload->setObjectName(QStringLiteral("Pgb_Upload"));
  Pgb_Upload->setGeometry(0, 0, 180, 2);
  Pgb_Upload->setRange(0, 100);
  Pgb_Upload->setValue(0);
  Pgb_Upload->setTextVisible(false);
  StyleBook::SetStyleLookup(Pgb_Upload, QStringLiteral("progressbarstyle"));
  Pgb_Upload->setTextVisible(false);
  Lab_UploadHint = new QLabel(Rect_Upload);
  Lab_UploadHint->setObjectName(QStringLiteral("Lab_UploadHint"));
  Lab_UploadHint->setGeometry(0, 12, 180, 28);
  Lab_UploadHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StyleBook::SetStyleLookup(Lab_UploadHint, QStringLiteral("normallabel"));
  // The bar's stage is its name; how much has gone and how fast, the
  // pace's second line, its description.
  Accessibility::SetDescription(Pgb_Upload, [this] { return Lab_UploadHint->text().section(QLatin1Char('\n'), 1); });
  Rect_Upload->hide();
  // Under the button, while the upload on every preview is on.
  Lab_AutoUpload = new QLabel(Lay_Upload);
  Lab_AutoUpload->setObjectName(QStringLiteral("Lab_AutoUpload"));
  Lab_AutoUpload->setGeometry(0, 32 + 30 + 33 + 12, 180, 36);
  Lab_AutoUpload->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StyleBook::SetStyleLookup(Lab_AutoUpload, QStringLiteral("lightlabel"));
  Lab_AutoUpload->hide();
  connect(Btn_Start, &QPushButton::clicked, this, [this] { Btn_StartClick(); });
  ControlUtils::ClickOnEnter(Btn_Start);

  // The bottom row: version at the left, the project link at the right.
  Lay_Bottom = new QWidget(Rect_Background);
  Lay_Bottom->setObjectName(QStringLiteral("Lay_Bottom"));
  Lay_Bottom->setFixedSize(250, 20);
  auto *bottom = new QHBoxLayout(Lay_Bottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  Lab_Version = LinkLabel(Lay_Bottom, QStringLiteral("Lab_Version"));
  Lab_Project = LinkLabel(Lay_Bottom, QStringLiteral("Lab_Project"));
  bottom->addWidget(Lab_Version, 0, Qt::AlignLeft | Qt::AlignVCenter);
  bottom->addStretch(1);
  bottom->addWidget(Lab_Project, 0, Qt::AlignRight | Qt::AlignVCenter);
  background->addWidget(Lay_Bottom, 0, Qt::AlignHCenter);
  background->addSpacing(20);

  // The notice box, placed when shown.
  Rect_NoUpload = new TPlainRect(Rect_Background, Qt::white, 4);
  Rect_NoUpload->setObjectName(QStringLiteral("Rect_NoUpload"));
  Rect_NoUpload->setFixedSize(180, 60);
  Rect_NoUpload->setGraphicsEffect(Shadow(Rect_NoUpload, 0.2));
  Accessibility::Describe(
      Rect_NoUpload, QAccessible::AlertMessage, [this] { return Lab_NoUploadHint->text(); }, true);
  auto *notice = new QVBoxLayout(Rect_NoUpload);
  notice->setContentsMargins(8, 0, 8, 0);
  Lab_NoUploadHint = new QLabel(Rect_NoUpload);
  Lab_NoUploadHint->setObjectName(QStringLiteral("Lab_NoUploadHint"));
  Lab_NoUploadHint->setAlignment(Qt::AlignCenter);
  Lab_NoUploadHint->setWordWrap(true);
  QPalette grey = Lab_NoUploadHint->palette();
  grey.setColor(QPalette::WindowText, QColor::fromRgba(0xFF666666));
  Lab_NoUploadHint->setPalette(grey);
  notice->addWidget(Lab_NoUploadHint);
  Rect_NoUpload->hide();

  // The settings pop-up: a rounded, shadowed menu of six entries inside a
  // padding of 20; the language entry turns it into the list of languages.
  Pop_Setting = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  Pop_Setting->setObjectName(QStringLiteral("Pop_Setting"));
  Pop_Setting->setAttribute(Qt::WA_TranslucentBackground);
  Pop_Setting->setFixedSize(180, 240);
  auto *pop = new QVBoxLayout(Pop_Setting);
  pop->setContentsMargins(20, 20, 20, 20);
  auto *menu = new TPlainRect(Pop_Setting, Qt::white, 4);
  Rect_Menu = menu;
  menu->setObjectName(QStringLiteral("Rect_Menu"));
  menu->setGraphicsEffect(Shadow(menu, 0.16));
  Accessibility::Describe(menu, QAccessible::PopupMenu, [] { return Msg(TOrcaMessageID::msgSettings); });
  pop->addWidget(menu);
  auto *items = new QVBoxLayout(menu);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);
  const struct {
    const char *Name;
    TOrcaMessageID Text;
    void (TFrame_Main::*Click)();
  } entries[] = {
      {"Rect_ChangeTeam", TOrcaMessageID::msgSwitchTeam, &TFrame_Main::Rect_ChangeTeamClick},
      {"Rect_Logout", TOrcaMessageID::msgSwitchAccount, &TFrame_Main::Rect_LogoutClick},
      {"Rect_ChangePort", TOrcaMessageID::msgSwitchPort, &TFrame_Main::Rect_ChangePortClick},
      {"Rect_UploadFolder", TOrcaMessageID::msgUploadFolder, &TFrame_Main::Rect_UploadFolderClick},
      {"Rect_AutoUpload", TOrcaMessageID::msgAutoUpload, &TFrame_Main::Rect_AutoUploadClick},
      {"Rect_Language", TOrcaMessageID::msgLanguage, &TFrame_Main::Rect_LanguageClick},
      {"Rect_Tutorial", TOrcaMessageID::msgLoginViewTutorial, &TFrame_Main::Rect_TutorialClick},
      {"Rect_Homepage", TOrcaMessageID::msgHomepage, &TFrame_Main::Rect_HomepageClick},
  };
  for (const auto &entry : entries) {
    auto *item = new TMenuItem(menu, QLatin1String(entry.Name));
    FMenuTexts.append({item->Label(), int(entry.Text)});
    ClickFilter::OnClick(item, [this, click = entry.Click] { (this->*click)(); });
    FMenuEntries.emplace_back(item, [this, click = entry.Click] { (this->*click)(); });
    // The entry the keys are on has the reader's focus; the language entry
    // opens a list of its own; the upload on every preview is on or off.
    const bool opens = entry.Text == TOrcaMessageID::msgLanguage;
    const bool checks = entry.Text == TOrcaMessageID::msgAutoUpload;
    Accessibility::SetStates(item, [this, row = int(FMenuEntries.size()) - 1, opens,
                                    checks](QAccessible::State &AState) {
      AState.focused = row == FMenuRow;
      AState.hasPopup = opens;
      AState.checkable = checks;
      AState.checked = checks && IsAutoUploadOn();
    });
    items->addWidget(item);
    if (checks) {
      Img_AutoUploadCheck = new TCheckMark(item);
      Img_AutoUploadCheck->setObjectName(QStringLiteral("Img_AutoUploadCheck"));
      static_cast<QHBoxLayout *>(item->layout())->addWidget(Img_AutoUploadCheck);
      item->layout()->setContentsMargins(10, 0, 10, 0);
      Img_AutoUploadCheck->hide();
    }
    if (entry.Text == TOrcaMessageID::msgLanguage) {
      // It leads on to a list.
      auto *arrow = new QLabel(item);
      arrow->setObjectName(QStringLiteral("Img_LanguageArrow"));
      arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
      arrow->setPixmap(Pictures::Icon(QStringLiteral("arrow-right-4x6"), QSize(4, 6)).pixmap(QSize(4, 6)));
      static_cast<QHBoxLayout *>(item->layout())->addWidget(arrow);
      item->layout()->setContentsMargins(10, 0, 12, 0);
    }
  }
  items->addStretch(1);
  Pop_Setting->installEventFilter(this);

  // The languages, each by its own name; the one in effect in red.
  Rect_LanguageMenu = new TPlainRect(Pop_Setting, Qt::white, 4);
  Rect_LanguageMenu->setObjectName(QStringLiteral("Rect_LanguageMenu"));
  Rect_LanguageMenu->setGraphicsEffect(Shadow(Rect_LanguageMenu, 0.16));
  Accessibility::Describe(Rect_LanguageMenu, QAccessible::PopupMenu, [] { return Msg(TOrcaMessageID::msgLanguage); });
  pop->addWidget(Rect_LanguageMenu);
  auto *languages = new QVBoxLayout(Rect_LanguageMenu);
  languages->setContentsMargins(0, 0, 0, 0);
  languages->setSpacing(0);
  const std::vector<TOrcaLanguageID> list =
      LanguageManager() ? LanguageManager()->LanguageListLoader()->GetApplyLanguages() : BuiltInLanguages();
  for (const TOrcaLanguageID &language : list) {
    auto *item = new TMenuItem(Rect_LanguageMenu, QStringLiteral("Rect_Lang_") + language.LangKey);
    item->Label()->setText(language.LangDisplay);
    FLanguageLabels.append({language.LangKey, item->Label()});
    ClickFilter::OnClick(item, [this, key = language.LangKey] { SelectLanguage(key); });
    // The language in effect is the checked one.
    Accessibility::SetStates(item, [key = language.LangKey](QAccessible::State &AState) {
      AState.checkable = true;
      AState.checked = LanguageManager() && LanguageManager()->CurrentLanguageID().LangKey == key;
    });
    languages->addWidget(item);
  }
  languages->addStretch(1);
  Rect_LanguageMenu->hide();

  // The layer that blocks the whole view during a run.
  Lay_Upload_Front = new TPlainRect(this, Qt::transparent, 0, true);
  Lay_Upload_Front->setObjectName(QStringLiteral("Lay_Upload_Front"));
  ControlUtils::AlignToContents(Lay_Upload_Front);
  // It catches the keys as well: the project cannot change under a run.
  KeyScope::Install(Lay_Upload_Front);
  Lay_Upload_Front->hide();
  // Under the bar while a run is under way; it sits on the blocking layer,
  // which lets nothing else through.
  Lab_Cancel = LinkLabel(Lay_Upload_Front, QStringLiteral("Lab_Cancel"));
  Lab_Cancel->setFocusPolicy(Qt::StrongFocus);
  Lab_Cancel->installEventFilter(this);
  Lab_Cancel->SetOnClick([this] { CancelRun(); });

  // The project chooser, at the top of the upload panel.
  FMyComboBox = new TProjectComboBox(Lay_Upload);
  FMyComboBox->setObjectName(QStringLiteral("FMyComboBox"));
  FMyComboBox->setGeometry(0, 0, 180, 32);
  FMyComboBox->lower();
  Accessibility::Name(FMyComboBox, [] { return AccessibleText(TAccessibleText::Project); });
  FMyComboBox->SetOnChange([this](QObject *) { ProjectChanged(); });
  // Tab goes from the chooser to the button below it.
  setTabOrder(Img_Setting, FMyComboBox);
  setTabOrder(FMyComboBox, Btn_Start);

  InitStringResource();
  FPort = QString::number(BrioConfig::PreviewPort);

  Img_New->SetOnClick([this] { Img_NewClick(); });
  Img_Refresh->SetOnClick([this] { LoadTeamProjectInfo(); });
  Img_Setting->SetOnClick([this] { Img_SettingClick(); });
  Accessibility::SetStates(Img_Setting, [this](QAccessible::State &AState) {
    AState.hasPopup = true;
    AState.expandable = true;
    AState.expanded = Pop_Setting->isVisible();
    AState.collapsed = !Pop_Setting->isVisible();
  });
  Lab_Project->SetOnClick([this] { OpenProjectPage(); });
  Lab_Version->SetOnClick([this] { CheckPluginUpdate(true); });

  PreviewStateChange(false);
  if (AppOptions()->Context()->UploadOnPreview) {
    TLogger::GetInstance()->Info(QStringLiteral("Upload on every preview is on."));
    SetAutoUpload(true);
  }
  AfterConstruction();
}

TFrame_Main::~TFrame_Main() {
  FWatch.reset();
  CancelUpload();
  for (const QPointer<QWidget> &overlay : FOverlays)
    delete overlay.data();
}

void TFrame_Main::AfterConstruction() { LoadTeamProjectInfo(); }

void TFrame_Main::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  // The background fills the view, so the view's own size is its size.
  Lay_Center->setGeometry(0, (height() - 200) / 2, width(), 200);
  PlaceNoPreview();
}

// The text under the bar has room for the pace's two lines all through a
// run, so the Cancel link below it stays put as the stages change.
void TFrame_Main::PlaceRunText() {
  // The style may set another font; without this the label would be measured in the font it had
  // before being styled.
  Lab_UploadHint->ensurePolished();
  // 1,024,000 bytes is just under a megabyte, so the text comes out in KB with four digits, "1000
  // KB" and "1000 KB/s", the longest form the figures take below that limit.
  constexpr qint64 kSample = 1000 * 1024;
  const int twoLines = QFontMetrics(Lab_UploadHint->font())
                           .boundingRect(QRect(0, 0, Lab_UploadHint->width(), 1000), int(Lab_UploadHint->alignment()),
                                         TUploadPace::Text(kSample, kSample, double(kSample)))
                           .height();
  // The height never falls below the 28 set at construction, even with a small font.
  Lab_UploadHint->resize(Lab_UploadHint->width(), std::max(28, twoLines));
  // The label starts at 12, so at its least height the panel is 12 + 28 = 40. ShowUploading places
  // the Cancel link by this height.
  Rect_Upload->resize(Rect_Upload->width(), Lab_UploadHint->y() + Lab_UploadHint->height());
}

// The picture stays where it is; a hint of more than one line makes the
// panel taller downwards, into the room the centre keeps below it.
void TFrame_Main::PlaceNoPreview() {
  // The height of the hint depends on the style's font, so the style must be in effect before
  // measuring.
  Lab_Hint->ensurePolished();
  const int hint = Lab_Hint->heightForWidth(Rect_NoPreview->width());
  const int needed = Img_Preview->height() + Rect_NoPreview->layout()->spacing() + hint;
  // The height stays between 160 and 200 - 20 = 180. With the picture at 134 and the spacing at 4,
  // a hint of 22 gives 160 and one of 40 gives 178. std::clamp needs its lower bound not above the
  // upper, so the centre must not become lower than 180.
  Rect_NoPreview->setGeometry(0, 20, Rect_NoPreview->width(), std::clamp(needed, 160, Lay_Center->height() - 20));
}

void TFrame_Main::InitStringResource() {
  for (const auto &[label, text] : FMenuTexts)
    label->setText(Msg(TOrcaMessageID(text)));
  Lab_Project->setText(Msg(TOrcaMessageID::msgMyProjectLabel));
  Btn_Start->setText(Msg(TOrcaMessageID::msgStartUpload));
  Lab_Hint->setText(Msg(TOrcaMessageID::msgNoAxurePreview));
  PlaceNoPreview();
  Lab_Cancel->setText(Msg(TOrcaMessageID::msgCancel));
  Lab_Cancel->adjustSize();
  PlaceRunText();
  UpdateAutoUploadLine();
  UpdateVersionLabel();
  const struct {
    QWidget *Control;
    TOrcaMessageID Text;
  } hints[] = {{Img_New, TOrcaMessageID::msgNewProject},
               {Img_Refresh, TOrcaMessageID::msgRefresh},
               {Img_Setting, TOrcaMessageID::msgSettings}};
  for (const auto &hint : hints)
    HintManager()->SetHint(hint.Control, Msg(hint.Text), QString(), -1);
}

void TFrame_Main::changeEvent(QEvent *AEvent) {
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::LanguageChange)
    InitStringResource();
}

void TFrame_Main::PreviewStateChange(bool AIsPreview) {
  Rect_NoPreview->setVisible(!AIsPreview);
  Lay_Upload->setVisible(AIsPreview);
  if (FWatch && !IsUploading()) {
    SyncAutoUpload();
    FWatch->Poll(AIsPreview);
    if (AIsPreview)
      StartAutoRun(); // one that waited for the view to be free
  }
}

bool TFrame_Main::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == Lab_Cancel)
    return CancelLinkKey(AEvent) || QWidget::eventFilter(AWatched, AEvent);
  if (AWatched != Pop_Setting)
    return QWidget::eventFilter(AWatched, AEvent);
  const auto mark = [this](int ARow) {
    FMenuRow = ARow;
    for (int i = 0; i < int(FMenuEntries.size()); ++i)
      static_cast<TMenuItem *>(FMenuEntries[std::size_t(i)].first)
          ->SetColor(i == ARow ? QColor::fromRgba(0xFFF2F2F2) : QColor(Qt::white));
    if (ARow >= 0)
      Accessibility::FocusMoved(FMenuEntries[std::size_t(ARow)].first);
  };
  if (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::Hide) {
    const bool shown = AEvent->type() == QEvent::Show;
    if (shown) {
      mark(-1);
      Accessibility::Opened(MenuPage(), true);
    } else {
      Accessibility::Closed(MenuPage(), true);
    }
    QAccessible::State expanded;
    expanded.expanded = true;
    expanded.collapsed = true;
    Accessibility::StateChanged(Img_Setting, expanded);
    return false;
  }
  if (AEvent->type() != QEvent::KeyPress)
    return false;
  const int count = int(FMenuEntries.size());
  switch (static_cast<QKeyEvent *>(AEvent)->key()) {
  case Qt::Key_Down:
  case Qt::Key_Tab:
    mark(FMenuRow < 0 ? 0 : (FMenuRow + 1) % count);
    return true;
  case Qt::Key_Up:
  case Qt::Key_Backtab:
    mark(FMenuRow <= 0 ? count - 1 : FMenuRow - 1);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (FMenuRow >= 0) {
      const std::function<void()> proc = FMenuEntries[std::size_t(FMenuRow)].second;
      proc();
    }
    return true;
  default:
    return false;
  }
}

// Leaves the controls as they are, which suits the destructor; CancelRun is the way to stop a run
// and return to the idle view. With no run under way it does nothing.
void TFrame_Main::CancelUpload() {
  // The worker's destructor tells the run to stop; it reports nothing more.
  FWorker.reset();
}

// ---------------------------------------------------------------------------
// Teams, projects and the version

void TFrame_Main::LoadTeamProjectInfo() {
  // The answer can arrive after the view has been freed; the guarded pointer is null then and the
  // answer is dropped.
  QPointer<TFrame_Main> self(this);
  const auto refresh = [self] {
    if (self)
      self->RefreshProjects();
  };
  // The same procedure is given for both outcomes, so the chooser shows what the model holds
  // either way.
  TCommonPresenter::LoadTeamProject(refresh, refresh);
}

// Hands the model's list to the chooser, then looks for the current project's ID in it; the first
// match wins. With no match the selection is set to null. The match is a bare pointer to an object
// the model's list holds, so this has to run again once that list is replaced.
void TFrame_Main::RefreshProjects() {
  const TBrioModel *model = BrioModel();
  FMyComboBox->SetItems(model->ProjectList());
  TBrioOlProject *match = nullptr;
  const QString id = model->CurrentProject()->ID;
  for (const auto &project : model->ProjectList()) {
    // An app set is looked into but is not a match itself: if the current ID belongs to one of its
    // members, that member is selected.
    if (project->IsAppSet) {
      for (const auto &member : project->AppSets())
        if (!match && member->ID == id)
          match = member.get();
    } else if (!match && project->ID == id) {
      match = project.get();
    }
  }
  FMyComboBox->SetSelected(match);
}

void TFrame_Main::ProjectChanged() {
  // With nothing selected, the model and the options keep the project they had. Otherwise both are
  // changed together.
  if (TBrioOlProject *project = FMyComboBox->Selected()) {
    BrioModel()->SetCurrentProject(project);
    AppOptions()->Project()->ProjectID = project->ID;
  }
}

void TFrame_Main::CheckPluginUpdate(bool AShowHint) {
  // The check may finish after the view is gone, so the label is touched only while the guard
  // still points to it.
  QPointer<TFrame_Main> self(this);
  TCommonPresenter::CheckUpdate(AShowHint, [self] {
    if (self)
      self->UpdateVersionLabel();
  });
}

void TFrame_Main::UpdateVersionLabel() {
  // Reached from the constructor through InitStringResource, so the model has to be usable before
  // the first load is asked for.
  if (BrioModel()->NeedPluginUpdate()) {
    Lab_Version->setText(Msg(TOrcaMessageID::msgNewVersionHint));
    StyleBook::SetStyleLookup(Lab_Version, QStringLiteral("hotlink"));
  } else {
    Lab_Version->setText(QStringLiteral("Brio ") + QLatin1String(BrioConfig::ClientVersion));
  }
}

void TFrame_Main::OpenProjectPage() {
  const TUserInfo *user = UserManager()->CurrentUser();
  const TBrioModel *model = BrioModel();
  ShellOpen(model->WebSite() + QStringLiteral("/gotomyapps?appID=") + model->CurrentProject()->ID +
            QStringLiteral("&token=") + (user ? user->Token() : QString()));
}

void TFrame_Main::ShowAlertHint(const QString &AText) {
  // Below the tool row, centred on it, in the notice box's parent's terms.
  const QRect controls = Lay_Controls->geometry();
  const QPoint origin = Lay_Controls->parentWidget()->mapTo(Rect_NoUpload->parentWidget(), QPoint(0, 0));
  Rect_NoUpload->move((controls.width() + controls.left() + origin.x() - Rect_NoUpload->width()) / 2,
                      controls.height() + controls.top() + origin.y() + 5);
  Lab_NoUploadHint->setText(AText);
  Rect_NoUpload->show();
  Rect_NoUpload->raise();
  Accessibility::Alert(Rect_NoUpload);
  const int number = ++FNoticeNumber;
  CallByTimeOut(
      1500,
      [this, number] {
        if (number == FNoticeNumber)
          Rect_NoUpload->hide();
      },
      this);
}

void TFrame_Main::ShowOverlay(QWidget *AOverlay) {
  // Over the whole window's card; it still belongs to this view.
  QWidget *parent = ViewManager()->AlertParent();
  // Changing the parent hides a widget, so show() has to come afterwards. With no card to cover,
  // the overlay covers this view.
  AOverlay->setParent(parent ? parent : this);
  ControlUtils::AlignToContents(AOverlay);
  AOverlay->show();
  AOverlay->raise();
  // Overlays freed since the last call have turned null; dropping them keeps the list from
  // growing.
  FOverlays.removeAll(nullptr);
  FOverlays.append(AOverlay);
}

// ---------------------------------------------------------------------------
// Handlers

void TFrame_Main::Btn_StartClick() {
  // The order of the checks decides the message: team first, then project. With a team set, no
  // current project and three in the list, the message asks for a choice, while an empty list is
  // reported as having no project. A run starts when both IDs are there.
  const TBrioModel *model = BrioModel();
  if (model->CurrentTeam().ID.isEmpty())
    ViewManager()->ShowError(Msg(TOrcaMessageID::msgNoSelectedTeam));
  else if (!model->CurrentProject()->ID.isEmpty())
    DoStartAxureWorker();
  else if (model->ProjectList().empty())
    ViewManager()->ShowError(Msg(TOrcaMessageID::msgNoProject));
  else
    ViewManager()->ShowError(Msg(TOrcaMessageID::msgNoSelectedProject));
}

void TFrame_Main::Img_NewClick() {
  auto *dialog = new TFrame_NewProject(this);
  QPointer<TFrame_NewProject> guard(dialog);
  dialog->SetOnCloseProc([this, guard](const QString &AResult) {
    // The dialog is calling this procedure, so it is hidden now and deleted later. Any result but
    // "OK" ends here, with the list as it was.
    Release(guard.data());
    if (AResult == QStringLiteral("OK")) {
      RefreshProjects();
      // Deferred, so the notice comes up after this callback has returned.
      CallByTimeOut(
          10, [this] { ShowAlertHint(Msg(TOrcaMessageID::msgCreateProjectSuccess)); }, this);
    }
  });
  ShowOverlay(dialog);
}

void TFrame_Main::Img_SettingClick() {
  // The menu's right edge lines up with the picture's, 10 below it.
  const QMargins padding = Pop_Setting->layout()->contentsMargins();
  const QPoint below = Img_Setting->mapToGlobal(QPoint(0, Img_Setting->height()));
  // Before the move and the showing: it sets the height, and brings back the main page if the
  // language list was the last one seen.
  ShowMenuPage(false);
  // The arithmetic is for the window, padding included. Across: 16 - 180 + 20 = -144 from the
  // picture's left edge, so the menu, 20 further in and 140 wide, ends at 16, the picture's right
  // edge. Down: 10 - 20 = -10, so the menu itself starts 10 below the picture.
  Pop_Setting->move(below + QPoint(Img_Setting->width() - Pop_Setting->width() + padding.right(), 10 - padding.top()));
  Pop_Setting->show();
}

void TFrame_Main::ShowMenuPage(bool ALanguages) {
  Rect_Menu->setVisible(!ALanguages);
  Rect_LanguageMenu->setVisible(ALanguages);
  // 30 for each entry and 20 below them, inside the padding.
  const int rows = ALanguages ? int(FLanguageLabels.size()) : int(FMenuTexts.size());
  const QMargins padding = Pop_Setting->layout()->contentsMargins();
  Pop_Setting->setFixedHeight(rows * 30 + 20 + padding.top() + padding.bottom());
  // 140 wide, or as wide as the longest entry of the language in effect
  // needs (its mark or arrow included, shown or not): every entry reads
  // whole, and both pages keep one width.
  int width = 140;
  for (const auto &[entry, click] : FMenuEntries) {
    entry->ensurePolished();
    int needed = entry->layout()->sizeHint().width();
    if (entry == Img_AutoUploadCheck->parentWidget() && Img_AutoUploadCheck->isHidden())
      needed += Img_AutoUploadCheck->width() + entry->layout()->spacing();
    width = std::max(width, needed);
  }
  for (const auto &[entry, click] : FMenuEntries)
    entry->setFixedWidth(width);
  for (const auto &[key, label] : FLanguageLabels)
    label->parentWidget()->setFixedWidth(width);
  Pop_Setting->setFixedWidth(width + padding.left() + padding.right());
  if (ALanguages) {
    const QString current = LanguageManager() ? LanguageManager()->CurrentLanguageID().LangKey : QString();
    for (const auto &[key, label] : FLanguageLabels)
      StyleBook::SetStyleLookup(label, key == current ? QStringLiteral("hotlink") : QStringLiteral("normallabel"));
  }
}

void TFrame_Main::Rect_LanguageClick() {
  ShowMenuPage(true);
  Accessibility::Opened(Rect_LanguageMenu, true);
}

QWidget *TFrame_Main::MenuPage() const { return Rect_LanguageMenu->isHidden() ? Rect_Menu : Rect_LanguageMenu; }

void TFrame_Main::SelectLanguage(const QString &AKey) {
  Pop_Setting->hide();
  // Applied from the event loop, not inside the click on a list entry. The key is captured by
  // value because AKey is a reference that may be gone by then.
  CallByTimeOut(
      10,
      [AKey] {
        if (LanguageManager())
          LanguageManager()->ApplyLanguage(AKey);
      },
      this);
}

void TFrame_Main::Rect_ChangeTeamClick() {
  Pop_Setting->hide();
  auto *chooser = new TFrame_SelectTeam(this);
  QPointer<TFrame_SelectTeam> guard(chooser);
  chooser->SetOnCloseProc([guard] { Release(guard.data()); });
  chooser->SetOnSelectTeamProc([this, guard](const TTeam &ATeam) {
    // Release only puts the deletion off, so the chooser, and a team it may hold, last until this
    // procedure has returned.
    Release(guard.data());
    ViewManager()->ShowIndicator();
    // The new team goes to the model and the options before its projects are asked for; the load
    // then reports through one of the two callbacks below.
    TBrioModel *model = BrioModel();
    model->SetCurrentTeam(ATeam);
    AppOptions()->Team()->TeamID = ATeam.ID;
    // The view may be gone when the answer comes. Hiding the indicator stands outside the check on
    // purpose: it belongs to the window and would otherwise stay up.
    QPointer<TFrame_Main> self(this);
    model->LoadProjects(
        ATeam.ID,
        [self](const TBrioOlProject::TList &) {
          ViewManager()->HideIndicator();
          if (self)
            self->RefreshProjects();
        },
        [self](const QString &AText) {
          ViewManager()->HideIndicator();
          if (self)
            self->RefreshProjects(); // the model has dropped the old projects
          ViewManager()->ShowError(AText);
        });
  });
  ShowOverlay(chooser);
}

void TFrame_Main::Rect_LogoutClick() {
  Pop_Setting->hide();
  // Logging out waits until the click has been dealt with, so it does not run inside the menu's
  // own handler.
  CallByTimeOut(
      10, [] { UserManager()->Logout(); }, this);
}

void TFrame_Main::Rect_ChangePortClick() {
  Pop_Setting->hide();
  auto *dialog = new TFrame_SettingPort(this);
  dialog->SetPort(FPort);
  QPointer<TFrame_SettingPort> guard(dialog);
  dialog->SetOnCloseProc([this, guard] {
    if (guard) {
      // The port is taken only when the dialog was confirmed and the field is not empty; otherwise
      // the old one stays.
      if (guard->IsOKStatus() && !guard->Port().isEmpty())
        FPort = guard->Port();
      Release(guard.data());
    }
    // Reported after the dialog closes, whether or not the port changed, and from the event loop
    // rather than inside the dialog's callback.
    CallByTimeOut(
        10,
        [this] {
          if (FOnPortChange)
            FOnPortChange();
        },
        this);
  });
  ShowOverlay(dialog);
}

void TFrame_Main::Rect_UploadFolderClick() {
  Pop_Setting->hide();
  CallByTimeOut(
      10,
      [this] {
        QFileDialog dialog(this, Msg(TOrcaMessageID::msgChooseExportFolder));
        dialog.setObjectName(QStringLiteral("Dlg_ChooseExportFolder"));
        dialog.setAccessibleName(Msg(TOrcaMessageID::msgChooseExportFolder));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // The same dialog on every system, and one that the modal seam
        // can answer in tests.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (ExecModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
          return;
        UploadSource(dialog.selectedFiles().first());
      },
      this);
}

void TFrame_Main::Rect_AutoUploadClick() {
  Pop_Setting->hide();
  SetAutoUpload(!IsAutoUploadOn());
  AppOptions()->Context()->UploadOnPreview = IsAutoUploadOn();
  AppOptions()->Save();
  TLogger::GetInstance()->Info(IsAutoUploadOn() ? QStringLiteral("Upload on every preview switched on.")
                                                : QStringLiteral("Upload on every preview switched off."));
}

void TFrame_Main::SetAutoUpload(bool AOn) {
  if (AOn == IsAutoUploadOn())
    return;
  if (AOn) {
    FWatch = std::make_unique<TPreviewChangeWatch>();
    FWatch->SetOnChanged([this](const QString &AFingerprint) {
      FAutoFingerprint = AFingerprint;
      FAutoPending = true;
      StartAutoRun();
    });
    FWatchProject.clear();
    SyncAutoUpload();
    FWatch->SetHeld(IsUploading());
  } else {
    // A run under way goes on to its end; nothing starts after it.
    FWatch.reset();
    FAutoPending = false;
    FAutoUploadedAt.clear();
  }
  Img_AutoUploadCheck->setVisible(AOn);
  QAccessible::State checked;
  checked.checked = true;
  Accessibility::StateChanged(Img_AutoUploadCheck->parentWidget(), checked);
  UpdateAutoUploadLine();
}

void TFrame_Main::PreviewOpened() {
  if (FWatch)
    FWatch->CheckSoon();
}

void TFrame_Main::SyncAutoUpload() {
  FWatch->SetRootAddress(QStringLiteral("http://127.0.0.1:") + FPort);
  const QString project = BrioModel()->CurrentProject()->ID;
  if (project != FWatchProject) {
    // Another project: compared with its own last upload from here (none
    // known: the first change found is uploaded, and the service says
    // whether anything changed).
    FWatchProject = project;
    FWatch->SetBaseline(project.isEmpty() ? QString() : PageChanges::LastFingerprint(project));
    FAutoPending = false;
  }
}

bool TFrame_Main::IsFreeForAutoRun() const {
  // Nothing the person is doing is taken from under them: a dialog, a
  // menu, a request in flight or an error they have not read yet.
  if (Pop_Setting->isVisible() || QApplication::activeModalWidget() || ViewManager()->Indicator())
    return false;
  if (const TFrame_Error *error = ViewManager()->ErrorView(); error && error->isVisible())
    return false;
  for (const QPointer<QWidget> &overlay : FOverlays)
    if (overlay && overlay->isVisible() && !qobject_cast<TFrame_UploadSuccess *>(overlay.data()))
      return false;
  const TBrioModel *model = BrioModel();
  return !model->CurrentTeam().ID.isEmpty() && !model->CurrentProject()->ID.isEmpty();
}

void TFrame_Main::StartAutoRun() {
  if (!FWatch || !FAutoPending || IsUploading() || !Lay_Upload->isVisible() || !IsFreeForAutoRun())
    return;
  FAutoPending = false;
  // Acted on: whatever the run's outcome, the same prototype is not
  // uploaded again until it changes once more.
  FWatch->SetBaseline(FAutoFingerprint);
  // The last automatic upload's dialog is out of date now.
  for (const QPointer<QWidget> &overlay : FOverlays)
    if (auto *success = qobject_cast<TFrame_UploadSuccess *>(overlay.data()))
      Release(success);
  TLogger::GetInstance()->Info(QStringLiteral("Upload on every preview: the prototype changed, uploading."));
  FAutoRun = true;
  DoStartAxureWorker();
}

void TFrame_Main::UpdateAutoUploadLine() {
  if (!Lab_AutoUpload)
    return;
  QString text;
  if (IsAutoUploadOn()) {
    text = Msg(TOrcaMessageID::msgAutoUploadOn);
    if (!FAutoUploadedAt.isEmpty())
      text += QLatin1Char('\n') + Msg(TOrcaMessageID::msgAutoUploadedAt).arg(FAutoUploadedAt);
  }
  Lab_AutoUpload->setText(text);
  Lab_AutoUpload->setVisible(!text.isEmpty() && !Btn_Start->isHidden());
}

namespace {
// The one local folder or zip file a drop carries, or the empty text.
QString DroppedSource(const QMimeData *AData) {
  if (!AData || !AData->hasUrls() || AData->urls().size() != 1 || !AData->urls().first().isLocalFile())
    return QString();
  const QString path = AData->urls().first().toLocalFile();
  const QFileInfo info(path);
  return info.isDir() || AxureSource::IsZipPath(path) ? path : QString();
}
} // namespace

void TFrame_Main::dragEnterEvent(QDragEnterEvent *AEvent) {
  if (!IsUploading() && !DroppedSource(AEvent->mimeData()).isEmpty())
    AEvent->acceptProposedAction();
}

void TFrame_Main::dropEvent(QDropEvent *AEvent) {
  const QString path = DroppedSource(AEvent->mimeData());
  if (path.isEmpty() || IsUploading())
    return;
  AEvent->acceptProposedAction();
  // The drop's own event ends first: the confirmation waits for nothing.
  CallByTimeOut(
      10, [this, path] { UploadSource(path); }, this);
}

void TFrame_Main::UploadSource(const QString &APath) {
  if (IsUploading())
    return;
  const TBrioModel *model = BrioModel();
  if (model->CurrentTeam().ID.isEmpty()) {
    ViewManager()->ShowError(Msg(TOrcaMessageID::msgNoSelectedTeam));
    return;
  }
  if (model->CurrentProject()->ID.isEmpty()) {
    ViewManager()->ShowError(Msg(model->ProjectList().empty() ? TOrcaMessageID::msgNoProject
                                                              : TOrcaMessageID::msgNoSelectedProject));
    return;
  }
  try {
    AxureSource::Check(APath);
  } catch (const EAxureSourceError &e) {
    TLogger::GetInstance()->Error(QStringLiteral("TFrame_Main.UploadSource ") + e.Message());
    ViewManager()->ShowError(e.Text());
    return;
  }
  QMessageBox confirm(QMessageBox::Question, Msg(TOrcaMessageID::msgUploadFolder),
                      Msg(TOrcaMessageID::msgUploadFolderConfirm)
                          .arg(QDir::toNativeSeparators(QFileInfo(APath).absoluteFilePath()),
                               model->CurrentProject()->Name),
                      QMessageBox::NoButton, this);
  confirm.setObjectName(QStringLiteral("Dlg_ConfirmUploadFolder"));
  confirm.setAccessibleName(Msg(TOrcaMessageID::msgUploadFolder));
  QPushButton *ok = confirm.addButton(Msg(TOrcaMessageID::msgOK), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("Btn_ConfirmUpload"));
  ok->setAccessibleName(Msg(TOrcaMessageID::msgOK));
  QPushButton *cancel = confirm.addButton(Msg(TOrcaMessageID::msgCancel), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("Btn_CancelUpload"));
  cancel->setAccessibleName(Msg(TOrcaMessageID::msgCancel));
  confirm.setDefaultButton(ok);
  ExecModalDialog(confirm);
  if (confirm.clickedButton() != ok || IsUploading())
    return;
  DoStartAxureWorker(QFileInfo(APath).absoluteFilePath());
}

void TFrame_Main::Rect_TutorialClick() {
  Pop_Setting->hide();
  ShellOpen(BrioModel()->TutorialURL());
}

void TFrame_Main::Rect_HomepageClick() {
  Pop_Setting->hide();
  ShellOpen(BrioModel()->Homepage());
}

// ---------------------------------------------------------------------------
// A run

int TFrame_Main::BarValue(const QString &AStage, int APercent) {
  if (AStage == AxureWorkerKeys::StageChecking())
    return int(APercent * 0.2);
  if (AStage == AxureWorkerKeys::StageResource())
    return int(APercent * 0.5) + 20;
  if (AStage == AxureWorkerKeys::StageUpload())
    return int(APercent * 0.3) + 70;
  if (AStage == AxureWorkerKeys::StageRetry())
    return 70; // the bar stays where it got to: its value never moves back
  RaiseGeneralError();
}

void TFrame_Main::DoStartAxureWorker(const QString &ASource) {
  FSourceRun = !ASource.isEmpty();
  FWorker = std::make_unique<TAxureWorker>();
  FWorker->SetOnStartEvent([this] { ShowUploading(); });
  FWorker->SetOnProgressEvent([this](const QString &AStage, int APercent) { DoProgress(AStage, APercent); });
  FWorker->SetOnEndEvent([this](const QString &AKey) { DoRunEnded(AKey); });
  FWorker->SetOnErrorEvent([this](const QString &AMessage) { DoRunEnded(AMessage); });
  if (ASource.isEmpty())
    FWorker->StartWorker(QStringLiteral("http://127.0.0.1:") + FPort);
  else
    FWorker->StartWorkerFromSource(ASource);
}

void TFrame_Main::ShowUploading() {
  Rect_Upload->show();
  Lay_Upload_Front->show();
  Lay_Upload_Front->raise();
  // The Cancel link, centred under the progress text and set apart from
  // its two lines as the text is from the bar, takes the keyboard
  // while the button is away; it comes back to the button afterwards (else
  // the focus would wander to the next control, a link, as the button hides).
  const QPoint below = Lay_Upload_Front->mapFrom(this, Rect_Upload->mapTo(this, QPoint(0, Rect_Upload->height() + 10)));
  Lab_Cancel->move(below.x() + (Rect_Upload->width() - Lab_Cancel->width()) / 2, below.y());
  Lab_Cancel->show();
  Lab_Cancel->setFocus(Qt::OtherFocusReason);
  Btn_Start->hide();
  Lab_AutoUpload->hide();
  if (FWatch)
    FWatch->SetHeld(true);
  FPaceClock.invalidate();
  if (FOnStartUploadEvent)
    FOnStartUploadEvent(this);
}

void TFrame_Main::DoProgress(const QString &AStage, int APercent) {
  const int value = BarValue(AStage, APercent);
  TOrcaMessageID stage = TOrcaMessageID::msgUploading;
  if (AStage == AxureWorkerKeys::StageChecking())
    stage = TOrcaMessageID::msgCheckingNeedUpdate;
  else if (AStage == AxureWorkerKeys::StageResource())
    stage = TOrcaMessageID::msgGettingFiles;
  else if (AStage == AxureWorkerKeys::StageRetry())
    stage = TOrcaMessageID::msgUploadRetry;
  // The text of a dropped upload names the try that comes next.
  const QString text = stage == TOrcaMessageID::msgUploadRetry
                           ? Msg(stage).arg(APercent).arg(TAxureWorker::RetryCount)
                           : Msg(stage);
  // The reader hears the stage with the percent, a few times a second.
  Pgb_Upload->SetProgress(std::max(value, Pgb_Upload->Shown()), text);
  if (stage == TOrcaMessageID::msgUploading) {
    ShowUploadPace(APercent);
  } else {
    Lab_UploadHint->setText(text);
    if (stage == TOrcaMessageID::msgUploadRetry)
      FPaceClock.invalidate(); // the next try's pace is its own
  }
}

void TFrame_Main::ShowUploadPace(int APercent) {
  // The first report of the upload stage starts the clock, so time spent on checking and fetching
  // does not lower the speed. With no worker the size is 0, and Step then keeps to the plain text.
  if (!FPaceClock.isValid()) {
    FPaceClock.start();
    FPace.Start(FWorker ? FWorker->UploadSize() : 0);
  }
  const QString text = FPace.Step(FPaceClock.elapsed(), APercent);
  // An empty answer means the text on show should stay.
  if (!text.isEmpty())
    Lab_UploadHint->setText(text);
}

void TFrame_Main::KeepRunFingerprint() {
  // What the run fingerprinted is the project's state now (uploaded or
  // found unchanged), or, for a failed or cancelled run, what not to try
  // again before the prototype changes once more. A folder or zip is not
  // the preview: the preview's own baseline stays.
  const QString fingerprint = FWorker ? FWorker->ProjectMD5() : QString();
  if (FWatch && !FSourceRun && !fingerprint.isEmpty())
    FWatch->SetBaseline(fingerprint);
  FAutoRun = false;
}

void TFrame_Main::DoRunEnded(const QString &AText) {
  if (FAutoRun && FWatch && AText == AxureWorkerKeys::UploadSuccess())
    FAutoUploadedAt = QTime::currentTime().toString(QStringLiteral("HH:mm"));
  KeepRunFingerprint();
  DoEndUploadEvent(AText);
  FWorker.reset();
  if (FOnEndUploadEvent)
    FOnEndUploadEvent(this);
}

void TFrame_Main::DoEndUploadEvent(const QString &AText) {
  if (AText == AxureWorkerKeys::NoneUpdate()) {
    ShowAlertHint(Msg(TOrcaMessageID::msgNoNeedUpload));
  } else if (AText == AxureWorkerKeys::UploadSuccess()) {
    auto *dialog = new TFrame_UploadSuccess(this);
    if (FWorker)
      dialog->SetPageChanges(FWorker->PageChanges());
    QPointer<TFrame_UploadSuccess> guard(dialog);
    dialog->SetOnCloseProc([guard] { Release(guard.data()); });
    dialog->SetOnViewProjectProc([this, guard] {
      Release(guard.data());
      OpenProjectPage();
    });
    ShowOverlay(dialog);
  } else {
    ViewManager()->ShowError(AText);
  }
  ShowIdle();
}

void TFrame_Main::ShowIdle() {
  const bool parked = Lay_Upload_Front->hasFocus() || Lab_Cancel->hasFocus();
  Btn_Start->show();
  if (parked)
    Btn_Start->setFocus(Qt::OtherFocusReason);
  Rect_Upload->hide();
  Lab_Cancel->hide();
  Lay_Upload_Front->hide();
  Pgb_Upload->SetProgress(0, QString());
  if (FWatch) {
    // A change made while the run was under way is looked for at once.
    FWatch->SetHeld(false);
  }
  UpdateAutoUploadLine();
}

void TFrame_Main::CancelRun() {
  if (!FWorker)
    return; // the run has just ended by itself
  // Freeing the worker aborts the fetches and the transfer; the run
  // reports nothing more and leaves no archive of its own behind. What it
  // had fingerprinted is not uploaded by itself afterwards.
  KeepRunFingerprint();
  FWorker.reset();
  TLogger::GetInstance()->Info(QStringLiteral("upload cancelled."));
  ShowIdle();
  if (FOnEndUploadEvent)
    FOnEndUploadEvent(this);
}

// True means the key was used up here; other events are left to the caller. Escape cancels as well
// as the keys that press the link.
bool TFrame_Main::CancelLinkKey(QEvent *AEvent) {
  if (AEvent->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent *>(AEvent)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
      CancelRun();
      return true;
    default:
      break;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The upload's pace

void TUploadPace::Start(qint64 ATotal) {
  // Clears what the run before left behind. FShownAt is -1 for "no speed shown yet", since 0 is a
  // valid time.
  FTotal = ATotal;
  FSamples.clear();
  FShownAt = -1;
  FPlainShown = false;
}

// Returns the text to show, or an empty string to leave the present one. AMs counts from the start
// of the upload and must not go back, as the samples are taken to be in order of time.
QString TUploadPace::Step(qint64 AMs, int APercent) {
  const QString plain = Msg(TOrcaMessageID::msgUploading);
  // With no known size there is neither an amount nor a speed to work out, so the plain text is
  // given once and nothing after it.
  if (FTotal <= 0) {
    if (FPlainShown)
      return {};
    FPlainShown = true;
    return plain;
  }
  // The worker reports percentages, so the bytes are derived: 25 of 2,000,000 is 500,000.
  // Multiplying first keeps whole-number division from losing the small steps.
  const qint64 done = FTotal * std::clamp(APercent, 0, 100) / 100;
  FSamples.emplace_back(AMs, done);
  // The window keeps the one sample before it, so a slow line that moves
  // one step in more than the window still has a speed.
  while (FSamples.size() > 2 && AMs - FSamples[1].first >= WindowMs)
    FSamples.pop_front();
  // The oldest sample kept is the base of the speed, which makes it an average over roughly the
  // window rather than over the whole upload.
  const auto [since, from] = FSamples.front();
  // Too short a span gives a wild speed. The first sample is its own base with a span of 0, so
  // this also keeps the division below from dividing by zero.
  if (AMs - since < FirstSpeedMs) {
    // The plain text is given once, and not again after a speed has been on show.
    if (FPlainShown || FShownAt >= 0)
      return {};
    FPlainShown = true;
    return plain;
  }
  // Holds the text still between updates so it can be read; the last step, at 100, goes through at
  // once.
  if (FShownAt >= 0 && AMs - FShownAt < IntervalMs && APercent < 100)
    return {};
  FShownAt = AMs;
  // Bytes per millisecond times 1000: 512,000 bytes in 2000 ms are 256,000 a second, which Text
  // writes as 250 KB/s.
  return Text(done, FTotal, double(done - from) * 1000.0 / double(AMs - since));
}

// Uses nothing but its arguments and the message, so PlaceRunText can call it with made-up figures
// to measure the label.
QString TUploadPace::Text(qint64 ADone, qint64 ATotal, double ABytesPerSecond) {
  constexpr double KB = 1024.0;
  constexpr double MB = 1024.0 * 1024.0;
  // One decimal below ten, whole numbers above.
  const auto number = [](double AValue) {
    if (AValue <= 0)
      return QStringLiteral("0");
    // The limit is 9.95, not 10, because one decimal would round 9.96 to "10.0"; this way it
    // becomes "10", while 9.94 stays "9.9".
    return AValue < 9.95 ? QString::number(AValue, 'f', 1) : QString::number(qRound64(AValue));
  };
  // The total picks the unit for both amounts, so they can be compared: 524,288 of 5,242,880 bytes
  // reads 0.5 of 5.0 MB.
  const bool megabytes = ATotal >= MB;
  const double unit = megabytes ? MB : KB;
  const QString size = number(double(ATotal) / unit) + (megabytes ? QStringLiteral(" MB") : QStringLiteral(" KB"));
  // The speed picks its own unit: a large upload on a slow line, at 262,144 bytes a second, shows
  // 256 KB/s rather than a fraction of a megabyte.
  const QString speed = ABytesPerSecond >= MB ? number(ABytesPerSecond / MB) + QStringLiteral(" MB/s")
                                              : number(ABytesPerSecond / KB) + QStringLiteral(" KB/s");
  // Two lines: the stage, then the amounts and the speed.
  return Msg(TOrcaMessageID::msgUploadPace)
      .arg(number(double(ADone) / unit), size, speed)
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
