// The views in each of the four languages: every text is drawn whole, inside
// its control and every control around it, apart from the others, with a
// glyph for every character; the settings menu switches the open view's
// language.
#include "SessionSupport.h"

#include "LSControls.h"
#include "PreviewSim.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "View.Error.h"
#include "View.FreedBack.h"
#include "View.Login.h"
#include "View.Main.h"
#include "View.NewProject.h"
#include "View.SelectTeam.h"
#include "View.SelectTeamAndProject.h"
#include "View.SettingPort.h"
#include "View.UploadSuccess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTextLayout>

using namespace SessionTest;

namespace {
// False when a character of the text would be drawn as the font's "missing"
// box, after the toolkit's fallback to other fonts.
bool Drawable(const QString &AText, const QFont &AFont) {
  QTextLayout layout(AText, AFont);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun &run : layout.glyphRuns())
    for (const quint32 glyph : run.glyphIndexes())
      if (glyph == 0)
        return false;
  return true;
}

// A text as a control draws it: the text, the room the control gives it and
// the flags it draws with.
struct TShownText {
  QWidget *Widget = nullptr;
  QString Text;
  QRect Box;
  int Flags = 0;
  QString Fault; // a fault found on the way (a cut text without its hint)
};

bool ShownText(QWidget *AWidget, TShownText &AShown) {
  AShown.Widget = AWidget;
  if (auto *link = qobject_cast<TLslabel *>(AWidget)) {
    // Cut short with an ellipsis is fine when the hint tells the whole.
    AShown.Text = link->ShownText();
    if (AShown.Text != link->text() && THintManager::HintOf(link) != link->text())
      AShown.Fault = QStringLiteral(" cut without its full text as hint: ") + link->text();
  } else if (auto *label = qobject_cast<QLabel *>(AWidget)) {
    AShown.Text = label->text();
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(AShown.Text)))
      return false; // markup: drawn by a document, not checked here
  }
  if (auto *label = qobject_cast<QLabel *>(AWidget)) {
    const int m = label->margin();
    AShown.Box = label->contentsRect().marginsRemoved(QMargins(m, m, m, m));
    AShown.Flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  } else if (auto *radio = qobject_cast<QRadioButton *>(AWidget)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    AShown.Text = radio->text();
    AShown.Box = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    AShown.Flags = Qt::AlignLeft | Qt::AlignVCenter;
  } else if (auto *button = qobject_cast<QPushButton *>(AWidget)) {
    AShown.Text = button->text();
    AShown.Box = button->contentsRect();
    AShown.Flags = Qt::AlignCenter;
  } else if (auto *edit = qobject_cast<QLineEdit *>(AWidget)) {
    if (!edit->text().isEmpty())
      return false; // what the user typed scrolls
    // The room the edit's style gives its line, less the edit's own margins
    // of two points at each side.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    AShown.Text = edit->placeholderText();
    AShown.Box = edit->style()
                     ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                     .marginsRemoved(edit->textMargins())
                     .adjusted(2, 0, -2, 0);
    AShown.Flags = int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  AShown.Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return !AShown.Text.isEmpty();
}

// Where the text lands, in the control's coordinates.
QRect Needed(const TShownText &AShown) {
  return QFontMetrics(AShown.Widget->font()).boundingRect(AShown.Box, AShown.Flags, AShown.Text);
}

// Inside, but for a glyph's overhang of a point at either end (an "OK" of
// 17 points' advance measures 20) and the line's own leading.
bool Inside(const QRect &ANeed, const QRect &ARoom, int ALeading) {
  return ARoom.adjusted(-1, -ALeading - 1, 1, ALeading + 1).contains(ANeed);
}

// What keeps a text of the tree from being read whole, one line each:
// "name cut: text" (not inside its own room or hidden in part by a control
// around it), "name overlaps other: text" or "name not drawn: text".
QStringList Faults(QWidget *ARoot) {
  QList<QWidget *> widgets = ARoot->findChildren<QWidget *>();
  widgets.prepend(ARoot);
  QStringList faults;
  QList<QPair<TShownText, QRect>> placed; // each text where it lands in the root
  for (QWidget *w : widgets) {
    if (w != ARoot && !w->isVisibleTo(ARoot))
      continue;
    w->ensurePolished();
    TShownText shown;
    if (!ShownText(w, shown))
      continue;
    const QString name = w->objectName();
    if (!shown.Fault.isEmpty())
      faults << name + shown.Fault;
    const QRect need = Needed(shown);
    const int leading = std::max(0, QFontMetrics(w->font()).leading());
    bool whole = Inside(need, shown.Box, leading);
    for (QWidget *outer = w->parentWidget(); whole && outer && w != ARoot; outer = outer->parentWidget()) {
      whole = Inside(QRect(w->mapTo(outer, need.topLeft()), need.size()), outer->rect(), leading);
      if (outer == ARoot)
        break;
    }
    if (!whole)
      faults << name + QStringLiteral(" cut: ") + shown.Text;
    if (!Drawable(shown.Text, w->font()))
      faults << name + QStringLiteral(" not drawn: ") + shown.Text;
    const QRect landed(w->mapTo(ARoot, need.topLeft()), need.size());
    for (const auto &[other, otherLanded] : placed)
      if (landed.intersects(otherLanded))
        faults << name + QStringLiteral(" overlaps ") + other.Widget->objectName() + QStringLiteral(": ") + shown.Text;
    placed.append({shown, landed});
  }
  return faults;
}

class LanguageViewsTest : public SessionFixture {
protected:
  void SetUp() override {
    SessionFixture::SetUp();
    SignIn();
  }
  void TearDown() override {
    LanguageManager()->ApplyLanguage(QStringLiteral("en-US"));
    SessionFixture::TearDown();
  }
  template <class T> T *Show() {
    auto *view = new T(Host());
    view->setGeometry(Host()->rect());
    view->show();
    return view;
  }
};
} // namespace

const char *const kLanguages[] = {"en-US", "zh-CN", "zh-TW", "ja-JP"};

std::string Report(const QStringList &AFaults) { return AFaults.join(QLatin1Char('\n')).toStdString(); }

TEST_F(LanguageViewsTest, EveryViewsTextsAreWholeInEveryLanguage) {
  for (const char *key : kLanguages) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(LanguageManager()->ApplyLanguage(Q(key)));
    const auto check = [&](QWidget *AView) {
      ASSERT_TRUE(Settled());
      QTest::qWait(20);
      EXPECT_EQ(Report(Faults(AView)), "") << AView->objectName().toStdString();
      delete AView;
    };
    check(Show<TFrame_Login>());
    check(Show<TFrame_SelectTeamAndProject>());
    check(Show<TFrame_SelectTeam>());
    check(Show<TFrame_NewProject>());
    check(Show<TFrame_SettingPort>());
    check(Show<TFrame_UploadSuccess>());
    check(Show<TFrame_Feedback>());
    auto *error = Show<TFrame_Error>();
    error->SetErrorMessage(CurrentMessages[TOrcaMessageID::msgUploadFailed]);
    check(error);
    check(Show<TFrame_Main>()); // the panel without a preview; the others below
  }
}

TEST_F(LanguageViewsTest, TheMainViewsPanelsMenusAndRunAreWholeInEveryLanguage) {
  PreviewSim::TPreviewSim preview(QStringLiteral(BRIO_SAMPLE_DIR));
  ASSERT_GT(preview.Start(), 0);
  AppOptions()->Project()->ProjectID = Q(Demo::ProjectID);
  for (const char *key : kLanguages) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(LanguageManager()->ApplyLanguage(Q(key)));
    // The longest the pace can read: four-digit amounts in kilobytes.
    constexpr qint64 kLongest = 1023 * 1024 + 1000; // shown as 1024 KB
    const QString longestPace = TUploadPace::Text(kLongest, kLongest, double(kLongest));
    auto *view = Show<TFrame_Main>();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !BrioModel()->CurrentProject()->ID.isEmpty(); }));
    view->SetPort(QString::number(preview.Port()));
    view->PreviewStateChange(true);
    EXPECT_EQ(Report(Faults(view)), "");

    // The settings menu, then its languages.
    QWidget *popup = view->SettingPopup();
    Click(Find(view, "Img_Setting"));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(Report(Faults(popup)), "");
    Click(Find(popup, "Rect_Language"));
    ASSERT_TRUE(Find(popup, "Rect_LanguageMenu")->isVisible());
    EXPECT_FALSE(Find(popup, "Rect_Menu")->isVisible());
    EXPECT_EQ(Report(Faults(popup)), "");
    popup->hide();

    // The notices, in their box.
    QWidget *notice = Find(view, "Rect_NoUpload");
    notice->show();
    for (const TOrcaMessageID id : {TOrcaMessageID::msgNoNeedUpload, TOrcaMessageID::msgCreateProjectSuccess}) {
      Find<QLabel>(notice, "Lab_NoUploadHint")->setText(CurrentMessages[id]);
      EXPECT_EQ(Report(Faults(notice)), "") << CurrentMessages[id].toStdString();
    }
    notice->hide();

    // A run held up on its way, under the bar each of its texts in turn,
    // the longest pace among them, with the Cancel link below.
    preview.SetDelay(QStringLiteral("/start.html"), 600000); // held until the run stops
    Click(Find(view, "Btn_Start"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Find(view, "Lab_Cancel")->isVisible(); }));
    auto *hint = Find<QLabel>(view, "Lab_UploadHint");
    for (const QString &text :
         {CurrentMessages[TOrcaMessageID::msgCheckingNeedUpdate], CurrentMessages[TOrcaMessageID::msgGettingFiles],
          CurrentMessages[TOrcaMessageID::msgUploading], longestPace}) {
      hint->setText(text);
      EXPECT_EQ(Report(Faults(view)), "") << text.toStdString();
    }
    delete view; // the run stops with it
    preview.SetDelay(QStringLiteral("/start.html"), 0);
  }
}

TEST_F(LanguageViewsTest, TheLoginLinksShareTheirRowAndAreCutOnlyWhenTheyMust) {
  auto *login = Show<TFrame_Login>();
  ASSERT_TRUE(Settled());
  auto *left = Find<TLslabel>(login, "Lab_Register");
  auto *middle = Find<TLslabel>(login, "Lab_ForgotPassword");
  auto *right = Find<TLslabel>(login, "Lab_Tutorial");
  const auto x = [&](QWidget *ALink) { return ALink->mapTo(login, QPoint(0, 0)).x(); };
  const auto gaps = [&] {
    return std::pair(x(middle) - x(left) - left->width(), x(right) - x(middle) - middle->width());
  };

  // As the row has always stood: 16 from either edge, the middle one centred.
  EXPECT_EQ(x(left), 16);
  EXPECT_LE(std::abs(x(middle) + middle->width() / 2 - 140), 1);
  EXPECT_EQ(x(right) + right->width(), 264);

  // Narrower, just room for the three, the middle one keeps an even
  // distance from both...
  login->resize(left->width() + middle->width() + right->width() + 2 * 16 + 2 * 8 + 4, 380);
  EXPECT_EQ(Report(Faults(login)), "");
  EXPECT_LE(std::abs(gaps().first - gaps().second), 1);
  EXPECT_EQ(middle->ShownText(), middle->text());
  // ...and narrower still, the longest is cut, its full text in its hint.
  login->resize(200, 380);
  EXPECT_EQ(Report(Faults(login)), "");
  EXPECT_TRUE(middle->ShownText().endsWith(QChar(0x2026))) << middle->ShownText().toStdString();
  EXPECT_EQ(THintManager::HintOf(middle), Q("Forgot password?"));
  EXPECT_EQ(left->ShownText(), Q("Register"));
  EXPECT_EQ(x(right) + right->width(), 200 - 16);
  // Wide again: whole, and no hint left behind.
  login->resize(280, 380);
  EXPECT_EQ(middle->ShownText(), Q("Forgot password?"));
  EXPECT_FALSE(HintManager()->IsRegistered(middle));
  EXPECT_LE(std::abs(x(middle) + middle->width() / 2 - 140), 1);
  delete login;
}

TEST_F(LanguageViewsTest, TheSettingsMenuSwitchesTheOpenViewsLanguage) {
  auto *view = Show<TFrame_Main>();
  ASSERT_TRUE(Settled());
  view->PreviewStateChange(true);
  QWidget *popup = view->SettingPopup();
  const auto choose = [&](const char *AKey) {
    Click(Find(view, "Img_Setting"));
    ASSERT_TRUE(popup->isVisible());
    Click(Find(popup, "Rect_Language"));
    // The four by their own names.
    const char *keys[] = {"zh-CN", "zh-TW", "en-US", "ja-JP"};
    const char *names[] = {"简体中文", "繁體中文", "English", "日本語"};
    for (int i = 0; i < 4; ++i) {
      auto *item = Find(popup, (std::string("Rect_Lang_") + keys[i]).c_str());
      ASSERT_NE(item, nullptr) << keys[i];
      EXPECT_TRUE(item->isVisible());
      EXPECT_EQ(item->findChild<QLabel *>()->text(), Q(names[i]));
    }
    Click(Find(popup, (std::string("Rect_Lang_") + AKey).c_str()));
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return LanguageManager()->CurrentLanguageID().LangKey == Q(AKey); }));
  };

  choose("ja-JP");
  EXPECT_EQ(Find<QPushButton>(view, "Btn_Start")->text(), Q("アップロード"));
  EXPECT_EQ(Find<QLabel>(view, "Lab_Project")->text(), Q("マイプロジェクト"));
  EXPECT_EQ(Find<QLabel>(view, "Lab_Cancel")->text(), Q("キャンセル"));
  EXPECT_EQ(Find(popup, "Rect_Language")->findChild<QLabel *>()->text(), Q("言語"));
  // Remembered for the next start.
  EXPECT_EQ(LanguageManager()->Config()->GetDefaultLanguageID().LangKey, Q("ja-JP"));
  EXPECT_EQ(LanguageManager()->Config()->GetDefaultLanguageID().LangDisplay, Q("日本語"));
  // The language in effect stands out in the list.
  Click(Find(view, "Img_Setting"));
  Click(Find(popup, "Rect_Language"));
  const QLabel *japanese = Find(popup, "Rect_Lang_ja-JP")->findChild<QLabel *>();
  const QLabel *english = Find(popup, "Rect_Lang_en-US")->findChild<QLabel *>();
  EXPECT_EQ(japanese->property("styleLookup").toString(), Q("hotlink")); // red
  EXPECT_EQ(english->property("styleLookup").toString(), Q("normallabel"));
  popup->hide();

  choose("zh-TW");
  EXPECT_EQ(Find<QPushButton>(view, "Btn_Start")->text(), Q("開始上傳"));
  choose("en-US");
  EXPECT_EQ(Find<QPushButton>(view, "Btn_Start")->text(), Q("Upload"));
  EXPECT_EQ(Find<QLabel>(view, "Lab_Project")->text(), Q("My project"));
  delete view;
}
