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

// The whole shadow of an outer size: the slices' corners as they are, their
// middle row and column repeated along the sides.
QImage ComposeShadow(const QImage &ASlices, int AExtent, const QSize &AOuter) {
  const int corner = 2 * AExtent;
  const int middle = 2 * AExtent; // the one fully covered row and column
  const auto source = [&](int AAt, int ALength) {
    if (AAt < corner)
      return AAt;
    if (AAt >= ALength - corner)
      return middle + 1 + (AAt - (ALength - corner));
    return middle;
  };
  QImage image(AOuter, QImage::Format_ARGB32_Premultiplied);
  std::vector<int> columns(static_cast<size_t>(AOuter.width()));
  for (int x = 0; x < AOuter.width(); ++x)
    columns[static_cast<size_t>(x)] = source(x, AOuter.width());
  for (int y = 0; y < AOuter.height(); ++y) {
    const auto *in = reinterpret_cast<const QRgb *>(ASlices.constScanLine(source(y, AOuter.height())));
    auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < AOuter.width(); ++x)
      out[x] = in[columns[static_cast<size_t>(x)]];
  }
  return image;
}
} // namespace

void TSoftShadow::Paint(QPainter &APainter, const QRect &ACard, bool ACardIsOpaque) const {
  const int extent = std::max(BlurRadius, 1);
  const int corner = 2 * extent;
  // The shadow's outer rectangle; too small a card still gets its corners.
  QRect outer = ACard.adjusted(-extent, -extent, extent, extent).translated(Offset.toPoint());
  outer.setWidth(std::max(outer.width(), 2 * corner));
  outer.setHeight(std::max(outer.height(), 2 * corner));

  // Made once per look and size; the program has one or two.
  struct TEntry {
    int Extent;
    QRgb Color;
    QSize Size;
    QImage Image;
  };
  static thread_local std::vector<TEntry> cache;
  auto found = std::find_if(cache.begin(), cache.end(), [&](const TEntry &AEntry) {
    return AEntry.Extent == extent && AEntry.Color == Color.rgba() && AEntry.Size == outer.size();
  });
  if (found == cache.end()) {
    if (cache.size() >= 8)
      cache.erase(cache.begin());
    cache.push_back({extent, Color.rgba(), outer.size(), ComposeShadow(ShadowSlices(extent, Color), extent, outer.size())});
    found = cache.end() - 1;
  }
  const QImage &image = found->Image;

  // What an opaque card covers is not drawn: only the ring around it.
  const QRect inner = outer.adjusted(corner, corner, -corner, -corner);
  std::vector<QRect> parts; // in the image's coordinates
  if (ACardIsOpaque && ACard.contains(inner)) {
    const int w = outer.width();
    const int h = outer.height();
    parts = {QRect(0, 0, w, corner), QRect(0, h - corner, w, corner), QRect(0, corner, corner, h - 2 * corner),
             QRect(w - corner, corner, corner, h - 2 * corner)};
  } else {
    parts = {QRect(QPoint(0, 0), outer.size())};
  }
  // Unscaled, and in bands of a few dozen rows: Qt hands a blend of more
  // than about a hundred rows to worker threads, which at the first frame
  // cost far more to start than the blend itself.
  constexpr int Band = 48;
  for (const QRect &part : parts)
    for (int top = part.top(); top <= part.bottom(); top += Band) {
      const QRect band(part.left(), top, part.width(), std::min(Band, part.bottom() + 1 - top));
      APainter.drawImage(outer.topLeft() + band.topLeft(), image, band);
    }
}
} // namespace ControlUtils
