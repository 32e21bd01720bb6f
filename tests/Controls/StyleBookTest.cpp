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
