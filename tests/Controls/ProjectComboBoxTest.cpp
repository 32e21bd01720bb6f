// The project chooser on the offscreen platform, driven through the window
// system like a person's mouse (pop-up routing, enter and leave included).
#define QTEST_QPA_MOUSE_HANDLING
#include "UBrioControls.h"

#include "TestScreenshots.h"
#include "TestSupport.h"
#include "UStyleBook.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QString Q(const char *AText) { return QString::fromUtf8(AText); }

std::unique_ptr<TBrioOlProject> Project(const QString &AName, const QString &AID) {
  auto p = std::make_unique<TBrioOlProject>();
  p->Name = AName;
  p->ID = AID;
  return p;
}

// "Alpha", the app set "Website" with AMembers members "Page 1".., "Beta", "Gamma".
TBrioOlProject::TList MakeList(int AMembers) {
  TBrioOlProject::TList list;
  list.push_back(Project(Q("Alpha"), Q("p1")));
  auto set = Project(Q("Website"), Q("s1"));
  set->IsAppSet = true;
  for (int i = 1; i <= AMembers; ++i)
    set->AppSets().push_back(Project(Q("Page %1").arg(i), Q("m%1").arg(i)));
  list.push_back(std::move(set));
  list.push_back(Project(Q("Beta"), Q("p2")));
  list.push_back(Project(Q("Gamma"), Q("p3")));
  return list;
}

class ProjectComboBoxTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StyleBook::Install(); }
  void SetUp() override {
    FHost = std::make_unique<QWidget>();
    FHost->resize(280, 380);
    FCombo = new TProjectComboBox(FHost.get());
    FCombo->setGeometry(50, 40, 180, 32);
    FCombo->SetOnChange([this](QObject *ASender) {
      ++FChanges;
      FSender = ASender;
    });
    FHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get()));
  }
  void TearDown() override { FHost.reset(); }

  void ClickCombo() { QTest::mouseClick(FCombo, Qt::LeftButton); }
  void Open() {
    if (!FCombo->IsDropped())
      ClickCombo();
    ASSERT_TRUE(FCombo->IsDropped());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FCombo->Popup()));
  }
  TProjectComboBoxItem *Row(int AIndex) const { return FCombo->ListItems().at(size_t(AIndex)); }
  TProjectComboBoxItem *SetRow() const { return Row(1); }
  TProjectComboBoxItem *Member(int AIndex) const { return SetRow()->ItemList().at(size_t(AIndex)); }
  void ClickButtonOf(TProjectComboBoxItem *ARow) { QTest::mouseClick(ARow->Button(), Qt::LeftButton); }
  void ClickTitleOf(TProjectComboBoxItem *ARow) {
    QTest::mouseClick(ARow->Title(), Qt::LeftButton, {}, QPoint(60, ARow->Title()->height() / 2));
  }
  int CardHeight() const { return FCombo->Border()->height(); }
  bool Scrolls() const { return FCombo->ScrollBox()->verticalScrollBar()->isVisible(); }

  std::unique_ptr<QWidget> FHost;
  TProjectComboBox *FCombo = nullptr;
  int FChanges = 0;
  QObject *FSender = nullptr;
};
} // namespace

TEST_F(ProjectComboBoxTest, EmptyListNeverOpensAndRowsCarryTheirSeparators) {
  EXPECT_EQ(FCombo->ItemHeight(), 26.0f);
  EXPECT_EQ(FCombo->MaxRowCount(), 8);
  EXPECT_EQ(FCombo->Selected(), nullptr);
  ClickCombo();
  EXPECT_FALSE(FCombo->IsDropped());
  TBrioOlProject::TList empty;
  FCombo->SetItems(empty);
  ClickCombo();
  EXPECT_FALSE(FCombo->IsDropped());

  auto list = MakeList(3);
  FCombo->SetItems(list);
  ASSERT_EQ(FCombo->ListItems().size(), 4u);
  // Every top-level row but the last has its line; inside the group only
  // the last member has one, which closes the group.
  EXPECT_TRUE(Row(0)->Separator());
  EXPECT_TRUE(Row(1)->Separator());
  EXPECT_TRUE(Row(2)->Separator());
  EXPECT_FALSE(Row(3)->Separator());
  ASSERT_EQ(SetRow()->ItemList().size(), 3u);
  EXPECT_FALSE(Member(0)->Separator());
  EXPECT_FALSE(Member(1)->Separator());
  EXPECT_TRUE(Member(2)->Separator());

  // Names line up after the 20-point button; members are indented by 10.
  EXPECT_EQ(Row(0)->Label()->x(), Row(1)->Label()->x());
  EXPECT_EQ(Member(0)->Label()->x(), Row(0)->Label()->x() + 10);
  EXPECT_TRUE(Row(1)->Arrow()->isVisibleTo(Row(1)));
  EXPECT_FALSE(Row(0)->Arrow()->isVisibleTo(Row(0)));
  EXPECT_EQ(Row(1)->Arrow()->Data(), Q("M2 0 L6 4 L2 8Z"));
  EXPECT_EQ(Row(1)->Label()->text(), Q("Website"));

  // The closed face: light grey, rounded, with the dark arrow on the right.
  const QImage face = FCombo->grab().toImage();
  EXPECT_EQ(face.pixelColor(20, 3), QColor::fromRgba(0xFFF2F2F2));
  EXPECT_EQ(face.pixelColor(180 - 18, 16), QColor::fromRgba(0xFF666666));
}

TEST_F(ProjectComboBoxTest, PopupHeightFollowsTheVisibleRowsUpToEight) {
  struct TCase {
    int Members;
    int FoldedHeight;
    int UnfoldedHeight;
    bool UnfoldedScrolls;
  };
  // 4 rows → 4 × 26 + 10; 9 visible rows stop at 8 × 26 + 10; exactly 8 fit.
  for (const TCase c : {TCase{5, 114, 218, true}, TCase{4, 114, 218, false}, TCase{0, 114, 114, false}}) {
    SCOPED_TRACE(c.Members);
    auto list = MakeList(c.Members);
    FCombo->SetItems(list);
    Open();
    EXPECT_EQ(CardHeight(), c.FoldedHeight);
    EXPECT_EQ(FCombo->Border()->width(), FCombo->width());
    EXPECT_FALSE(Scrolls());

    ClickButtonOf(SetRow()); // unfold, resized while open
    EXPECT_TRUE(FCombo->IsDropped());
    EXPECT_FALSE(list[1]->Collapse);
    EXPECT_EQ(CardHeight(), c.UnfoldedHeight);
    EXPECT_EQ(SetRow()->height(), (c.Members + 1) * 26);
    EXPECT_EQ(SetRow()->Arrow()->Data(), Q("M0 2 H8 L4 6Z"));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Scrolls() == c.UnfoldedScrolls; }));

    ClickButtonOf(SetRow()); // fold again
    EXPECT_TRUE(list[1]->Collapse);
    EXPECT_EQ(CardHeight(), c.FoldedHeight);
    EXPECT_EQ(SetRow()->height(), 26);
    FCombo->ClosePopup();
  }
}

TEST_F(ProjectComboBoxTest, SelectingFromCodeUnfoldsTheMembersGroupWithoutOnChange) {
  auto list = MakeList(5);
  FCombo->SetItems(list);
  TBrioOlProject *member = list[1]->AppSets()[3].get();
  ASSERT_TRUE(list[1]->Collapse);
  FCombo->SetSelected(member);
  EXPECT_EQ(FCombo->Selected(), member);
  EXPECT_EQ(FCombo->Text()->text(), Q("Page 4"));
  EXPECT_FALSE(list[1]->Collapse);
  EXPECT_TRUE(Member(3)->IsHoverOrSelect());
  EXPECT_FALSE(Member(0)->IsHoverOrSelect());
  EXPECT_FALSE(Row(0)->IsHoverOrSelect());
  EXPECT_EQ(SetRow()->Arrow()->Data(), Q("M0 2 H8 L4 6Z"));
  EXPECT_EQ(FChanges, 0);
  Open();
  EXPECT_EQ(CardHeight(), 218);

  // Another top-level project moves the highlight; nothing clears the face
  // but an absent selection.
  FCombo->ClosePopup();
  FCombo->SetSelected(list[2].get());
  EXPECT_TRUE(Row(2)->IsHoverOrSelect());
  EXPECT_FALSE(Member(3)->IsHoverOrSelect());
  FCombo->SetSelected(nullptr);
  EXPECT_EQ(FCombo->Text()->text(), QString());
  EXPECT_EQ(FCombo->Selected(), nullptr);
  EXPECT_EQ(FChanges, 0);

  // A rebuilt list highlights the project last selected from code.
  auto again = MakeList(5);
  FCombo->SetSelected(again[3].get());
  FCombo->SetItems(again);
  EXPECT_TRUE(Row(3)->IsHoverOrSelect());
}

TEST_F(ProjectComboBoxTest, MouseChoosesProjectsButNotAppSets) {
  auto list = MakeList(2);
  FCombo->SetItems(list);
  Open();

  // An app set's title neither selects nor closes.
  ClickTitleOf(SetRow());
  EXPECT_TRUE(FCombo->IsDropped());
  EXPECT_EQ(FChanges, 0);
  EXPECT_EQ(FCombo->Selected(), nullptr);

  // Hovering a project highlights it alone; an app-set header leaves the
  // highlight where it was.
  QTest::mouseMove(Row(2)->Title(), QPoint(60, 10));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return Row(2)->IsHoverOrSelect(); }));
  QTest::mouseMove(Row(0)->Title(), QPoint(60, 10));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return Row(0)->IsHoverOrSelect(); }));
  EXPECT_FALSE(Row(2)->IsHoverOrSelect());
  QTest::mouseMove(SetRow()->Title(), QPoint(60, 10));
  QApplication::processEvents();
  EXPECT_TRUE(Row(0)->IsHoverOrSelect());

  // A member chosen with the mouse: closed, shown, one OnChange.
  ClickButtonOf(SetRow());
  ASSERT_TRUE(Member(1)->isVisibleTo(FCombo->Popup()));
  ClickTitleOf(Member(1));
  EXPECT_FALSE(FCombo->IsDropped());
  EXPECT_EQ(FChanges, 1);
  EXPECT_EQ(FSender, FCombo);
  EXPECT_EQ(FCombo->Selected(), list[1]->AppSets()[1].get());
  EXPECT_EQ(FCombo->Text()->text(), Q("Page 2"));

  // The control toggles its pop-up; a click on it while open only closes.
  Open();
  ClickCombo();
  EXPECT_FALSE(FCombo->IsDropped());
  Open();
  ClickTitleOf(Row(3));
  EXPECT_EQ(FChanges, 2);
  EXPECT_EQ(FCombo->Text()->text(), Q("Gamma"));
}

TEST_F(ProjectComboBoxTest, AReloadedListLeavesNoRowPointingAtFreedProjects) {
  auto list = std::make_unique<TBrioOlProject::TList>(MakeList(3));
  FCombo->SetItems(*list);
  FCombo->SetSelected((*list)[1]->AppSets()[0].get());
  Open();
  FCombo->ClosePopup();
  list.reset(); // the owner reloads: the old projects are gone

  EXPECT_EQ(FCombo->Selected(), nullptr);
  EXPECT_TRUE(FCombo->Items().empty());
  EXPECT_EQ(Row(0)->Data(), nullptr);
  ClickCombo(); // stale rows are dropped instead of shown
  EXPECT_FALSE(FCombo->IsDropped());
  EXPECT_TRUE(FCombo->ListItems().empty());
  EXPECT_EQ(FChanges, 0);

  auto fresh = MakeList(1);
  FCombo->SetItems(fresh);
  Open();
  ClickTitleOf(Row(0));
  EXPECT_EQ(FCombo->Selected(), fresh[0].get());
  EXPECT_EQ(FChanges, 1);
}

TEST_F(ProjectComboBoxTest, PictureOfTheOpenListWithAnUnfoldedAppSet) {
  auto list = MakeList(3);
  list[0]->Name = Q("Mobile Banking App with a rather long name");
  FCombo->SetItems(list);
  FCombo->SetSelected(list[1]->AppSets()[1].get());
  Open();
  QTest::qWait(50);
  // The host with the pop-up drawn where it opens.
  QImage picture(FHost->size(), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    FHost->render(&painter);
    const QPoint at = FHost->mapFromGlobal(FCombo->Popup()->pos());
    FCombo->Popup()->render(&painter, at, QRegion(), QWidget::DrawChildren);
  }
  EXPECT_TRUE(TestSupport::SaveScreenshot(picture, Q("combo_open_appset")));
  // Beyond eight rows the list scrolls inside the same card.
  {
    auto *extra = list[1].get();
    for (int i = 4; i <= 6; ++i)
      extra->AppSets().push_back(Project(Q("Page %1").arg(i), Q("m%1").arg(i)));
    FCombo->ClosePopup();
    FCombo->SetItems(list);
    FCombo->SetSelected(extra->AppSets()[5].get());
    Open();
    QTest::qWait(50);
    QImage scrolling(FHost->size(), QImage::Format_ARGB32);
    scrolling.fill(Qt::white);
    QPainter painter(&scrolling);
    FHost->render(&painter);
    FCombo->Popup()->render(&painter, FHost->mapFromGlobal(FCombo->Popup()->pos()), QRegion(), QWidget::DrawChildren);
    painter.end();
    EXPECT_TRUE(TestSupport::SaveScreenshot(scrolling, Q("combo_open_scrolling")));
    FCombo->ClosePopup();
    FCombo->SetItems(list);
    FCombo->SetSelected(extra->AppSets()[1].get());
    Open();
  }
  // The white card under the face, with the member's highlight in it.
  const QPoint card = FCombo->mapTo(FHost.get(), QPoint(0, FCombo->height()));
  EXPECT_EQ(picture.pixelColor(card + QPoint(90, 2)), QColor(Qt::white));
  const QPoint member = FHost->mapFromGlobal(Member(1)->Title()->mapToGlobal(QPoint(0, 0)));
  EXPECT_EQ(picture.pixelColor(member + QPoint(150, 5)), QColor::fromRgba(0xFFF2F2F2));
}

// The keyboard: Tab reaches the control, the arrows open the list on the
// chosen row (scrolled into view) and move through it, Right and Left fold
// an app set, Enter chooses a project, Escape closes without a choice.
TEST_F(ProjectComboBoxTest, TheKeyboardReachesOpensScrollsAndChooses) {
  auto *before = new QWidget(FHost.get());
  before->setObjectName(Q("Before"));
  before->setFocusPolicy(Qt::StrongFocus);
  before->setGeometry(50, 5, 20, 20);
  before->show();
  FHost->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FHost.get()));
  before->setFocus(Qt::OtherFocusReason);

  // Twenty projects after the app set "Website" (two members).
  auto list = MakeList(2);
  for (int i = 1; i <= 20; ++i)
    list.push_back(Project(Q("Project %1").arg(i), Q("q%1").arg(i)));
  FCombo->SetItems(list);
  TBrioOlProject *chosen = list[15].get(); // "Project 12", far below the first eight rows
  FCombo->SetSelected(chosen);
  QWindow *window = FHost->windowHandle();
  const auto key = [window](int AKey) { QTest::keyClick(window, Qt::Key(AKey)); };
  const auto shown = [this](const TProjectComboBoxItem *ARow) {
    QWidget *viewport = FCombo->ScrollBox()->viewport();
    const QRect row(ARow->Title()->mapTo(viewport, QPoint(0, 0)), ARow->Title()->size());
    return viewport->rect().contains(row);
  };

  key(Qt::Key_Tab);
  ASSERT_TRUE(FCombo->hasFocus());
  EXPECT_TRUE(FCombo->findChild<TBrioRect *>(Q("FBox"))->Outline()) << "the keyboard's outline";
  struct TStep {
    int Key;
    int Row;       // top-level row the keyboard is on afterwards, or -1
    int Member;    // member of the app set, or -1
    bool Unfolded; // the app set
  };
  key(Qt::Key_Down);
  ASSERT_TRUE(FCombo->IsDropped());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FCombo->Popup()));
  ASSERT_EQ(FCombo->KeyRow(), Row(15));
  EXPECT_TRUE(shown(Row(15))) << "the list opens on the chosen row";
  for (const TStep s :
       {TStep{Qt::Key_Down, 16, -1, false}, TStep{Qt::Key_Down, 17, -1, false}, TStep{Qt::Key_End, 23, -1, false},
        TStep{Qt::Key_Home, 0, -1, false}, TStep{Qt::Key_Down, 1, -1, false}, TStep{Qt::Key_Right, 1, -1, true},
        TStep{Qt::Key_Down, -1, 0, true}, TStep{Qt::Key_Down, -1, 1, true}, TStep{Qt::Key_Left, 1, -1, true},
        TStep{Qt::Key_Left, 1, -1, false}, TStep{Qt::Key_Return, 1, -1, true}, TStep{Qt::Key_Down, -1, 0, true}}) {
    key(s.Key);
    const TProjectComboBoxItem *expected = s.Row >= 0 ? Row(s.Row) : Member(s.Member);
    EXPECT_EQ(FCombo->KeyRow(), expected) << "after key " << s.Key;
    EXPECT_TRUE(shown(expected));
    EXPECT_TRUE(expected->Title()->FillVisible()) << "the keyboard's row is highlighted";
    EXPECT_EQ(!list[1]->Collapse, s.Unfolded);
    EXPECT_TRUE(FCombo->IsDropped());
  }
  EXPECT_EQ(FChanges, 0);
  key(Qt::Key_Return);
  EXPECT_FALSE(FCombo->IsDropped());
  EXPECT_EQ(FChanges, 1);
  EXPECT_EQ(FCombo->Selected(), list[1]->AppSets()[0].get());
  EXPECT_EQ(FCombo->Text()->text(), Q("Page 1"));
  EXPECT_TRUE(FCombo->hasFocus());

  // Space opens it again on the new choice; Escape closes it unchanged.
  key(Qt::Key_Space);
  ASSERT_TRUE(FCombo->IsDropped());
  EXPECT_EQ(FCombo->KeyRow(), Member(0));
  key(Qt::Key_Up);
  key(Qt::Key_Escape);
  EXPECT_FALSE(FCombo->IsDropped());
  EXPECT_EQ(FChanges, 1);
  EXPECT_EQ(FCombo->Selected(), list[1]->AppSets()[0].get());
  EXPECT_TRUE(FCombo->hasFocus());
}
