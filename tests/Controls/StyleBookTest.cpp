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
#include <QStyleOptionButton>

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
// As the new-project dialog has them: 20 high, the ring's centre at (10, 10).
QWidget *DialogRadio() {
  QWidget *radio = Radio();
  radio->setFixedSize(150, 20);
  return radio;
}
QWidget *Frame() {
  auto *frame = new QFrame;
  frame->setFixedSize(60, 20);
  return frame;
}

const std::vector<TLookCase> &LookCases() {
  static const std::vector<TLookCase> cases{
      {"red button at rest",
       "redbuttonstyle",
       Button,
       TAction::None,
       {At(4, 16, 0xFFFE4066), At(176, 16, 0xFFFE4066), Present(0xFFFFFFFF)}},
      {"red button hovered",
       "redbuttonstyle",
       Button,
       TAction::Hover,
       {At(4, 16, 0xFFFF5476), Present(0xFFFFFFFF), Absent(0xFFFE4066)}},
      {"red button pressed", "redbuttonstyle", Button, TAction::Press, {At(4, 16, 0xFFFE4066)}},
      {"edit without focus",
       "editstyle",
       Edit,
       TAction::None,
       {At(0, 16, 0xFFF2F2F2), At(5, 16, 0xFFF2F2F2), Absent(0xFF418FD7)}},
      {"edit hovered keeps its grey",
       "editstyle",
       Edit,
       TAction::Hover,
       {At(0, 16, 0xFFF2F2F2), At(5, 16, 0xFFF2F2F2)}},
      {"edit with focus",
       "editstyle",
       Edit,
       TAction::Focus,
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
      {"progress bar",
       "progressbarstyle",
       Progress,
       TAction::None,
       {At(2, 0, 0xFFFE4066), At(2, 1, 0xFFFE4066), At(70, 1, 0xFFFE4066), At(75, 1, 0xFFEEEEEE),
        At(178, 0, 0xFFEEEEEE)}},
      {"drop-down",
       "comboboxstyle",
       Combo,
       TAction::None,
       {At(1, 16, 0xFFF2F2F2), At(178, 16, 0xFFF2F2F2), Present(0xFF666666)}},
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
      EXPECT_EQ(Hex(image.pixel(probe.Point)), Hex(probe.Colour))
          << c.Title << " at " << probe.Point.x() << "," << probe.Point.y();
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

// The start installs the sheet before the system's fonts are read, and adds
// the red button's family once they are: a button already shown takes it.
TEST_F(ControlsTest, SheetInstalledAheadTakesTheRedButtonsFamilyOnceFontsAreRead) {
  struct TRestore {
    ~TRestore() {
      StyleBook::UninstallForTest();
      StyleBook::SetRedButtonFamilyForTest(std::nullopt);
      StyleBook::Install();
    }
  } restore;
  StyleBook::UninstallForTest();
  StyleBook::SetRedButtonFamilyForTest(QStringLiteral("DejaVu Serif"));
  StyleBook::InstallAhead();
  EXPECT_TRUE(StyleBook::IsInstalled());
  QWidget *button = Button();
  StyleBook::SetStyleLookup(button, QStringLiteral("redbuttonstyle"));
  Show(button);
  EXPECT_EQ(button->font().family(), QApplication::font().family());
  StyleBook::InstallFonts();
  EXPECT_EQ(button->font().family(), QStringLiteral("DejaVu Serif"));
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("font-family: \"DejaVu Serif\";")));
  EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("${")));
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

// The sizes the book gives: fonts, rows, bars, the radio box, the prompt.
TEST_F(ControlsTest, StylesGiveTheirSizes) {
  auto *hint = new QLabel(QStringLiteral("Hint"));
  StyleBook::SetStyleLookup(hint, QStringLiteral("hintlabel"));
  auto *bold = new QLabel(QStringLiteral("Bold"));
  StyleBook::SetStyleLookup(bold, QStringLiteral("labelbutton"));
  auto *list = static_cast<TLSListBox *>(ControlFor(QStringLiteral("listboxstyle")));
  list->setFixedSize(200, 150);
  StyleBook::SetStyleLookup(list, QStringLiteral("listboxstyle"));
  auto *combo = static_cast<QComboBox *>(Combo());
  StyleBook::SetStyleLookup(combo, QStringLiteral("comboboxstyle"));
  auto *vertical = new QScrollBar(Qt::Vertical);
  auto *horizontal = new QScrollBar(Qt::Horizontal);
  for (QScrollBar *bar : {vertical, horizontal}) {
    bar->setRange(0, 10);
    StyleBook::SetStyleLookup(bar, QStringLiteral("scrollbarstyle"));
  }
  auto *radio = static_cast<QRadioButton *>(Radio());
  StyleBook::SetStyleLookup(radio, QStringLiteral("radiobutton"));
  auto *edit = static_cast<QLineEdit *>(Edit());
  edit->setPlaceholderText(QStringLiteral("E-mail"));
  StyleBook::SetStyleLookup(edit, QStringLiteral("editstyle"));
  for (QWidget *w : std::initializer_list<QWidget *>{hint, bold, list, combo, vertical, horizontal, radio})
    FLayout->addWidget(w);
  Show(edit);

  EXPECT_EQ(hint->font().pixelSize(), 10);
  EXPECT_TRUE(bold->font().bold());
  EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 30);
  EXPECT_EQ(list->visualItemRect(list->item(0)).top(), 0); // below the 10-point margin of the viewport
  EXPECT_EQ(list->viewport()->mapTo(list, QPoint(0, 0)).y(), 10);
  EXPECT_EQ(combo->view()->sizeHintForRow(0), 30);
  EXPECT_EQ(vertical->sizeHint().width(), 20);
  EXPECT_EQ(horizontal->sizeHint().height(), 22);
  QStyleOptionButton option;
  option.initFrom(radio);
  EXPECT_EQ(radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio).width(), 20);
  // The prompt is light, the text grey.
  EXPECT_GE(CountColour(Grab(edit), 0xFFAAAAAA), 3);
  // Also once the focus fades have rewritten the edit's own sheet.
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
  Settle(edit);
  EXPECT_GE(CountColour(Grab(edit), 0xFFAAAAAA), 3);
  edit->setText(QStringLiteral("someone"));
  EXPECT_GE(CountColour(Grab(edit), 0xFF666666), 3);
}

// A control may go while it fades, has the focus or is hidden under the
// pointer; taking another style or none returns it to the plain look.
TEST_F(ControlsTest, ControlsGoOrChangeStyleMidFade) {
  auto *edit = static_cast<QLineEdit *>(Edit());
  StyleBook::SetStyleLookup(edit, QStringLiteral("editstyle"));
  QWidget *button = Button();
  StyleBook::SetStyleLookup(button, QStringLiteral("redbuttonstyle"));
  FLayout->addWidget(button);
  Show(edit);
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
  QTest::mouseMove(button, button->rect().center());
  ASSERT_TRUE(edit->hasFocus());
  ASSERT_TRUE(StyleBook::IsAnimating(button));
  button->hide();
  delete button;
  delete edit; // with the focus and its fade on
  QCoreApplication::processEvents();

  auto *label = static_cast<QLabel *>(Label());
  StyleBook::SetStyleLookup(label, QStringLiteral("hotlink"));
  Show(label);
  QTest::mouseMove(label, label->rect().center());
  Settle(label);
  ASSERT_GE(CountColour(Grab(label), 0xFFFE5476), 3);
  StyleBook::SetStyleLookup(label, QStringLiteral("normallabel"));
  EXPECT_TRUE(label->styleSheet().trimmed().isEmpty());
  EXPECT_GE(CountColour(Grab(label), 0xFF666666), 3);
  StyleBook::SetStyleLookup(label, QString());
  const QRgb plain = label->palette().color(QPalette::WindowText).rgba();
  EXPECT_NE(Hex(plain), Hex(0xFF666666));
  EXPECT_GE(CountColour(Grab(label), plain), 3);
}

namespace {

// A fade starts from the colour the control shows at rest: the moment a
// state turns on, before the fade's first step, the control still shows its
// resting colour, never the state's end colour.
struct TFadeStartCase {
  const char *Title;
  const char *Style;
  std::function<QWidget *()> Make;
  TAction Action;
  QRgb Rest;
  QRgb End;
  QPoint At; // where to look; a null point means the darkest pixel (text)
};

void PrintTo(const TFadeStartCase &ACase, std::ostream *AStream) { *AStream << ACase.Title; }

int Distance(QRgb A, QRgb B) {
  return qAbs(qRed(A) - qRed(B)) + qAbs(qGreen(A) - qGreen(B)) + qAbs(qBlue(A) - qBlue(B));
}

// The darkest opaque pixel: in a text, one the glyphs cover wholly.
QRgb Darkest(const QImage &AImage) {
  QRgb darkest = 0xFFFFFFFF;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      if (qAlpha(AImage.pixel(x, y)) == 255 && qGray(AImage.pixel(x, y)) < qGray(darkest))
        darkest = AImage.pixel(x, y);
  return darkest;
}

class FadeStartTest : public ControlsTest, public ::testing::WithParamInterface<TFadeStartCase> {};

TEST_P(FadeStartTest, StartsFromTheRestingColour) {
  const TFadeStartCase &c = GetParam();
  QWidget *control = c.Make();
  StyleBook::SetStyleLookup(control, QString::fromLatin1(c.Style));
  Show(control);
  const QPoint centre = control->rect().center();
  switch (c.Action) {
  case TAction::Hover:
    QTest::mouseMove(control, centre);
    break;
  default:
    QTest::mouseClick(control, Qt::LeftButton, {}, centre);
    break;
  }
  // At once: the fade has at most taken its first step.
  const QImage image = Grab(control);
  const QRgb seen = c.At.isNull() ? Darkest(image) : image.pixel(c.At);
  EXPECT_LT(Distance(seen, c.Rest), Distance(seen, c.End))
      << c.Title << ": shows " << Hex(seen) << ", rests at " << Hex(c.Rest) << ", ends at " << Hex(c.End);
  // And the fade still ends in the state's colour.
  Settle(control);
  const QImage settled = Grab(control);
  const QRgb end = c.At.isNull() ? Darkest(settled) : settled.pixel(c.At);
  EXPECT_EQ(Hex(end), Hex(c.End)) << c.Title;
}

const std::vector<TFadeStartCase> &FadeStartCases() {
  static const std::vector<TFadeStartCase> cases{
      {"red button hovered", "redbuttonstyle", Button, TAction::Hover, 0xFFFE4066, 0xFFFF5476, QPoint(4, 16)},
      {"light link hovered", "lightlink", Label, TAction::Hover, 0xFFAAAAAA, 0xFFFE4066, QPoint()},
      {"normal link hovered", "normallink", Label, TAction::Hover, 0xFF666666, 0xFFFE4066, QPoint()},
      {"label button hovered", "labelbutton", Label, TAction::Hover, 0xFF666666, 0xFFFE4066, QPoint()},
      {"hot link hovered", "hotlink", Label, TAction::Hover, 0xFFFE4066, 0xFFFE5476, QPoint()},
      {"edit focused", "editstyle", Edit, TAction::Focus, 0xFFF2F2F2, 0xFF418FD7, QPoint(0, 16)},
      {"radio button checked", "radiobutton", DialogRadio, TAction::Click, 0xFFFFFFFF, 0xFF666666, QPoint(10, 10)},
  };
  return cases;
}

std::string FadeCaseName(const ::testing::TestParamInfo<TFadeStartCase> &AInfo) {
  std::string name;
  for (const char *p = AInfo.param.Title; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fades, FadeStartTest, ::testing::ValuesIn(FadeStartCases()), FadeCaseName);

} // namespace

// The checked radio button: a 12-point ring whose inner circle, 1 point
// inside it, fills the ring's whole inside with grey, 10 points across,
// with no white between ring and disc.
TEST_F(ControlsTest, CheckedRadioButtonFillsItsRing) {
  auto *radio = static_cast<QRadioButton *>(Radio());
  StyleBook::SetStyleLookup(radio, QStringLiteral("radiobutton"));
  Show(radio);
  QStyleOptionButton option;
  option.initFrom(radio);
  const QRect box = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
  const QRect ring(box.left() + 4, box.top() + (box.height() - 12) / 2, 12, 12);
  const auto row = [&](const QImage &AImage) {
    QString text;
    for (int x = ring.left(); x <= ring.right(); ++x)
      text += QColor(AImage.pixel(x, ring.center().y())).name().mid(1, 2) + QLatin1Char(' ');
    return text.toStdString();
  };

  const QImage unchecked = Grab(radio);
  EXPECT_EQ(Hex(unchecked.pixel(ring.center())), Hex(0xFFFFFFFF)) << row(unchecked);

  // One checked before it is shown (as a dialog is built) shows the disc at
  // once, without a fade.
  auto *preset = static_cast<QRadioButton *>(Radio());
  StyleBook::SetStyleLookup(preset, QStringLiteral("radiobutton"));
  preset->setChecked(true);
  FLayout->addWidget(preset);
  preset->show();
  EXPECT_EQ(Hex(Grab(preset).pixel(ring.center())), Hex(0xFF666666));
  QCoreApplication::processEvents();
  EXPECT_EQ(Hex(Grab(preset).pixel(ring.center())), Hex(0xFF666666));

  QTest::mouseClick(radio, Qt::LeftButton, {}, radio->rect().center());
  ASSERT_TRUE(radio->isChecked());
  Settle(radio);
  const QImage checked = Grab(radio);
  const int y = ring.center().y();
  // The disc: grey across its 10 points (its edge pixels may blend into the
  // ring's line, which is grey as well, never into white).
  for (int x = ring.left() + 1; x <= ring.right() - 1; ++x)
    EXPECT_LE(qRed(checked.pixel(x, y)), 0x80) << "x " << x << ": " << row(checked);
  for (int x = ring.left() + 2; x <= ring.right() - 2; ++x)
    EXPECT_EQ(Hex(checked.pixel(x, y)), Hex(0xFF666666)) << "x " << x << ": " << row(checked);
  // Nothing grey outside the ring.
  for (const int x : {ring.left() - 2, ring.right() + 2})
    EXPECT_TRUE(qAlpha(checked.pixel(x, y)) == 0 || qGray(checked.pixel(x, y)) > 0xF0) << "x " << x;
  TestSupport::SaveScreenshot(checked, QStringLiteral("radio_checked"));
}
