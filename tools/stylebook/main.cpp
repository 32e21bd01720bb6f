// brio-stylebook [folder] [--scale N]: renders one of each styled control in
// its states (normal, hovered, pressed or focused, checked or open) onto a
// sheet, plus every picture at the screen scales 1, 2 and 3, and writes
// them as PNG files into the folder (default: the build's "screenshots").
// States are reached with real input events on the offscreen platform.
#include "LSControls.h"
#include "LsImage.h"
#include "UPictures.h"
#include "UStyleBook.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Photographs sample controls in several states and tiles the shots into one captioned sheet, then
// lays out the SVG pictures at three scales on a second. A table of rows pairs a caption with a
// maker function and the states to show; the sheet writer passes both to the shooting routine,
// which builds a new control, sends it input, waits for its fades and returns an image. Both
// writers collect images and heights first and paint afterwards, because an image needs its size
// up front. The platform and scale variables must be set before the application object exists.
enum class TState { Normal, Hovered, Pressed, Focused, Checked, Open };

// There is no default case, so a compiler that checks switches can point out a new state without a
// caption. The return after the switch covers a value outside the enumeration.
const char *StateName(TState AState) {
  switch (AState) {
  case TState::Normal:
    return "normal";
  case TState::Hovered:
    return "hovered";
  case TState::Pressed:
    return "pressed";
  case TState::Focused:
    return "focused";
  case TState::Checked:
    return "checked";
  case TState::Open:
    return "open";
  }
  return "";
}

// Runs the event loop in steps of 20 ms for as long as the style book reports an animation on this
// control. The first wait comes before the first check, so a fade that the input has only just
// triggered gets time to start. After about 2 seconds it gives up, so an endless animation cannot
// hang the run.
void Settle(QWidget *AControl) {
  QElapsedTimer timer;
  timer.start();
  do
    QTest::qWait(20);
  while (StyleBook::IsAnimating(AControl) && timer.elapsed() < 2000);
  // One more turn of the event loop lets the repaint of the last animation step arrive before the
  // grab.
  QTest::qWait(20);
}

using TMaker = std::function<QWidget *(QWidget *AHost)>;

// Builds the control on a white card, drives it into the state with input
// events, lets its fades finish and grabs the card (and an open pop-up).
QImage Shot(const TMaker &AMake, TState AState) {
  // The card lives on the stack and is the parent of the control, so leaving this function deletes
  // the control too, on the early return as well.
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, false);
  host.setAutoFillBackground(true);
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, Qt::white);
  host.setPalette(palette);
  auto *layout = new QVBoxLayout(&host);
  layout->setContentsMargins(8, 8, 8, 8);
  QWidget *control = AMake(&host);
  layout->addWidget(control, 0, Qt::AlignLeft | Qt::AlignTop);
  host.move(0, 0);
  host.show();
  // A card that never appears gives a null image. WriteSheet still writes the state's caption for
  // it but draws nothing below, and the row needs only its 18 points of caption space.
  if (!QTest::qWaitForWindowExposed(&host))
    return QImage();
  host.activateWindow();
  (void)QTest::qWaitForWindowActive(&host, 500);
  // The card keeps the focus, so no control starts focused.
  host.setFocusPolicy(Qt::StrongFocus);
  host.setFocus(Qt::OtherFocusReason);
  // The pointer starts on the card, off the control.
  QTest::mouseMove(&host, QPoint(2, 2));
  // Taken only after the card is shown, because the layout has given the control its final size by
  // then; an earlier centre could lie elsewhere.
  const QPoint centre = control->rect().center();
  // Stays null unless an open combo box supplies its list, and then the grab of the card alone is
  // the result.
  QWidget *popup = nullptr;
  switch (AState) {
  case TState::Normal:
    break;
  case TState::Hovered:
    QTest::mouseMove(control, centre);
    break;
  case TState::Pressed:
    QTest::mouseMove(control, centre);
    QTest::mousePress(control, Qt::LeftButton, {}, centre);
    break;
  case TState::Focused:
    QTest::mouseClick(control, Qt::LeftButton, {}, centre);
    // Asks for the focus outright, since a click moves it only to a widget whose focus policy
    // accepts clicks.
    control->setFocus(Qt::MouseFocusReason);
    break;
  case TState::Checked:
    QTest::mouseClick(control, Qt::LeftButton, {}, centre);
    // The click leaves the pointer over the control; moving it away keeps the hovered look out of
    // the checked picture.
    QTest::mouseMove(&host, QPoint(2, 2));
    break;
  case TState::Open:
    // Open has a meaning for combo boxes only. The list sits in a top-level window of its own,
    // which a grab of the card does not contain, so that window is remembered and grabbed
    // separately.
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
      combo->showPopup();
      popup = combo->view()->window();
    }
    break;
  }
  Settle(control);
  QImage image = host.grab().toImage();
  if (popup && popup->isVisible()) {
    QTest::qWait(150); // the pop-up's fade-in
    const QImage list = popup->grab().toImage();
    // Offset of the list from the card's top left corner, in points. With an offset of (8, 40) at
    // ratio 2, a list image of 360 by 180 pixels starts at pixel (16, 80), so the joint image must
    // be at least 376 by 260 pixels.
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - host.mapToGlobal(QPoint(0, 0));
    // Sizes in device pixels; the painter below works in points.
    const qreal ratio = image.devicePixelRatio();
    QImage both(qMax(image.width(), qRound(at.x() * ratio) + list.width()),
                qMax(image.height(), qRound(at.y() * ratio) + list.height()), QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens, so that both images are placed in points and keep
    // their pixel size.
    both.setDevicePixelRatio(ratio);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(QPoint(0, 0), image);
    painter.drawImage(at, list);
    painter.end();
    image = both;
  }
  // The release has to wait until after the grab, or the picture would show the button up again.
  // It must not be left out either: QTest keeps track of held buttons across calls, and the next
  // card would start with one down.
  if (AState == TState::Pressed)
    QTest::mouseRelease(control, Qt::LeftButton, {}, centre);
  // Park the pointer off the controls: the next card appears where this one
  // was, and a pointer left over a control would hover it.
  QTest::mouseMove(&host, QPoint(2, 2));
  return image;
}

// One line of the sheet. Make runs once for each entry in States, so a state never inherits
// anything from the shot before it. It must give its widget the host as parent, because nothing
// else deletes it.
struct TRow {
  QString Title;
  TMaker Make;
  std::vector<TState> States;
};

// Hands back the same pointer with its own type, so a maker can create, style and go on
// configuring a control without a cast.
template <class T> T *Styled(T *AWidget, const char *AStyle) {
  StyleBook::SetStyleLookup(AWidget, QString::fromLatin1(AStyle));
  return AWidget;
}

QLabel *Label(QWidget *AHost, const char *AStyle, const char *AText) {
  auto *label = Styled(new QLabel(QString::fromUtf8(AText), AHost), AStyle);
  return label;
}

// Only describes the samples: no widget exists until Shot calls a maker. The makers run after this
// function has returned, so they may capture nothing that refers to its local variables.
std::vector<TRow> Rows() {
  const std::vector<TState> hover{TState::Normal, TState::Hovered};
  const std::vector<TState> normal{TState::Normal};
  std::vector<TRow> rows;
  rows.push_back({QStringLiteral("redbuttonstyle"),
                  [](QWidget *AHost) {
                    auto *button = Styled(new QPushButton(QStringLiteral("Upload"), AHost), "redbuttonstyle");
                    button->setFixedSize(180, 32);
                    return button;
                  },
                  {TState::Normal, TState::Hovered, TState::Pressed}});
  // The style is captured by value. The pointer leads to a string literal, which outlives the
  // loop, whereas a reference to the loop variable would dangle by the time the maker runs.
  for (const char *style : {"hintlabel", "normallabel", "lightlabel"})
    rows.push_back({QString::fromLatin1(style),
                    [style](QWidget *AHost) { return Label(AHost, style, "The quick brown fox"); }, normal});
  for (const char *style : {"normallink", "labelbutton", "lightlink", "hotlink"})
    rows.push_back(
        {QString::fromLatin1(style), [style](QWidget *AHost) { return Label(AHost, style, "Forgot password?"); }, hover});
  rows.push_back({QStringLiteral("editstyle"),
                  [](QWidget *AHost) {
                    auto *edit = Styled(new QLineEdit(AHost), "editstyle");
                    edit->setFixedSize(180, 32);
                    edit->setPlaceholderText(QStringLiteral("E-mail or mobile"));
                    return edit;
                  },
                  {TState::Normal, TState::Hovered, TState::Focused}});
  // A second edit row, because the placeholder of the first one disappears as soon as there is
  // text.
  rows.push_back({QStringLiteral("editstyle (text)"),
                  [](QWidget *AHost) {
                    auto *edit = Styled(new QLineEdit(QStringLiteral("someone@example.com"), AHost), "editstyle");
                    edit->setFixedSize(180, 32);
                    return edit;
                  },
                  {TState::Normal, TState::Focused}});
  rows.push_back({QStringLiteral("radiobutton"),
                  [](QWidget *AHost) {
                    return Styled(new QRadioButton(QStringLiteral("Private deployment"), AHost), "radiobutton");
                  },
                  {TState::Normal, TState::Hovered, TState::Checked}});
  rows.push_back({QStringLiteral("comboboxstyle"),
                  [](QWidget *AHost) {
                    auto *combo = Styled(new TLsComboBox(AHost), "comboboxstyle");
                    combo->addItems({QStringLiteral("Design team"), QStringLiteral("Product team"),
                                     QStringLiteral("Marketing")});
                    combo->setFixedSize(180, 32);
                    return combo;
                  },
                  {TState::Normal, TState::Hovered, TState::Open}});
  rows.push_back({QStringLiteral("listboxstyle"),
                  [](QWidget *AHost) {
                    auto *list = Styled(new TLSListBox(AHost), "listboxstyle");
                    for (int i = 1; i <= 8; ++i)
                      list->addItem(QStringLiteral("Team %1").arg(i));
                    // Items count from 0, so this selects "Team 2", and the picture shows a
                    // selected row between unselected ones.
                    list->item(1)->setSelected(true);
                    list->setFixedSize(200, 160);
                    return list;
                  },
                  normal});
  rows.push_back({QStringLiteral("listboxitemstyle"),
                  [](QWidget *AHost) {
                    auto *item = Label(AHost, "listboxitemstyle", "A list row of 30 points");
                    item->setFixedWidth(200);
                    return item;
                  },
                  normal});
  rows.push_back({QStringLiteral("menuview / menuitem"),
                  [](QWidget *AHost) {
                    // A plain frame with labels stands for the menu, so it can be laid out on the
                    // card like other controls instead of opening as a pop-up.
                    auto *menu = Styled(new QFrame(AHost), "menuviewstyle");
                    auto *items = new QVBoxLayout(menu);
                    items->setContentsMargins(0, 10, 0, 10);
                    items->setSpacing(0);
                    for (const char *text : {"Switch team", "Switch account", "Settings"}) {
                      auto *item = Label(menu, "menuitemstyle", text);
                      item->setFixedWidth(140);
                      items->addWidget(item);
                    }
                    return menu;
                  },
                  normal});
  rows.push_back({QStringLiteral("backgroundstyle"),
                  [](QWidget *AHost) {
                    auto *frame = Styled(new QFrame(AHost), "backgroundstyle");
                    frame->setFixedSize(180, 30);
                    return frame;
                  },
                  normal});
  rows.push_back({QStringLiteral("progressbarstyle"),
                  [](QWidget *AHost) {
                    auto *bar = Styled(new QProgressBar(AHost), "progressbarstyle");
                    bar->setRange(0, 100);
                    bar->setValue(40);
                    bar->setFixedSize(180, 2);
                    return bar;
                  },
                  normal});
  rows.push_back({QStringLiteral("progressbarstyle (8 high)"),
                  [](QWidget *AHost) {
                    auto *bar = Styled(new QProgressBar(AHost), "progressbarstyle");
                    bar->setRange(0, 100);
                    bar->setValue(65);
                    bar->setFixedSize(180, 8);
                    return bar;
                  },
                  normal});
  rows.push_back({QStringLiteral("scrollbarstyle"),
                  [](QWidget *AHost) {
                    // A maker returns a single widget, so the two bars share a container. Shot
                    // would send its input to the container and not to a bar, which is enough for
                    // the normal state.
                    auto *box = new QWidget(AHost);
                    auto *lay = new QHBoxLayout(box);
                    lay->setContentsMargins(0, 0, 0, 0);
                    auto *vertical = Styled(new QScrollBar(Qt::Vertical, box), "scrollbarstyle");
                    vertical->setRange(0, 100);
                    vertical->setPageStep(30);
                    vertical->setFixedHeight(120);
                    auto *horizontal = Styled(new QScrollBar(Qt::Horizontal, box), "scrollbarstyle");
                    horizontal->setRange(0, 100);
                    horizontal->setPageStep(30);
                    // Half-way along the range, while the vertical bar stays at its initial 0, so
                    // the sheet shows a thumb at the start and one in the middle.
                    horizontal->setValue(50);
                    horizontal->setFixedWidth(150);
                    lay->addWidget(vertical);
                    lay->addWidget(horizontal, 0, Qt::AlignTop);
                    return box;
                  },
                  normal});
  rows.push_back({QStringLiteral("scrollbar buttons"),
                  [](QWidget *AHost) {
                    auto *box = new QWidget(AHost);
                    auto *lay = new QHBoxLayout(box);
                    lay->setContentsMargins(0, 0, 0, 0);
                    for (const char *style :
                         {"scrollbarleftbutton", "scrollbarrightbutton", "scrollbartopbutton", "scrollbarbottombutton"}) {
                      auto *button = Styled(new QPushButton(box), style);
                      button->setFixedSize(20, 20);
                      lay->addWidget(button);
                    }
                    return box;
                  },
                  normal});
  rows.push_back({QStringLiteral("TLslabel link"),
                  [](QWidget *AHost) {
                    auto *label = new TLslabel(QStringLiteral("Register"), AHost);
                    label->SetIsLink(true);
                    // Turned off here but left at its default in the next row, so the two link
                    // looks can be compared.
                    label->SetIsUnderLine(false);
                    label->SetLinkColor(QColor::fromRgba(0xFFFE4066));
                    label->SetFontNormalColor(QColor::fromRgba(0xFFAAAAAA));
                    return label;
                  },
                  hover});
  rows.push_back({QStringLiteral("TLslabel underlined"),
                  [](QWidget *AHost) {
                    auto *label = new TLslabel(QStringLiteral("Tutorials"), AHost);
                    label->SetIsLink(true);
                    label->SetFontNormalColor(QColor::fromRgba(0xFF666666));
                    return label;
                  },
                  hover});
  for (const char *tool : {"tool-new", "tool-refresh", "tool-setting"})
    rows.push_back({QStringLiteral("TLsImage %1").arg(QString::fromLatin1(tool)),
                    [tool](QWidget *AHost) {
                      auto *image = new TLsImage(AHost);
                      const QString name = QString::fromLatin1(tool);
                      image->SetDefaultMultiResBitmap(Pictures::Icon(name, QSize(16, 16)));
                      // The hover picture is found by name: "tool-new" is paired with
                      // "tool-new-hover".
                      image->SetHoverMultiResBitmap(Pictures::Icon(name + QStringLiteral("-hover"), QSize(16, 16)));
                      image->setFixedSize(16, 16);
                      return image;
                    },
                    hover});
  return rows;
}

bool WriteSheet(const QString &AFileName) {
  // The sheet is 190 + 3 * 230 + 10 = 890 points wide. A row with more than three states would run
  // off its right edge, so raise the column count along with it.
  const int nameWidth = 190, cellWidth = 230, columns = 3;
  struct TCell {
    QImage Image;
    TState State;
  };
  std::vector<std::pair<QString, std::vector<TCell>>> grid;
  // The very first window of the offscreen platform takes the pointer as
  // over its control whatever the later moves: a throw-away card first.
  Shot(Rows().front().Make, TState::Normal);
  for (const TRow &row : Rows()) {
    std::vector<TCell> cells;
    for (TState state : row.States)
      cells.push_back({Shot(row.Make, state), state});
    grid.emplace_back(row.Title, std::move(cells));
  }
  const qreal ratio = qApp->devicePixelRatio();
  // The first 40 points hold the heading; the painting loop below starts at the same value.
  int height = 40;
  for (const auto &[title, cells] : grid) {
    int rowHeight = 0;
    // Image heights are in pixels and the sheet counts in points. A shot 96 pixels high at ratio 2
    // takes 48 points, plus 18 for the state caption makes 66, and the gap of 6 brings the row to
    // 72.
    for (const TCell &cell : cells)
      rowHeight = qMax(rowHeight, int(cell.Image.height() / ratio) + 18);
    height += rowHeight + 6;
  }
  QImage sheet(QSize(nameWidth + columns * cellWidth + 10, height) * ratio, QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(ratio);
  sheet.fill(QColor::fromRgba(0xFFE9E9E9));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont caption = painter.font();
  caption.setPixelSize(11);
  painter.setFont(caption);
  painter.setPen(QColor::fromRgba(0xFF333333));
  painter.drawText(QPoint(10, 24), QStringLiteral("Style book  (scale %1)").arg(ratio));
  int y = 40;
  // Repeats the height sum of the loop above. Change both together, or the last rows fall outside
  // the sheet.
  for (const auto &[title, cells] : grid) {
    int rowHeight = 0;
    for (const TCell &cell : cells)
      rowHeight = qMax(rowHeight, int(cell.Image.height() / ratio) + 18);
    painter.setPen(QColor::fromRgba(0xFF333333));
    painter.drawText(QPoint(10, y + 20), title);
    int x = nameWidth;
    for (const TCell &cell : cells) {
      painter.setPen(QColor::fromRgba(0xFF888888));
      painter.drawText(QPoint(x, y + 12), QString::fromLatin1(StateName(cell.State)));
      // The shot carries its own pixel ratio, so it is drawn at its size in points and keeps its
      // full resolution on a scaled sheet.
      painter.drawImage(QPoint(x, y + 16), cell.Image);
      x += cellWidth;
    }
    y += rowHeight + 6;
  }
  painter.end();
  return sheet.save(AFileName);
}

// Returns whether the file was saved. With no pictures in the resources it still writes a small
// blank sheet and succeeds.
bool WritePictures(const QString &AFileName) {
  // One row per picture: its name, then the picture at scales 1, 2 and 3,
  // each drawn pixel for pixel.
  const QStringList names = QDir(QStringLiteral(":/pictures")).entryList({QStringLiteral("*.svg")}, QDir::Files);
  std::vector<std::pair<QString, std::vector<QImage>>> rows;
  int width = 0, height = 10;
  for (const QString &file : names) {
    // Cuts off the four characters of ".svg", as pictures are requested by their bare name.
    const QString name = file.chopped(4);
    std::vector<QImage> images;
    // 200 pixels are reserved for the name, and 20 is the least height that suits its text. Images
    // 16, 32 and 48 pixels wide and high give a row 200 + 28 + 44 + 60 = 332 wide and 48 high,
    // which adds 60 to the sheet.
    int rowWidth = 200, rowHeight = 20;
    for (int scale = 1; scale <= 3; ++scale) {
      QImage image = Pictures::Pixmap(name, QSize(), scale).toImage();
      // Without this the painter would shrink the images for scales 2 and 3 back to the size of
      // the first.
      image.setDevicePixelRatio(1);
      rowWidth += image.width() + 12;
      rowHeight = qMax(rowHeight, image.height());
      images.push_back(image);
    }
    width = qMax(width, rowWidth);
    height += rowHeight + 12;
    rows.emplace_back(name, std::move(images));
  }
  QImage sheet(QSize(width + 10, height), QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  QFont caption = painter.font();
  caption.setPixelSize(11);
  painter.setFont(caption);
  painter.setPen(QColor::fromRgba(0xFF333333));
  int y = 10;
  for (const auto &[name, images] : rows) {
    painter.drawText(QPoint(10, y + 12), name);
    int x = 200, rowHeight = 20;
    for (const QImage &image : images) {
      painter.drawImage(QPoint(x, y), image);
      x += image.width() + 12;
      rowHeight = qMax(rowHeight, image.height());
    }
    y += rowHeight + 12;
  }
  painter.end();
  return sheet.save(AFileName);
}

} // namespace

// Exits with 0 after success or the help text and with 1 when the folder or a sheet cannot be
// written. If several folders are given, the last one counts.
int main(int argc, char *argv[]) {
  QString folder;
  QByteArray scale = "1";
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg = argv[i];
    if (arg == "--scale" && i + 1 < argc)
      scale = argv[++i];
    else if (arg == "--help" || arg == "-h") {
      std::printf("usage: brio-stylebook [folder] [--scale N]\n");
      return 0;
    } else
      folder = QString::fromLocal8Bit(arg);
  }
  // Qt reads this variable and the scale factor while the application object is built, so setting
  // them later would have no effect. A platform chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (scale != "1")
    qputenv("QT_SCALE_FACTOR", scale);
  QApplication app(argc, argv);
  StyleBook::Install();
  // The default depends on the program's own location, which Qt can tell only once the application
  // object exists.
  if (folder.isEmpty())
    folder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots")).absolutePath();
  // Also succeeds when the folder is already there, so repeated runs write over their earlier
  // files.
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
    return 1;
  }
  const QString suffix = scale == "1" ? QString() : QStringLiteral("@%1x").arg(QString::fromLatin1(scale));
  const QString sheet = folder + QStringLiteral("/stylebook") + suffix + QStringLiteral(".png");
  // Has no suffix because this sheet holds the three scales itself; a run at another scale
  // replaces it.
  const QString pictures = folder + QStringLiteral("/pictures.png");
  // The pictures are not attempted when the style sheet fails.
  if (!WriteSheet(sheet) || !WritePictures(pictures)) {
    std::fprintf(stderr, "cannot write the sheets into %s\n", qPrintable(folder));
    return 1;
  }
  // The paths go to standard output, one to a line, and errors to the error stream, so a script
  // can read the file names directly.
  std::printf("%s\n%s\n", qPrintable(sheet), qPrintable(pictures));
  return 0;
}
