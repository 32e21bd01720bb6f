// The link label, the wheel-proof drop-down, the right-click list box and
// the hover image, driven by real input events.
#include "ControlsTestSupport.h"
#include "LSControls.h"
#include "LsImage.h"
#include "UPictures.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// Both have full alpha, which LongestRun needs: it forces the alpha of the pixel to FF but
// compares with the colour as given, so a translucent colour would never match.
const QRgb Normal = 0xFFAAAAAA;
const QRgb Link = 0xFFFE4066;

// The longest horizontal run of one colour in any row: an underline shows
// as a run nearly as wide as the text, glyphs only as short ones.
int LongestRun(const QImage &AImage, QRgb AColour) {
  int best = 0;
  for (int y = 0; y < AImage.height(); ++y) {
    int run = 0;
    for (int x = 0; x < AImage.width(); ++x) {
      // Any other colour sets the run back to zero. The best is updated at every pixel, not at the
      // end of a run, so a run that reaches the right edge counts too.
      run = (AImage.pixel(x, y) | 0xFF000000u) == AColour ? run + 1 : 0;
      best = qMax(best, run);
    }
  }
  return best;
}

// The settings come first, then the colour and underline expected from them. The cases are filled
// in by position, so a new field has to keep step with the list below.
struct TLabelCase {
  const char *Title;
  bool IsLink, IsUnderLine, IsUnderLineAlways, IsShowLinkColor, Hovered;
  QRgb Colour;
  bool Underlined;
};

class LslabelLookTest : public ControlsTest, public ::testing::WithParamInterface<TLabelCase> {};

// GoogleTest finds this by its argument type and prints the title for a failing case; without it
// the raw bytes of the struct would appear.
void PrintTo(const TLabelCase &ACase, std::ostream *AStream) { *AStream << ACase.Title; }

TEST_P(LslabelLookTest, ShowsTheLookOfItsSettings) {
  const TLabelCase &c = GetParam();
  auto *label = new TLslabel(QStringLiteral("Forgot password?"));
  label->SetFontNormalColor(QColor::fromRgba(Normal));
  label->SetLinkColor(QColor::fromRgba(Link));
  label->SetIsLink(c.IsLink);
  label->SetIsUnderLine(c.IsUnderLine);
  label->SetIsUnderLineAlways(c.IsUnderLineAlways);
  label->SetIsShowLinkColor(c.IsShowLinkColor);
  Show(label);
  // Nothing is needed for the cases at rest, because Show has already parked the pointer on the
  // card, off the label.
  if (c.Hovered)
    QTest::mouseMove(label, label->rect().center());
  EXPECT_EQ(label->IsHovered(), c.Hovered) << c.Title;
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(c.Colour)) << c.Title;
  EXPECT_EQ(label->IsUnderlined(), c.Underlined) << c.Title;
  // And in pixels: the text in that colour, underlined or not.
  const QImage image = Grab(label);
  // A few pixels are enough, and more can't be counted on: smoothed glyph edges blend with the
  // white card and no longer match the exact colour.
  EXPECT_GE(CountColour(image, c.Colour), 3) << c.Title;
  const int run = LongestRun(image, c.Colour);
  if (c.Underlined) {
    // The two limits lie well apart. For a label 100 wide an underline must run at least 75
    // pixels, and plain glyphs must stay under 33.
    EXPECT_GE(run, label->width() * 3 / 4) << c.Title;
  } else {
    EXPECT_LT(run, label->width() / 3) << c.Title;
  }
  // Both conditions are needed for the hand: a hovered plain label keeps the arrow, and so does a
  // link at rest.
  EXPECT_EQ(label->cursor().shape(), c.IsLink && c.Hovered ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.Title;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LslabelLookTest,
    ::testing::Values(
        // Title, link, underline, always, show link colour, hovered -> colour, underlined
        TLabelCase{"plain label hovered", false, true, false, true, true, Normal, false},
        TLabelCase{"plain label with underline always", false, true, true, true, true, Normal, false},
        TLabelCase{"link at rest", true, true, false, true, false, Normal, false},
        TLabelCase{"link hovered", true, true, false, true, true, Link, true},
        TLabelCase{"link without underline hovered", true, false, false, true, true, Link, false},
        TLabelCase{"link underlined always at rest", true, true, true, true, false, Normal, true},
        TLabelCase{"link underlined always but not allowed", true, false, true, true, false, Normal, false},
        TLabelCase{"link hovered without link colour", true, true, false, false, true, Normal, true}),
    [](const ::testing::TestParamInfo<TLabelCase> &AInfo) {
      // GoogleTest allows only letters, digits and underscores in these names, and they must be
      // unique. "link at rest" becomes "link_at_rest", so a title with other punctuation would be
      // refused.
      std::string name;
      for (const char *p = AInfo.param.Title; *p; ++p)
        name += *p == ' ' ? '_' : *p;
      return name;
    });

TEST_F(ControlsTest, LslabelShowsANewLinkColourOnlyAtTheNextHover) {
  auto *label = new TLslabel(QStringLiteral("Register"));
  label->SetFontNormalColor(QColor::fromRgba(Normal));
  label->SetIsLink(true);
  label->SetLinkColor(QColor::fromRgba(Link));
  Show(label);
  QTest::mouseMove(label, label->rect().center());
  ASSERT_EQ(Hex(label->CurrentColor().rgba()), Hex(Link));
  label->SetLinkColor(QColor::fromRgba(0xFF418FD7));
  // The new colour is only stored while the pointer is on the label. Both the getter and the
  // pixels keep the old one until the pointer has left and come back.
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(Link));
  EXPECT_GE(CountColour(Grab(label), Link), 3);
  Park();
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(Normal));
  QTest::mouseMove(label, label->rect().center());
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(0xFF418FD7));
  // The normal colour shows at once, even while hovered it is stored.
  Park();
  label->SetFontNormalColor(QColor::fromRgba(0xFF666666));
  EXPECT_GE(CountColour(Grab(label), 0xFF666666), 3);
}

// Without colours of its own the label takes its style's colour, fades
// included; its own link colour still wins while a link is hovered.
TEST_F(ControlsTest, LslabelWithoutOwnColoursFollowsItsStyle) {
  auto *label = new TLslabel(QStringLiteral("OK"));
  StyleBook::SetStyleLookup(label, QStringLiteral("normallink"));
  Show(label);
  // With no colour set on the label, the getter returns the one from the style rather than an
  // empty colour.
  EXPECT_EQ(Hex(label->FontNormalColor().rgba()), Hex(0xFF666666));
  EXPECT_GE(CountColour(Grab(label), 0xFF666666), 3);
  QTest::mouseMove(label, label->rect().center());
  // The style fades between its colours, so the value has to be read after the fade; before that
  // it may be any shade in between.
  Settle(label);
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(0xFFFE4066));
  EXPECT_GE(CountColour(Grab(label), 0xFFFE4066), 3);
  // The style's hover colour alone does not make the label a link, so there is no underline yet.
  EXPECT_FALSE(label->IsUnderlined());

  label->SetIsLink(true);
  // Turning the label into a link takes effect under the resting pointer. No Settle is needed,
  // since the link colour is not faded in.
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(0xFFEB6840)); // the default link colour
  EXPECT_TRUE(label->IsUnderlined());
  Park();
  Settle(label);
  EXPECT_EQ(Hex(label->CurrentColor().rgba()), Hex(0xFF666666));
}

TEST_F(ControlsTest, LslabelPlainLabelGetsTheArrowBackAfterLeaving) {
  auto *label = new TLslabel(QStringLiteral("Version"));
  label->setCursor(Qt::PointingHandCursor);
  Show(label);
  QTest::mouseMove(label, label->rect().center());
  Park();
  // The hand set from outside does not survive: leaving the label puts the arrow there even though
  // it is no link.
  EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ControlsTest, LslabelClicksOnReleaseInsideAndSizesItselfToItsText) {
  auto *label = new TLslabel(QStringLiteral("OK"));
  int calls = 0;
  label->SetOnClick([&calls] { ++calls; });
  QSignalSpy clicked(label, &TLslabel::clicked);
  Show(label);
  QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clicked.count(), 1);
  // Pressed inside, released outside: no click. Other buttons: no click.
  QTest::mousePress(label, Qt::LeftButton, {}, label->rect().center());
  // The point is relative to the label, so (-5, -5) is outside it. The count is checked once after
  // both attempts and must still be 1.
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
  QTest::mouseClick(label, Qt::RightButton, {}, label->rect().center());
  EXPECT_EQ(calls, 1);

  // Outside a layout the label follows its text.
  auto *loose = new TLslabel(QStringLiteral("A"), FHost.get());
  EXPECT_EQ(loose->size(), loose->sizeHint());
  const int narrow = loose->width();
  loose->setText(QStringLiteral("A much longer text than before"));
  // 30 characters against one, so a factor of five leaves ample room for narrow letters and for
  // margins.
  EXPECT_GT(loose->width(), narrow * 5);
  EXPECT_EQ(loose->size(), loose->sizeHint());
}

// The wheel over a closed drop-down: the plain one moves on (so the wheel
// does reach it), the styled one keeps its selection.
TEST_F(ControlsTest, WheelLeavesTheLsComboBoxSelection) {
  struct TCase {
    QComboBox *Combo;
    bool Changes;
  };
  auto *plain = new QComboBox;
  auto *styled = new TLsComboBox;
  StyleBook::SetStyleLookup(styled, QStringLiteral("comboboxstyle"));
  // The casts give both entries the same type, without which the braced list would not compile.
  for (QComboBox *combo : {static_cast<QComboBox *>(plain), static_cast<QComboBox *>(styled)}) {
    combo->addItems({QStringLiteral("Team A"), QStringLiteral("Team B"), QStringLiteral("Team C")});
    // The middle of three items, so that a wheel step in either direction has somewhere to go.
    combo->setCurrentIndex(1);
    FLayout->addWidget(combo);
  }
  // Show takes a single control and both boxes are already in the layout, so an empty widget is
  // passed just to get the card on screen.
  Show(new QWidget);
  for (const TCase &c : {TCase{plain, true}, TCase{styled, false}}) {
    const QPointF at = c.Combo->rect().center();
    // One notch down and two up. The plain box goes from 1 to 2, back to 1 and then to 0; with one
    // notch each way it would end where it began and prove nothing.
    for (const int delta : {-120, 120, 120}) {
      QWheelEvent wheel(at, c.Combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(c.Combo, &wheel);
      if (!c.Changes) {
        // Checked after every notch, since a move that a later notch undoes would not show at the
        // end.
        EXPECT_EQ(c.Combo->currentIndex(), 1);
      }
    }
    if (c.Changes) {
      EXPECT_NE(c.Combo->currentIndex(), 1);
    }
  }
}

class ListBoxTest : public ControlsTest {
protected:
  void SetUp() override {
    // The card and its layout must exist before the list can be put on them by Show.
    ControlsTest::SetUp();
    FList = new TLSListBox;
    FList->setObjectName(QStringLiteral("Lst_Team"));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const char *team : {"Design", "Product", "Marketing"})
      FList->addItem(QString::fromLatin1(team));
    FList->setFixedSize(200, 200); // room below the items
    Show(FList);
  }
  // Through the window, as the platform delivers it, so the window turns
  // the right press into a context-menu request.
  void RightClick(const QPoint &AAt) {
    QTest::mouseClick(FHost->windowHandle(), Qt::RightButton, {}, FList->viewport()->mapTo(FHost.get(), AAt));
  }
  // In viewport coordinates, the ones RightClick expects.
  QPoint RowCentre(int ARow) const { return FList->visualItemRect(FList->item(ARow)).center(); }
  TLSListBox *FList = nullptr;
};

TEST_F(ListBoxTest, RightClickOnAnEmptyAreaClearsTheSelection) {
  FList->item(0)->setSelected(true);
  FList->item(2)->setSelected(true);
  EXPECT_EQ(FList->GetMultiCount(), 2);
  // Still inside the list, which is 200 high, but below its three rows.
  RightClick(QPoint(100, 190));
  EXPECT_EQ(FList->GetMultiCount(), 0);
  EXPECT_EQ(FList->currentRow(), -1);
}

TEST_F(ListBoxTest, RightClickSelectsTheItemUnderThePointer) {
  // An item not yet selected becomes the only selected and current one.
  FList->item(0)->setSelected(true);
  FList->item(2)->setSelected(true);
  RightClick(RowCentre(1));
  EXPECT_EQ(FList->GetMultiCount(), 1);
  EXPECT_TRUE(FList->item(1)->isSelected());
  EXPECT_EQ(FList->currentRow(), 1);
  // An item already selected keeps the others selected and becomes current.
  FList->item(0)->setSelected(true);
  RightClick(RowCentre(0));
  // Item 1 is still selected from the first click, so with item 0 there are two. Item 0 was
  // selected without becoming current; the right click makes it so.
  EXPECT_EQ(FList->GetMultiCount(), 2);
  EXPECT_EQ(FList->currentRow(), 0);
}

TEST_F(ControlsTest, LsImageShowsItsHoverPictureUnderThePointer) {
  auto *image = new TLsImage;
  image->setFixedSize(16, 16);
  image->SetDefaultMultiResBitmap(Pictures::Icon(QStringLiteral("tool-new"), QSize(16, 16)));
  image->SetHoverMultiResBitmap(Pictures::Icon(QStringLiteral("tool-new-hover"), QSize(16, 16)));
  int clicks = 0;
  image->SetOnClick([&clicks] { ++clicks; });
  Show(image);
  const QRgb grey = 0xFF666666, red = 0xFFFE4066;
  EXPECT_GE(CountColour(Grab(image), grey), 10);
  // Neither picture contains the other's colour, so a zero count shows that the pictures are
  // swapped and not drawn over each other.
  EXPECT_EQ(CountColour(Grab(image), red), 0);
  QTest::mouseMove(image, QPoint(8, 8));
  EXPECT_GE(CountColour(Grab(image), red), 10);
  EXPECT_EQ(CountColour(Grab(image), grey), 0);
  QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks, 1);
  Park();
  EXPECT_GE(CountColour(Grab(image), grey), 10);

  // With no hover picture it shows nothing while hovered.
  image->SetHoverMultiResBitmap(QIcon());
  QTest::mouseMove(image, QPoint(8, 8));
  const QImage empty = Grab(image);
  // All 256 pixels equal the corner one, so nothing is drawn; falling back to the default picture
  // would leave grey ones.
  EXPECT_EQ(CountColour(empty, empty.pixel(0, 0)), 16 * 16);
}

// Every picture at the sizes the views use, one bitmap per screen scale.
TEST(PicturesTest, RenderAtEveryScale) {
  struct TCase {
    const char *Name;
    QSize Size;
  };
  const TCase cases[] = {
      {"logo-38", {38, 38}},        {"logo-100x35", {100, 35}},         {"open-axure-preview", {248, 134}},
      {"tool-new", {16, 16}},       {"tool-new-hover", {16, 16}},       {"tool-refresh", {16, 16}},
      {"tool-refresh-hover", {16, 16}}, {"tool-setting", {16, 16}},     {"tool-setting-hover", {16, 16}},
      {"close-10", {10, 10}},       {"window-close", {10, 10}},         {"window-close-hover", {10, 10}},
      {"window-min", {10, 10}},     {"window-min-hover", {10, 10}},     {"help", {20, 20}},
  };
  for (const TCase &c : cases) {
    const QString name = QString::fromLatin1(c.Name);
    EXPECT_EQ(Pictures::NaturalSize(name), c.Size) << c.Name;
    for (const int scale : {1, 2, 3}) {
      const QImage image = Pictures::Pixmap(name, c.Size, scale).toImage();
      // Sizes are given in logical pixels: 38 by 38 at scale 2 has to be a bitmap of 76 by 76 with
      // a ratio of 2.
      ASSERT_EQ(image.size(), c.Size * scale) << c.Name;
      EXPECT_EQ(image.devicePixelRatio(), scale) << c.Name;
      int painted = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          painted += qAlpha(image.pixel(x, y)) > 0;
      // More than one pixel in fifty must be painted, which for 16 by 16 means at least 6 of 256.
      // That is low enough for thin line icons and still catches an empty rendering.
      EXPECT_GT(painted, image.width() * image.height() / 50) << c.Name << " is blank at " << scale;
    }
    QList<QSize> sizes = Pictures::Icon(name, c.Size).availableSizes();
    // Sorted by width because the order of the list is not part of the check. For a 16 by 16 icon
    // the widths are 16, 32 and 48.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{c.Size, c.Size * 2, c.Size * 3})) << c.Name;
  }
  EXPECT_TRUE(Pictures::Pixmap(QStringLiteral("no-such-picture"), QSize(16, 16)).isNull());
  EXPECT_TRUE(Pictures::Icon(QStringLiteral("no-such-picture")).isNull());
  // A name that climbs out of the picture folder must not count as a picture.
  EXPECT_FALSE(Pictures::Exists(QStringLiteral("../StyleBook")));
}

} // namespace
