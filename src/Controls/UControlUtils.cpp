#include "UControlUtils.h"

#include <QAbstractButton>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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

class TEnterClicks : public QObject {
public:
  explicit TEnterClicks(QAbstractButton *AButton) : QObject(AButton) {
    setObjectName(Name());
    AButton->installEventFilter(this);
  }
  static QString Name() { return QStringLiteral("EnterClicks"); }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() != QEvent::KeyPress)
      return false;
    auto *key = static_cast<QKeyEvent *>(AEvent);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
      return false;
    auto *button = static_cast<QAbstractButton *>(AWatched);
    if (!key->isAutoRepeat() && button->isEnabled())
      button->click();
    return true;
  }
};
} // namespace

void ClickOnEnter(QAbstractButton *AButton) {
  if (AButton && !AButton->findChild<QObject *>(TEnterClicks::Name(), Qt::FindDirectChildrenOnly))
    new TEnterClicks(AButton);
}

void AlignToContents(QWidget *AWidget) {
  if (AWidget && !AWidget->findChild<QObject *>(TContentsFollower::Name(), Qt::FindDirectChildrenOnly))
    new TContentsFollower(AWidget);
}

bool IsActivationKey(const QKeyEvent *AEvent) {
  const int key = AEvent->key();
  const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  return activates && !(AEvent->modifiers() & ~Qt::KeypadModifier);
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
// fully covered: corners of 2 * radius, one pixel between them. The square's
// cover is a product of one profile across and one down, and so is its
// blur: one profile, blurred once, makes every pixel.
QImage ShadowSlices(int ARadius, const QColor &AColor) {
  const int extent = std::max(ARadius, 1);
  const int side = 4 * extent + 1;
  // Gaussian, standard deviation half the radius, cut at the radius.
  std::vector<float> kernel(2 * extent + 1);
  const float sigma = static_cast<float>(extent) / 2.0f;
  float sum = 0;
  for (int i = -extent; i <= extent; ++i)
    sum += kernel[i + extent] = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
  for (float &k : kernel)
    k /= sum;
  std::vector<float> profile(static_cast<size_t>(side), 0.0f);
  for (int x = 0; x < side; ++x)
    for (int i = -extent; i <= extent; ++i)
      if (x + i >= extent && x + i < side - extent)
        profile[static_cast<size_t>(x)] += kernel[i + extent];
  const int red = AColor.red();
  const int green = AColor.green();
  const int blue = AColor.blue();
  const float alpha = static_cast<float>(AColor.alpha());
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < side; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < side; ++x) {
      const float v = profile[static_cast<size_t>(x)] * profile[static_cast<size_t>(y)];
      const int a = std::clamp(static_cast<int>(std::lround(v * alpha)), 0, 255);
      line[x] = qPremultiply(qRgba(red, green, blue, a));
    }
  }
  return image;
}

// A side of the shadow, made once at its size and drawn unscaled: with
// AAcross, each row is one colour (the pixel of the source column ASource's
// left edge in that row), else every row is the source row ASource starts.
QImage Strip(const QImage &ASlices, const QRect &ASource, const QSize &ASize, bool AAcross) {
  QImage image(ASize, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < ASize.height(); ++y) {
    auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
    if (AAcross) {
      // Each row one colour: the source column's pixel of that row.
      const QRgb colour = ASlices.pixel(ASource.left(), ASource.top() + y);
      std::fill(out, out + ASize.width(), colour);
    } else {
      // Each row the source row.
      const auto *in = reinterpret_cast<const QRgb *>(ASlices.constScanLine(ASource.top())) + ASource.left();
      std::copy(in, in + ASize.width(), out);
    }
  }
  return image;
}
} // namespace

void TSoftShadow::Paint(QPainter &APainter, const QRect &ACard, bool ACardIsOpaque) const {
  const int extent = std::max(BlurRadius, 1);
  const int corner = 2 * extent;
  const int middle = 2 * extent; // the slices' one fully covered row and column
  // The shadow's outer rectangle; too small a card still gets its corners.
  QRect outer = ACard.adjusted(-extent, -extent, extent, extent).translated(Offset.toPoint());
  outer.setWidth(std::max(outer.width(), 2 * corner));
  outer.setHeight(std::max(outer.height(), 2 * corner));
  const int innerW = outer.width() - 2 * corner;
  const int innerH = outer.height() - 2 * corner;
  // In bands of a few dozen rows: Qt hands a blend of more than about a
  // hundred rows to worker threads, which at the first frame cost far more
  // to start than the blend itself.
  constexpr int Band = 48;

  // Made once per look and size; the program has one or two.
  struct TEntry {
    int Extent;
    QRgb Color;
    QSize Size;
    QImage Slices;
    QImage Top, Bottom, Left, Right; // the sides between the corners
  };
  static std::vector<TEntry> cache; // painting happens on the interface thread only
  auto found = std::find_if(cache.begin(), cache.end(), [&](const TEntry &AEntry) {
    return AEntry.Extent == extent && AEntry.Color == Color.rgba() && AEntry.Size == outer.size();
  });
  if (found == cache.end()) {
    if (cache.size() >= 8)
      cache.erase(cache.begin());
    TEntry entry{extent, Color.rgba(), outer.size(), ShadowSlices(extent, Color), {}, {}, {}, {}};
    if (innerW > 0) {
      entry.Top = Strip(entry.Slices, QRect(middle, 0, 1, corner), QSize(innerW, corner), true);
      entry.Bottom = Strip(entry.Slices, QRect(middle, middle + 1, 1, corner), QSize(innerW, corner), true);
    }
    if (innerH > 0) {
      entry.Left = Strip(entry.Slices, QRect(0, middle, corner, 1), QSize(corner, std::min(Band, innerH)), false);
      entry.Right =
          Strip(entry.Slices, QRect(middle + 1, middle, corner, 1), QSize(corner, std::min(Band, innerH)), false);
    }
    cache.push_back(std::move(entry));
    found = cache.end() - 1;
  }
  const TEntry &look = *found;
  const int left = outer.left();
  const int top = outer.top();
  const int right = outer.right() + 1 - corner;
  const int bottom = outer.bottom() + 1 - corner;

  // The corners, as they are.
  APainter.drawImage(QPoint(left, top), look.Slices, QRect(0, 0, corner, corner));
  APainter.drawImage(QPoint(right, top), look.Slices, QRect(middle + 1, 0, corner, corner));
  APainter.drawImage(QPoint(left, bottom), look.Slices, QRect(0, middle + 1, corner, corner));
  APainter.drawImage(QPoint(right, bottom), look.Slices, QRect(middle + 1, middle + 1, corner, corner));
  // The sides.
  if (innerW > 0) {
    APainter.drawImage(QPoint(left + corner, top), look.Top);
    APainter.drawImage(QPoint(left + corner, bottom), look.Bottom);
  }
  for (int y = 0; y < innerH; y += Band) {
    const int rows = std::min(Band, innerH - y);
    APainter.drawImage(QPoint(left, top + corner + y), look.Left, QRect(0, 0, corner, rows));
    APainter.drawImage(QPoint(right, top + corner + y), look.Right, QRect(0, 0, corner, rows));
  }
  // The middle, one colour, unless an opaque card covers it anyway.
  const QRect inner(left + corner, top + corner, innerW, innerH);
  if (innerW > 0 && innerH > 0 && !(ACardIsOpaque && ACard.contains(inner))) {
    const QColor fill = QColor::fromRgba(qUnpremultiply(look.Slices.pixel(middle, middle)));
    for (int y = 0; y < innerH; y += Band)
      APainter.fillRect(QRect(inner.left(), inner.top() + y, innerW, std::min(Band, innerH - y)), fill);
  }
}
} // namespace ControlUtils
