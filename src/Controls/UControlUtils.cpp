#include "UControlUtils.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ControlUtils {
namespace {
// Lives as a child of the covering widget, so it goes with it.
class TContentsFollower : public QObject {
public:
  explicit TContentsFollower(QWidget *AWidget) : QObject(AWidget), FWidget(AWidget) {
    setObjectName(Name());
    FWidget->installEventFilter(this);
    Attach();
  }

  // Found by name: the class has no meta-object of its own, so a search by
  // type would match any child.
  static QString Name() { return QStringLiteral("ContentsFollower"); }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched == FWidget && AEvent->type() == QEvent::ParentChange)
      Attach();
    else if (AWatched == FParent && AEvent->type() == QEvent::Resize && FWidget)
      FWidget->setGeometry(FParent->rect());
    return false;
  }

private:
  void Attach() {
    if (FParent)
      FParent->removeEventFilter(this);
    FParent = FWidget->parentWidget();
    if (FParent) {
      FParent->installEventFilter(this);
      FWidget->setGeometry(FParent->rect());
    }
  }
  QPointer<QWidget> FWidget;
  QPointer<QWidget> FParent;
};
} // namespace

void AlignToContents(QWidget *AWidget) {
  if (AWidget && !AWidget->findChild<QObject *>(TContentsFollower::Name(), Qt::FindDirectChildrenOnly))
    new TContentsFollower(AWidget);
}

void TClickTracker::Press(QMouseEvent *AEvent) {
  FPressed = AEvent->button() == Qt::LeftButton;
  AEvent->accept();
}

bool TClickTracker::Release(QMouseEvent *AEvent, const QWidget *AWidget) {
  const bool click =
      FPressed && AEvent->button() == Qt::LeftButton && AWidget->rect().contains(AEvent->position().toPoint());
  FPressed = false;
  AEvent->accept();
  return click;
}

} // namespace ControlUtils

namespace ControlUtils {
namespace {
// The shadow of a square just big enough that its middle row and column are
// fully covered: corners of 2 * radius, one pixel between them.
QImage ShadowSlices(int ARadius, const QColor &AColor) {
  const int extent = std::max(ARadius, 1);
  const int side = 4 * extent + 1;
  std::vector<float> cover(static_cast<size_t>(side) * side, 0.0f);
  for (int y = extent; y < side - extent; ++y)
    for (int x = extent; x < side - extent; ++x)
      cover[static_cast<size_t>(y) * side + x] = 1.0f;
  // Gaussian, standard deviation half the radius, cut at the radius; run
  // along the rows, then along the columns.
  std::vector<float> kernel(2 * extent + 1);
  const float sigma = static_cast<float>(extent) / 2.0f;
  float sum = 0;
  for (int i = -extent; i <= extent; ++i)
    sum += kernel[i + extent] = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
  for (float &k : kernel)
    k /= sum;
  std::vector<float> pass(cover.size(), 0.0f);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float v = 0;
      for (int i = -extent; i <= extent; ++i)
        if (x + i >= 0 && x + i < side)
          v += kernel[i + extent] * cover[static_cast<size_t>(y) * side + x + i];
      pass[static_cast<size_t>(y) * side + x] = v;
    }
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < side; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < side; ++x) {
      float v = 0;
      for (int i = -extent; i <= extent; ++i)
        if (y + i >= 0 && y + i < side)
          v += kernel[i + extent] * pass[static_cast<size_t>(y + i) * side + x];
      const int alpha = std::clamp(static_cast<int>(std::lround(v * AColor.alpha())), 0, 255);
      line[x] = qPremultiply(qRgba(AColor.red(), AColor.green(), AColor.blue(), alpha));
    }
  }
  return image;
}
} // namespace

void TSoftShadow::Paint(QPainter &APainter, const QRect &ACard) const {
  const int extent = std::max(BlurRadius, 1);
  // Made once per look; the program has one or two.
  static thread_local std::vector<std::pair<std::pair<int, QRgb>, QImage>> cache;
  const auto key = std::make_pair(extent, Color.rgba());
  auto found = std::find_if(cache.begin(), cache.end(), [&key](const auto &AEntry) { return AEntry.first == key; });
  if (found == cache.end()) {
    cache.emplace_back(key, ShadowSlices(extent, Color));
    found = cache.end() - 1;
  }
  const QImage &image = found->second;
  const int corner = 2 * extent;
  const int middle = 2 * extent; // the one fully covered row and column
  // The shadow's outer rectangle; too small a card still gets its corners.
  QRect outer = ACard.adjusted(-extent, -extent, extent, extent).translated(Offset.toPoint());
  outer.setWidth(std::max(outer.width(), 2 * corner));
  outer.setHeight(std::max(outer.height(), 2 * corner));
  const int innerW = outer.width() - 2 * corner;
  const int innerH = outer.height() - 2 * corner;
  const int xs[3] = {outer.left(), outer.left() + corner, outer.right() + 1 - corner};
  const int ys[3] = {outer.top(), outer.top() + corner, outer.bottom() + 1 - corner};
  const int ws[3] = {corner, innerW, corner};
  const int hs[3] = {corner, innerH, corner};
  const int sx[3] = {0, middle, middle + 1};
  const int sws[3] = {corner, 1, corner};
  // In bands of a few dozen rows: Qt hands a blend of more than about a
  // hundred rows to worker threads, which at the first frame cost far more
  // to start than the blend itself.
  constexpr int Band = 48;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      if (ws[column] <= 0 || hs[row] <= 0)
        continue;
      for (int top = 0; top < hs[row]; top += Band) {
        const int height = std::min(Band, hs[row] - top);
        const QRect target(xs[column], ys[row] + top, ws[column], height);
        if (row == 1) {
          // The middle row stretches one source row: every band is the same.
          if (column == 1)
            APainter.fillRect(target, QColor::fromRgba(qUnpremultiply(image.pixel(middle, middle))));
          else
            APainter.drawImage(target, image, QRect(sx[column], middle, sws[column], 1));
        } else {
          APainter.drawImage(target, image, QRect(sx[column], sx[row] + top, sws[column], height));
        }
      }
    }
}
} // namespace ControlUtils
