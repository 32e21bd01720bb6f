// What the views show, seen in grabbed pixels: pictures that stay put under
// the pointer, text from outside drawn as the text it is, and the login
// hint line at its own size.
#include "ViewsTestSupport.h"

#include "UBrioControls.h"
#include "UModalDialogs.h"
#include "View.FreedBack.h"
#include "View.Login.h"
#include "View.Main.h"
#include "View.NewProject.h"
#include "View.SelectTeam.h"
#include "View.SettingPort.h"
#include "View.UploadSuccess.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <functional>

using namespace ViewsTest;

namespace {

QImage Grab(QWidget *AWidget) { return AWidget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

int CountWhere(const QImage &AImage, const std::function<bool(QRgb)> &ATest) {
  int count = 0;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      if (ATest(AImage.pixel(x, y)))
        ++count;
  return count;
}

class ViewLookTest : public TServiceFixture {
protected:
  void TearDown() override {
    ModalDialogsForTesting::Disable();
    TServiceFixture::TearDown();
  }

  // A view or dialog as its owner places it: over the whole card.
  template <class T> T *Place(T *AView) {
    AView->setGeometry(FHost->rect());
    AView->show();
    AView->raise();
    return AView;
  }
};

} // namespace

// A plain picture looks the same under the pointer as away from it: the
// "no preview" picture, the logos and the dialogs' close pictures.
TEST_F(ViewLookTest, PlainPicturesStayUnderThePointer) {
  SignInModel();
  struct TCase {
    const char *Picture;
    std::function<QWidget *(QWidget *AHost)> Make;
  };
  const TCase cases[] = {
      {"Img_Preview", [](QWidget *AHost) { return new TFrame_Main(AHost); }},
      {"Img_Logo", [](QWidget *AHost) { return new TFrame_Login(AHost); }},
      {"Img_Logo", [](QWidget *AHost) { return new TFrame_Feedback(AHost); }},
      {"Img_NewClose", [](QWidget *AHost) { return new TFrame_NewProject(AHost); }},
      {"Img_PortClose", [](QWidget *AHost) { return new TFrame_SettingPort(AHost); }},
      {"Img_UploadSucceedClose", [](QWidget *AHost) { return new TFrame_UploadSuccess(AHost); }},
  };
  for (const TCase &c : cases) {
    QWidget *view = Place(c.Make(FHost.get()));
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !Busy(); }));
    CloseError();
    auto *picture = Find<QWidget>(view, c.Picture);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->isVisible()) << c.Picture;
    QTest::mouseMove(FHost.get(), QPoint(1, 1));
    const QImage away = Grab(picture);
    EXPECT_GT(CountWhere(away, [](QRgb APixel) { return qAlpha(APixel) > 0 && qGray(APixel) < 200; }), 0)
        << c.Picture << " shows nothing";
    QTest::mouseMove(picture, picture->rect().center());
    ASSERT_TRUE(picture->underMouse()) << c.Picture;
    EXPECT_EQ(Grab(picture), away) << c.Picture << " of " << view->objectName().toStdString();
    QTest::mouseMove(FHost.get(), QPoint(1, 1));
    delete view;
  }
}

// Texts from the service are shown as they are: markup in them is drawn as
// characters, never as a heading or a colour. Each case brings such a text
// to where the view shows it and hands back what to look at.
TEST_F(ViewLookTest, OutsideTextIsShownAsPlainText) {
  const QString markup = Q("<h1><font color=\"#ff0000\">Refused</font></h1>");
  const std::string reply = R"({"code":7,"message":"<h1><font color=\"#ff0000\">Refused</font></h1>","payload":null})";
  struct TCase {
    const char *Where;
    std::function<QImage()> Show;
  };
  const TCase cases[] = {
      {"login hint after a refusal",
       [&] {
         auto *login = Place(new TFrame_Login(FHost.get()));
         FServer->AddFault({BrioDev::TFaultKind::Body, "user/signin", 0, reply, 1});
         Find<QLineEdit>(login, "Edt_Account")->setText(Q("someone@example.com"));
         Find<QLineEdit>(login, "Edt_Password")->setText(Q("abcdef"));
         Click(Find<QPushButton>(login, "Btn_Login"));
         EXPECT_TRUE(TestSupport::WaitUntil([] { return !Busy(); }));
         auto *hint = Find<QLabel>(login, "Lab_LoginHint");
         EXPECT_EQ(hint->text(), markup);
         return Grab(hint);
       }},
      {"error card",
       [&] {
         ViewManager()->ShowError(markup);
         return Grab(ViewManager()->ErrorView()->findChild<QLabel *>(Q("Lab_ErrorHint")));
       }},
      {"report page's refusal",
       [&] {
         BrioModel()->SetFeedbackError(QString::fromStdString(FServer->ApiBase()) + Q("plugin/addLog"));
         auto *page = Place(new TFrame_Feedback(FHost.get()));
         FServer->AddFault({BrioDev::TFaultKind::Body, "plugin/addLog", 0, reply, 1});
         ModalDialogsForTesting::Enable();
         QImage shown;
         ModalDialogsForTesting::PushAnswer(QDialog::Accepted, [&](QDialog &ABox) {
           ABox.adjustSize();
           shown = Grab(&ABox);
         });
         Click(Find<QPushButton>(page, "Btn_Submit"));
         EXPECT_TRUE(TestSupport::WaitUntil([] { return ModalDialogsForTesting::ShownCount() == 1; }));
         EXPECT_EQ(ModalDialogsForTesting::LastMessageText(), markup);
         return shown;
       }},
      {"team list",
       [&] {
         SignInModel();
         FServer->AddFault({BrioDev::TFaultKind::Body, "/team", 0,
                            R"({"code":0,"message":"ok","payload":[{"id":"t1","name":")" +
                                std::string(R"(<h1><font color=\"#ff0000\">Refused</font></h1>)") + R"("}]})",
                            1});
         bool loaded = false;
         BrioModel()->LoadTeams([&](const std::vector<TTeam> &) { loaded = true; }, [&](const QString &) {});
         EXPECT_TRUE(TestSupport::WaitUntil([&] { return loaded; }));
         auto *teams = Place(new TFrame_SelectTeam(FHost.get()));
         auto *name = teams->findChild<QLabel *>(Q("FLabel"));
         EXPECT_EQ(name ? name->text() : QString(), markup);
         return name ? Grab(name) : QImage();
       }},
      {"project chooser",
       [&] {
         static TBrioOlProject::TList projects;
         projects.clear();
         auto project = std::make_unique<TBrioOlProject>();
         project->Name = markup;
         project->ID = Q("p1");
         projects.push_back(std::move(project));
         auto *combo = new TProjectComboBox(FHost.get());
         combo->setGeometry(50, 40, 180, 32);
         combo->show();
         combo->SetItems(projects);
         combo->SetSelected(projects.front().get());
         // The face and the row in the list, side by side.
         const QImage face = Grab(combo);
         const QImage row = Grab(combo->ListItems().front());
         QImage both(face.width() + row.width(), qMax(face.height(), row.height()), QImage::Format_ARGB32);
         both.fill(Qt::white);
         QPainter painter(&both);
         painter.drawImage(0, 0, face);
         painter.drawImage(face.width(), 0, row);
         return both;
       }},
  };
  for (const TCase &c : cases) {
    const QImage image = c.Show();
    ASSERT_FALSE(image.isNull()) << c.Where;
    // The characters are drawn ...
    EXPECT_GT(CountWhere(image, [](QRgb APixel) { return qAlpha(APixel) > 128 && qGray(APixel) < 180; }), 20)
        << c.Where;
    // ... in the view's own colour, not the markup's red.
    EXPECT_EQ(
        CountWhere(image, [](QRgb APixel) { return qRed(APixel) > 200 && qGreen(APixel) < 60 && qBlue(APixel) < 60; }),
        0)
        << c.Where;
    CloseError();
  }
}

// The login hint line is drawn at its own 11 points, not at the 10 of its
// style: the drawn text is as wide as the text set at 11.
TEST_F(ViewLookTest, LoginHintIsDrawnAtElevenPoints) {
  auto *login = Place(new TFrame_Login(FHost.get()));
  QTest::keyClick(Find<QLineEdit>(login, "Edt_Account"), Qt::Key_Return);
  auto *hint = Find<QLabel>(login, "Lab_LoginHint");
  ASSERT_TRUE(hint->isVisible());
  const QImage image = Grab(hint);
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 200) {
        left = qMin(left, x);
        right = qMax(right, x);
      }
  ASSERT_GE(right, left);
  const int drawn = right - left + 1;
  const auto width = [&](int APixels) {
    QFont font = hint->font();
    font.setPixelSize(APixels);
    return QFontMetrics(font).horizontalAdvance(hint->text());
  };
  EXPECT_LT(qAbs(drawn - width(11)), qAbs(drawn - width(10)))
      << "drawn " << drawn << ", at 11: " << width(11) << ", at 10: " << width(10);
  EXPECT_EQ(hint->font().pixelSize(), 11);
}
