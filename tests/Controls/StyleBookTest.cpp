// The named styles seen in grabbed pixels, in their states, reached with
// real input events.
#include "ControlsTestSupport.h"
#include "LSControls.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cctype>
#include <functional>
#include <vector>

namespace {

enum class TAction { None, Hover, Press, Focus, Click };

// What a grabbed control must show: the colour at a point, or a colour
// among the text's pixels (present or absent).
struct TProbe {
  enum TKind { At, Present, Absent } Kind;
  QRgb Colour;
  QPoint Point = QPoint();
};

TProbe At(int AX, int AY, QRgb AColour) { return {TProbe::At, AColour, QPoint(AX, AY)}; }
TProbe Present(QRgb AColour) { return {TProbe::Present, AColour}; }
TProbe Absent(QRgb AColour) { return {TProbe::Absent, AColour}; }

struct TLookCase {
  const char *Title;
  const char *Style;
  std::function<QWidget *()> Make;
  TAction Action;
  std::vector<TProbe> Probes;
};

QWidget *Button() {
  auto *button = new QPushButton(QStringLiteral("Upload"));
  button->setFixedSize(180, 32);
  return button;
}
QWidget *Label() { return new QLabel(QStringLiteral("Forgot password?")); }
QWidget *Edit() {
  auto *edit = new QLineEdit;
  edit->setFixedSize(180, 32);
  return edit;
}
QWidget *Progress() {
  auto *bar = new QProgressBar;
  bar->setRange(0, 100);
  bar->setValue(40);
  bar->setFixedSize(180, 2);
  return bar;
}
QWidget *Combo() {
  auto *combo = new TLsComboBox;
  combo->addItems({QStringLiteral("Design"), QStringLiteral("Product")});
  combo->setFixedSize(180, 32);
  return combo;
}
QWidget *Radio() { return new QRadioButton(QStringLiteral("Private")); }
QWidget *Frame() {
  auto *frame = new QFrame;
  frame->setFixedSize(60, 20);
  return frame;
}

const std::vector<TLookCase> &LookCases() {
  static const std::vector<TLookCase> cases{
      {"red button at rest", "redbuttonstyle", Button, TAction::None,
       {At(4, 16, 0xFFFE4066), At(176, 16, 0xFFFE4066), Present(0xFFFFFFFF)}},
      {"red button hovered", "redbuttonstyle", Button, TAction::Hover,
       {At(4, 16, 0xFFFF5476), Present(0xFFFFFFFF), Absent(0xFFFE4066)}},
      {"red button pressed", "redbuttonstyle", Button, TAction::Press, {At(4, 16, 0xFFFE4066)}},
      {"edit without focus", "editstyle", Edit, TAction::None,
       {At(0, 16, 0xFFF2F2F2), At(5, 16, 0xFFF2F2F2), Absent(0xFF418FD7)}},
      {"edit hovered keeps its grey", "editstyle", Edit, TAction::Hover, {At(0, 16, 0xFFF2F2F2), At(5, 16, 0xFFF2F2F2)}},
      {"edit with focus", "editstyle", Edit, TAction::Focus,
       {At(0, 16, 0xFF418FD7), At(179, 16, 0xFF418FD7), At(90, 0, 0xFF418FD7), At(5, 16, 0xFFFFFFFF)}},
      {"light link", "lightlink", Label, TAction::None, {Present(0xFFAAAAAA), Absent(0xFFFE4066)}},
      {"light link hovered", "lightlink", Label, TAction::Hover, {Present(0xFFFE4066), Absent(0xFFAAAAAA)}},
      {"hot link", "hotlink", Label, TAction::None, {Present(0xFFFE4066), Absent(0xFFFE5476)}},
      {"hot link hovered", "hotlink", Label, TAction::Hover, {Present(0xFFFE5476), Absent(0xFFFE4066)}},
      {"normal link", "normallink", Label, TAction::None, {Present(0xFF666666), Absent(0xFFFE4066)}},
      {"normal link hovered", "normallink", Label, TAction::Hover, {Present(0xFFFE4066), Absent(0xFF666666)}},
      {"label button hovered", "labelbutton", Label, TAction::Hover, {Present(0xFFFE4066), Absent(0xFF666666)}},
      {"normal label stays grey", "normallabel", Label, TAction::Hover, {Present(0xFF666666)}},
      {"light label", "lightlabel", Label, TAction::None, {Present(0xFFAAAAAA)}},
      {"hint label", "hintlabel", Label, TAction::None, {Present(0xFF418FD7)}},
      {"progress bar", "progressbarstyle", Progress, TAction::None,
       {At(2, 0, 0xFFFE4066), At(2, 1, 0xFFFE4066), At(70, 1, 0xFFFE4066), At(75, 1, 0xFFEEEEEE),
        At(178, 0, 0xFFEEEEEE)}},
      {"drop-down", "comboboxstyle", Combo, TAction::None, {At(1, 16, 0xFFF2F2F2), At(178, 16, 0xFFF2F2F2), Present(0xFF666666)}},
      {"drop-down hovered", "comboboxstyle", Combo, TAction::Hover, {At(1, 16, 0xFFF2F2F2)}},
      {"radio button", "radiobutton", Radio, TAction::None, {Present(0xFF666666), Present(0xFFFFFFFF)}},
      {"background", "backgroundstyle", Frame, TAction::None, {At(1, 1, 0xFF949491), At(58, 18, 0xFF949491)}},
  };
  return cases;
}

void PrintTo(const TLookCase &ACase, std::ostream *AStream) { *AStream << ACase.Title; }

class StyleLookTest : public ControlsTest, public ::testing::WithParamInterface<TLookCase> {};

TEST_P(StyleLookTest, ShowsTheStyleInItsState) {
  const TLookCase &c = GetParam();
  QWidget *control = c.Make();
  StyleBook::SetStyleLookup(control, QString::fromLatin1(c.Style));
  Show(control);
  const QPoint centre = control->rect().center();
  switch (c.Action) {
  case TAction::None:
    break;
  case TAction::Hover:
    QTest::mouseMove(control, centre);
    break;
  case TAction::Press:
    QTest::mouseMove(control, centre);
    QTest::mousePress(control, Qt::LeftButton, {}, centre);
    break;
  case TAction::Focus:
    QTest::mouseClick(control, Qt::LeftButton, {}, centre);
    break;
  case TAction::Click:
    QTest::mouseClick(control, Qt::LeftButton, {}, centre);
    break;
  }
  Settle(control);
  const QImage image = Grab(control);
  for (const TProbe &probe : c.Probes) {
    switch (probe.Kind) {
    case TProbe::At:
      EXPECT_EQ(Hex(image.pixel(probe.Point)), Hex(probe.Colour)) << c.Title << " at " << probe.Point.x() << ","
                                                                  << probe.Point.y();
      break;
    case TProbe::Present:
      EXPECT_GE(CountColour(image, probe.Colour), 3) << c.Title << ": no " << Hex(probe.Colour);
      break;
    case TProbe::Absent:
      EXPECT_EQ(CountColour(image, probe.Colour), 0) << c.Title << ": " << Hex(probe.Colour);
      break;
    }
  }
  if (c.Action == TAction::Press)
    QTest::mouseRelease(control, Qt::LeftButton, {}, centre);
}

std::string CaseName(const ::testing::TestParamInfo<TLookCase> &AInfo) {
  std::string name;
  for (const char *p = AInfo.param.Title; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Looks, StyleLookTest, ::testing::ValuesIn(LookCases()), CaseName);

} // namespace

namespace {

QStringList GWarnings;
void CollectWarning(QtMsgType AType, const QMessageLogContext &, const QString &AMessage) {
  // The offscreen platform's notes on what it cannot do are not ours.
  if (AType != QtDebugMsg && AType != QtInfoMsg && !AMessage.startsWith(QStringLiteral("This plugin does not support")))
    GWarnings << AMessage;
}

// A control of the kind each style is meant for.
QWidget *ControlFor(const QString &AStyle) {
  if (AStyle.startsWith(QStringLiteral("scrollbar")) && AStyle.endsWith(QStringLiteral("button")))
    return new QPushButton;
  if (AStyle.startsWith(QStringLiteral("scrollbar"))) {
    auto *bar = new QScrollBar(AStyle.contains(QLatin1Char('h')) ? Qt::Horizontal : Qt::Vertical);
    bar->setRange(0, 10);
    return bar;
  }
  if (AStyle == QLatin1String("redbuttonstyle"))
    return Button();
  if (AStyle == QLatin1String("editstyle"))
    return Edit();
  if (AStyle == QLatin1String("radiobutton"))
    return Radio();
  if (AStyle == QLatin1String("comboboxstyle"))
    return Combo();
  if (AStyle == QLatin1String("progressbarstyle"))
    return Progress();
  if (AStyle == QLatin1String("listboxstyle")) {
    auto *list = new TLSListBox;
    for (int i = 0; i < 20; ++i)
      list->addItem(QStringLiteral("Team %1").arg(i));
    list->item(1)->setSelected(true);
    return list;
  }
  if (AStyle == QLatin1String("menuviewstyle") || AStyle == QLatin1String("backgroundstyle") ||
      AStyle == QLatin1String("combopopupstyle"))
    return Frame();
  return Label();
}

} // namespace

// Every name of the book applies to its kind of control, shows, fades and
// returns to rest without a single warning (a rule the style sheet parser
// cannot read, a missing picture, a missing font family).
TEST_F(ControlsTest, EveryStyleAppliesWithoutWarnings) {
  QStringList names = StyleBook::StyleNames();
  EXPECT_EQ(names.size(), 25);
  EXPECT_EQ(names.removeDuplicates(), 0);
  GWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
  // The application parses its sheet only once: parse it again here.
  QLabel probe;
  probe.setStyleSheet(StyleBook::StyleSheet());
  probe.ensurePolished();
  QList<QWidget *> controls;
  for (const QString &name : names) {
    QWidget *control = ControlFor(name);
    control->setObjectName(name);
    StyleBook::SetStyleLookup(control, name);
    controls << control;
    FLayout->addWidget(control);
  }
  Show(new QWidget);
  for (QWidget *control : controls) {
    QTest::mouseMove(control, control->rect().center());
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    control->grab();
  }
  auto *combo = FHost->findChild<QComboBox *>(QStringLiteral("comboboxstyle"));
  combo->showPopup();
  QTest::qWait(150); // the pop-up's fade-in
  combo->view()->window()->grab();
  combo->hidePopup();
  Park();
  for (QWidget *control : controls)
    Settle(control);
  FHost->grab();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(GWarnings.isEmpty()) << GWarnings.join(QLatin1Char('\n')).toStdString();

  // At rest every fade has gone from the controls' own sheets again.
  for (QWidget *control : controls)
    EXPECT_TRUE(control->styleSheet().trimmed().isEmpty() || control->hasFocus() ||
                (qobject_cast<QAbstractButton *>(control) && static_cast<QAbstractButton *>(control)->isChecked()))
        << control->objectName().toStdString();
}

// The red button's family is used where the system has it; elsewhere the
// button keeps the default family, and the sheet names no family at all.
TEST_F(ControlsTest, RedButtonFallsBackToTheDefaultFamily) {
  const QString sheet = StyleBook::StyleSheet();
  EXPECT_FALSE(sheet.contains(QStringLiteral("${")));
  QWidget *button = Button();
  StyleBook::SetStyleLookup(button, QStringLiteral("redbuttonstyle"));
  Show(button);
  if (StyleBook::RedButtonFamily().isEmpty()) {
    EXPECT_FALSE(sheet.contains(QStringLiteral("font-family")));
    EXPECT_EQ(button->font().family(), QApplication::font().family());
  } else {
    EXPECT_EQ(button->font().family(), StyleBook::RedButtonFamily());
  }
}

// A fade takes its time: the red button reaches its hover colour only after
// its 0.1 s, passing through colours between.
TEST_F(ControlsTest, StateColoursFade) {
  QWidget *button = Button();
  StyleBook::SetStyleLookup(button, QStringLiteral("redbuttonstyle"));
  Show(button);
  QElapsedTimer timer;
  timer.start();
  QTest::mouseMove(button, button->rect().center());
  EXPECT_TRUE(StyleBook::IsAnimating(button));
  Settle(button);
  EXPECT_GE(timer.elapsed(), 90);
  EXPECT_EQ(Hex(Grab(button).pixel(4, 16)), Hex(0xFFFF5476));
  Park();
  EXPECT_TRUE(StyleBook::IsAnimating(button));
  Settle(button);
  EXPECT_EQ(Hex(Grab(button).pixel(4, 16)), Hex(0xFFFE4066));
  EXPECT_TRUE(button->styleSheet().trimmed().isEmpty());
}
