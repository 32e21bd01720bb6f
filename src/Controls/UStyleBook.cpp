#include "UStyleBook.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

// Resources of a static library must be registered by name, outside any
// namespace.
static void InitStyleBookResources() {
  Q_INIT_RESOURCE(StyleBook);
  Q_INIT_RESOURCE(Pictures);
}

namespace StyleBook {
namespace {

const char *const LookupProperty = "styleLookup";
// Everything after this comment in a widget's own sheet is the animator's.
const QString AnimationMarker = QStringLiteral("/*stylebook-animation*/");

bool GInstalled = false;
bool GFamilyPending = false; // installed ahead, without the red button's family
QString GSheetBefore;        // the application's own sheet, before the book's
QString GStyleSheet;
std::optional<QString> GRedButtonFamilyForTest;

// The states whose changes fade a colour.
enum class TTrigger { Hover, Pressed, Focus, Checked };

struct TLayer {
  TTrigger Trigger;
  QRgb Color; // the colour the state fades to
  int Ms;     // the fade's duration in milliseconds
};

// One animated colour of a style: a declaration with %1 for the colour, the
// sub-control it applies to (or none), the resting colour, and the states
// layered on top of each other in order.
struct TChannel {
  QString SubControl;
  QString Declaration;
  QRgb Base;
  std::vector<TLayer> Layers;
};

struct TAnimatedStyle {
  QString Name;
  std::vector<TChannel> Channels;
};

const std::vector<TAnimatedStyle> &AnimatedStyles() {
  static const std::vector<TAnimatedStyle> styles = [] {
    const QString color = QStringLiteral("color: %1;");
    const QString fill = QStringLiteral("background-color: %1;");
    const QString stroke = QStringLiteral("border-color: %1;");
    auto hoverText = [&](const char *AName, QRgb ABase, QRgb AHover) {
      return TAnimatedStyle{QString::fromLatin1(AName), {{QString(), color, ABase, {{TTrigger::Hover, AHover, 100}}}}};
    };
    return std::vector<TAnimatedStyle>{
        {QStringLiteral("redbuttonstyle"),
         {{QString(), fill, 0xFFFE4066, {{TTrigger::Hover, 0xFFFF5476, 100}, {TTrigger::Pressed, 0xFFFE4066, 100}}}}},
        hoverText("normallink", 0xFF666666, 0xFFFE4066),
        {QStringLiteral("editstyle"),
         {{QString(), fill, 0xFFF2F2F2, {{TTrigger::Focus, 0xFFFFFFFF, 200}}},
          {QString(), stroke, 0xFFF2F2F2, {{TTrigger::Focus, 0xFF418FD7, 200}}}}},
        // The inner circle fills the ring's inside (its 1 point of margin
        // is the ring's line): white, grey once checked.
        {QStringLiteral("radiobutton"),
         {{QStringLiteral("::indicator"), fill, 0xFFFFFFFF, {{TTrigger::Checked, 0xFF666666, 100}}}}},
        hoverText("labelbutton", 0xFF666666, 0xFFFE4066),
        hoverText("lightlink", 0xFFAAAAAA, 0xFFFE4066),
        hoverText("hotlink", 0xFFFE4066, 0xFFFE5476),
    };
  }();
  return styles;
}

const TAnimatedStyle *FindAnimated(const QString &AName) {
  for (const TAnimatedStyle &style : AnimatedStyles())
    if (style.Name == AName)
      return &style;
  return nullptr;
}

QColor Mix(const QColor &AFrom, const QColor &ATo, qreal AProgress) {
  const auto mix = [AProgress](int a, int b) { return qRound(a + (b - a) * AProgress); };
  return QColor(mix(AFrom.red(), ATo.red()), mix(AFrom.green(), ATo.green()), mix(AFrom.blue(), ATo.blue()),
                mix(AFrom.alpha(), ATo.alpha()));
}

QString CssColor(const QColor &AColor) {
  if (AColor.alpha() == 255)
    return AColor.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(AColor.red())
      .arg(AColor.green())
      .arg(AColor.blue())
      .arg(AColor.alpha());
}

// Fades a widget's state colours. Lives as the widget's child, so it goes
// with the widget (or when the widget takes another style). While any
// state is on or still fading, it writes the current colours into the end
// of the widget's own style sheet, which wins over the application's sheet
// (its state rules, such as :hover, included); at rest it removes them
// again and the book's own rules show. A state that turns on is written at
// once, before the widget repaints in it: otherwise the book's rule for
// the state would show its end colour until the fade's first step.
class TStyleAnimator : public QObject {
public:
  TStyleAnimator(QWidget *AWidget, const TAnimatedStyle &AStyle) : QObject(AWidget), FWidget(AWidget), FStyle(AStyle) {
    setObjectName(QStringLiteral("StyleBookAnimator"));
    for (const TChannel &channel : FStyle.Channels)
      for (const TLayer &layer : channel.Layers)
        AddTrigger(layer.Trigger, layer.Ms);
    // Fade the subcontrol by class name only (children of other classes
    // keep their own look); names with a scope cannot be selectors.
    const QString className = QString::fromLatin1(AWidget->metaObject()->className());
    FSelector = className.contains(QLatin1Char(':')) ? QStringLiteral("*") : QLatin1Char('.') + className;
    FSelector += QStringLiteral("[styleLookup=\"%1\"]").arg(FStyle.Name);
    AWidget->installEventFilter(this);
    if (auto *button = qobject_cast<QAbstractButton *>(AWidget)) {
      QObject::connect(button, &QAbstractButton::toggled, this, [this](bool AOn) { Set(TTrigger::Checked, AOn); });
      QObject::connect(button, &QAbstractButton::pressed, this, [this] { Set(TTrigger::Pressed, true); });
      QObject::connect(button, &QAbstractButton::released, this, [this] { Set(TTrigger::Pressed, false); });
    }
    // A widget that already is in a state starts there without a fade.
    JumpTo(TTrigger::Focus, AWidget->hasFocus());
    JumpTo(TTrigger::Hover, AWidget->underMouse());
    if (auto *button = qobject_cast<QAbstractButton *>(AWidget))
      JumpTo(TTrigger::Checked, button->isChecked());
    WriteNow();
  }

  // Takes the fades out of the widget's own sheet; called before the
  // animator goes when the widget takes another style. (Not in the
  // destructor: the widget may be half destroyed by then.)
  void Detach() {
    if (FWidget)
      WriteFragment(QString());
  }

  bool IsAnimating() const {
    if (FWritePending)
      return true;
    for (const TTrack &track : FTracks)
      if (track.Animation->state() == QAbstractAnimation::Running)
        return true;
    return false;
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched != FWidget)
      return false;
    switch (AEvent->type()) {
    case QEvent::Enter:
      Set(TTrigger::Hover, true);
      break;
    case QEvent::Leave:
      Set(TTrigger::Hover, false);
      break;
    case QEvent::Hide:
      // A hidden widget gets no leave: rest at once.
      JumpTo(TTrigger::Hover, false);
      JumpTo(TTrigger::Pressed, false);
      Apply();
      break;
    case QEvent::FocusIn:
      Set(TTrigger::Focus, true);
      break;
    case QEvent::FocusOut:
      Set(TTrigger::Focus, false);
      break;
    case QEvent::MouseButtonPress:
      if (!qobject_cast<QAbstractButton *>(FWidget) && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
        Set(TTrigger::Pressed, true);
      break;
    case QEvent::MouseButtonRelease:
      if (!qobject_cast<QAbstractButton *>(FWidget) && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
        Set(TTrigger::Pressed, false);
      break;
    default:
      break;
    }
    return false;
  }

private:
  struct TTrack {
    TTrigger Trigger;
    int Ms;
    qreal Progress = 0;
    QVariantAnimation *Animation;
    bool On = false; // the state is on (its fade heads for 1)
  };

  void AddTrigger(TTrigger ATrigger, int AMs) {
    for (const TTrack &track : FTracks)
      if (track.Trigger == ATrigger)
        return;
    auto *animation = new QVariantAnimation(this);
    const std::size_t index = FTracks.size();
    QObject::connect(animation, &QVariantAnimation::valueChanged, this, [this, index](const QVariant &AValue) {
      FTracks[index].Progress = AValue.toReal();
      Apply();
    });
    FTracks.push_back(TTrack{ATrigger, AMs, 0, animation});
  }

  TTrack *Find(TTrigger ATrigger) {
    for (TTrack &track : FTracks)
      if (track.Trigger == ATrigger)
        return &track;
    return nullptr;
  }

  void JumpTo(TTrigger ATrigger, bool AOn) {
    if (TTrack *track = Find(ATrigger)) {
      track->Animation->stop();
      track->On = AOn;
      track->Progress = AOn ? 1.0 : 0.0;
    }
  }

  // Runs the state's fade from where it stands towards on or off; a fade
  // that turns back midway takes only the remaining part of its time.
  void Set(TTrigger ATrigger, bool AOn) {
    TTrack *track = Find(ATrigger);
    if (!track)
      return;
    const qreal target = AOn ? 1.0 : 0.0;
    // A control not on screen (a radio button checked as its dialog is
    // built) is simply in its state when it shows: nobody saw it change.
    if (!FWidget->isVisible()) {
      JumpTo(ATrigger, AOn);
      Apply();
      return;
    }
    const bool wasOn = track->On;
    track->On = AOn;
    track->Animation->stop();
    const int ms = qRound(track->Ms * qAbs(target - track->Progress));
    if (ms <= 0) {
      track->Progress = target;
      Apply();
      return;
    }
    track->Animation->setStartValue(track->Progress);
    track->Animation->setEndValue(target);
    track->Animation->setDuration(ms);
    track->Animation->start();
    // Turning on: the colour it starts from is written now (a widget that
    // turns a state on is not being destroyed).
    if (AOn && !wasOn)
      WriteNow();
  }

  // The sheet is written from the event loop, once per round: a widget
  // being destroyed also loses its focus and is hidden, and must not be
  // re-polished then (the animator, its child, goes first and takes the
  // pending write with it).
  void Apply() {
    if (FWritePending)
      return;
    FWritePending = true;
    QTimer::singleShot(0, this, [this] {
      FWritePending = false;
      WriteNow();
    });
  }

  void WriteNow() {
    if (!FWidget)
      return;
    bool atRest = true;
    for (const TTrack &track : FTracks)
      if (track.On || track.Progress > 0)
        atRest = false;
    if (atRest) {
      WriteFragment(QString());
      return;
    }
    QString fragment;
    for (const TChannel &channel : FStyle.Channels) {
      QColor color = QColor::fromRgba(channel.Base);
      for (const TLayer &layer : channel.Layers)
        if (const TTrack *track = Find(layer.Trigger))
          color = Mix(color, QColor::fromRgba(layer.Color), track->Progress);
      fragment += FSelector + channel.SubControl + QStringLiteral(" { ") + channel.Declaration.arg(CssColor(color)) +
                  QStringLiteral(" }\n");
    }
    WriteFragment(fragment);
  }

  void WriteFragment(const QString &AFragment) {
    QString sheet = FWidget->styleSheet();
    const qsizetype at = sheet.indexOf(AnimationMarker);
    if (at >= 0)
      sheet.truncate(at);
    if (!AFragment.isEmpty())
      sheet += AnimationMarker + QLatin1Char('\n') + AFragment;
    if (sheet != FWidget->styleSheet())
      FWidget->setStyleSheet(sheet);
  }

  QPointer<QWidget> FWidget;
  const TAnimatedStyle &FStyle;
  QString FSelector;
  std::vector<TTrack> FTracks;
  bool FWritePending = false;
};

// Fades the pop-up of a styled drop-down in to its opacity of 0.95.
class TPopupFader : public QObject {
public:
  TPopupFader(QWidget *APopup, QObject *AOwner) : QObject(AOwner), FPopup(APopup) {
    setObjectName(QStringLiteral("StyleBookPopupFader"));
    APopup->installEventFilter(this);
  }
  ~TPopupFader() override {
    if (FPopup)
      FPopup->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched == FPopup && AEvent->type() == QEvent::Show) {
      auto *fade = new QVariantAnimation(this);
      fade->setStartValue(0.0);
      fade->setEndValue(0.95);
      fade->setDuration(100);
      QPointer<QWidget> popup = FPopup;
      QObject::connect(fade, &QVariantAnimation::valueChanged, this, [popup](const QVariant &AValue) {
        if (popup)
          popup->setWindowOpacity(AValue.toReal());
      });
      FPopup->setWindowOpacity(0.0);
      fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return false;
  }

private:
  QPointer<QWidget> FPopup;
};

// Keeps one colour of a widget's palette that the style sheet would set
// otherwise (every polish gives the edit's prompt the text colour at half
// opacity; the book wants its own light grey).
class TPaletteKeeper : public QObject {
public:
  TPaletteKeeper(QWidget *AWidget, QPalette::ColorRole ARole, QRgb AColour)
      : QObject(AWidget), FWidget(AWidget), FRole(ARole), FColour(QColor::fromRgba(AColour)) {
    setObjectName(QStringLiteral("StyleBookPalette"));
    AWidget->installEventFilter(this);
    Keep();
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched == FWidget && (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange ||
                                AEvent->type() == QEvent::Polish))
      Keep();
    return false;
  }

private:
  void Keep() {
    if (!FWidget || FWidget->palette().color(FRole) == FColour)
      return;
    QPalette palette = FWidget->palette();
    palette.setColor(FRole, FColour);
    FWidget->setPalette(palette);
  }

  QPointer<QWidget> FWidget;
  QPalette::ColorRole FRole;
  QColor FColour;
};

void RemoveHelpers(QWidget *AWidget) {
  for (QObject *child : AWidget->children()) {
    if (child->objectName() == QLatin1String("StyleBookAnimator"))
      static_cast<TStyleAnimator *>(child)->Detach();
    if (child->objectName() == QLatin1String("StyleBookAnimator") ||
        child->objectName() == QLatin1String("StyleBookPopupFader") ||
        child->objectName() == QLatin1String("StyleBookPalette"))
      delete child;
  }
  if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(AWidget->graphicsEffect()))
    if (shadow->objectName() == QLatin1String("StyleBookShadow"))
      AWidget->setGraphicsEffect(nullptr);
}

// The soft shadow under the white list and menu (distance 1 straight down,
// softness 0.5, black at 0.2). A widget with an effect of its own keeps it.
void AddShadow(QWidget *AWidget) {
  if (AWidget->isWindow() || AWidget->graphicsEffect())
    return;
  auto *shadow = new QGraphicsDropShadowEffect(AWidget);
  shadow->setObjectName(QStringLiteral("StyleBookShadow"));
  shadow->setOffset(0, 1);
  shadow->setBlurRadius(12);
  shadow->setColor(QColor(0, 0, 0, 51));
  AWidget->setGraphicsEffect(shadow);
}

// The name may select rules for the widget's parts too (the bars of a
// list, the rows of a drop-down), so they are polished again with it: their
// rules may have been worked out before the name was set.
void Repolish(QWidget *AWidget) {
  QList<QWidget *> widgets{AWidget};
  widgets += AWidget->findChildren<QWidget *>();
  for (QWidget *widget : widgets) {
    // One not polished yet takes its style when it is (at the latest when
    // shown); polishing it now would only be done again then.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
      continue;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
  }
}

// The book's sheet with the red button's family, or none.
QString LoadSheet(const QString &AFamily) {
  QFile file(QStringLiteral(":/stylebook/StyleBook.qss"));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QString sheet = QString::fromUtf8(file.readAll());
  sheet.replace(QStringLiteral("${RED_BUTTON_FONT}"),
                AFamily.isEmpty() ? QString() : QStringLiteral("font-family: \"%1\";").arg(AFamily));
  return sheet;
}

QApplication *Application() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

} // namespace

QString RedButtonFamily() {
  if (GRedButtonFamilyForTest)
    return *GRedButtonFamilyForTest;
  // Looked up once per process (the look-up asks the system's font
  // configuration for each name and its aliases), by whichever thread asks
  // first; any other waits for that answer.
  static QString family;
  static std::once_flag once;
  std::call_once(once, [] {
    // The design names the vertical-writing form ("@" + family); the plain
    // family is the one to look for, under its own or its English name.
    for (const QString &name : {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")})
      if (QFontDatabase::hasFamily(name)) {
        family = name;
        return;
      }
  });
  return family;
}

void PrepareFonts() {
  // Its first look-up also fills the toolkit's font database.
  RedButtonFamily();
}

void InstallAhead() {
  if (GInstalled)
    return;
  InitStyleBookResources();
  QApplication *app = Application();
  if (!app)
    return;
  GInstalled = true;
  GFamilyPending = true;
  GSheetBefore = app->styleSheet();
  app->setStyleSheet(GSheetBefore + LoadSheet(QString()));
}

void InstallFonts() {
  if (!GFamilyPending)
    return;
  GFamilyPending = false;
  QApplication *app = Application();
  // Without the family the sheet as installed is already the whole sheet.
  if (app && !RedButtonFamily().isEmpty())
    app->setStyleSheet(GSheetBefore + StyleSheet());
}

void Install() {
  InstallAhead();
  InstallFonts();
}

bool IsInstalled() { return GInstalled; }

QString StyleSheet() {
  if (GStyleSheet.isEmpty()) {
    InitStyleBookResources();
    GStyleSheet = LoadSheet(RedButtonFamily());
  }
  return GStyleSheet;
}

void SetRedButtonFamilyForTest(const std::optional<QString> &AFamily) {
  GRedButtonFamilyForTest = AFamily;
  GStyleSheet.clear();
}

void UninstallForTest() {
  if (QApplication *app = Application(); app && GInstalled)
    app->setStyleSheet(GSheetBefore);
  GInstalled = false;
  GFamilyPending = false;
}

void SetStyleLookup(QWidget *AWidget, const QString &AName) {
  if (!AWidget)
    return;
  const bool changed = StyleLookup(AWidget) != AName;
  if (changed)
    RemoveHelpers(AWidget);
  AWidget->setProperty(LookupProperty, AName);
  if (changed) {
    if (const TAnimatedStyle *animated = FindAnimated(AName))
      new TStyleAnimator(AWidget, *animated);
    if (AName == QLatin1String("listboxstyle") || AName == QLatin1String("menuviewstyle"))
      AddShadow(AWidget);
    if (AName == QLatin1String("editstyle"))
      new TPaletteKeeper(AWidget, QPalette::PlaceholderText, 0xFFAAAAAA); // the prompt is a light label
    if (auto *combo = qobject_cast<QComboBox *>(AWidget); combo && AName == QLatin1String("comboboxstyle")) {
      // The rows take their height and padding from the sheet only through
      // a styled delegate.
      combo->setItemDelegate(new QStyledItemDelegate(combo));
      // The list drops below the control and fades in.
      if (QWidget *popup = combo->view()->parentWidget()) {
        popup->setProperty(LookupProperty, QStringLiteral("combopopupstyle"));
        new TPopupFader(popup, combo);
      }
    }
  }
  Repolish(AWidget);
}

void SetFontPixelSize(QWidget *AWidget, int APixels) {
  if (!AWidget)
    return;
  // The widget's own rules come before the animator's marker, which keeps
  // whatever precedes it.
  QString sheet = AWidget->styleSheet();
  const qsizetype at = sheet.indexOf(AnimationMarker);
  const QString fades = at >= 0 ? sheet.mid(at) : QString();
  AWidget->setStyleSheet(QStringLiteral("* { font-size: %1px; }\n").arg(APixels) + fades);
}

QString StyleLookup(const QWidget *AWidget) {
  return AWidget ? AWidget->property(LookupProperty).toString() : QString();
}

QStringList StyleNames() {
  return {QStringLiteral("redbuttonstyle"),
          QStringLiteral("hintlabel"),
          QStringLiteral("normallabel"),
          QStringLiteral("lightlabel"),
          QStringLiteral("normallink"),
          QStringLiteral("editstyle"),
          QStringLiteral("radiobutton"),
          QStringLiteral("labelbutton"),
          QStringLiteral("lightlink"),
          QStringLiteral("comboboxstyle"),
          QStringLiteral("listboxitemstyle"),
          QStringLiteral("listboxstyle"),
          QStringLiteral("menuviewstyle"),
          QStringLiteral("menuitemstyle"),
          QStringLiteral("backgroundstyle"),
          QStringLiteral("progressbarstyle"),
          QStringLiteral("scrollbarstyle"),
          QStringLiteral("scrollbarvtrackstyle"),
          QStringLiteral("scrollbarhtrackstyle"),
          QStringLiteral("scrollbarleftbutton"),
          QStringLiteral("scrollbarrightbutton"),
          QStringLiteral("scrollbartopbutton"),
          QStringLiteral("scrollbarbottombutton"),
          QStringLiteral("hotlink"),
          QStringLiteral("combopopupstyle")};
}

bool IsAnimating(const QWidget *AWidget) {
  if (!AWidget)
    return false;
  for (QObject *child : AWidget->children())
    if (child->objectName() == QLatin1String("StyleBookAnimator"))
      if (static_cast<TStyleAnimator *>(child)->IsAnimating())
        return true;
  return false;
}

} // namespace StyleBook
