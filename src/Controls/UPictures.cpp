#include "UPictures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QIconEngine>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

// Resources of a static library must be registered by name, outside any
// namespace.
static void InitPictureResources() { Q_INIT_RESOURCE(Pictures); }

namespace Pictures {
namespace {
void EnsureResources() {
  static const bool done = (InitPictureResources(), true);
  (void)done;
}
} // namespace

QString Path(const QString &AName) { return QStringLiteral(":/pictures/") + AName + QStringLiteral(".svg"); }

bool Exists(const QString &AName) {
  EnsureResources();
  return !AName.isEmpty() && QFile::exists(Path(AName));
}

// Parsed drawings, by name: each is read from the resources once. Pictures
// are made on the interface thread only (as pixmaps must be).
QSvgRenderer *Renderer(const QString &AName) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto found = renderers.constFind(AName);
  if (found != renderers.constEnd())
    return found->get();
  if (!Exists(AName))
    return nullptr;
  auto renderer = std::make_shared<QSvgRenderer>(Path(AName));
  if (!renderer->isValid())
    return nullptr;
  renderers.insert(AName, renderer);
  return renderer.get();
}

QSize NaturalSize(const QString &AName) {
  QSvgRenderer *renderer = Renderer(AName);
  return renderer ? renderer->viewBoxF().size().toSize() : QSize();
}

QPixmap Pixmap(const QString &AName, const QSize &ASize, qreal ADevicePixelRatio) {
  QSvgRenderer *renderer = Renderer(AName);
  if (!renderer)
    return QPixmap();
  const QSize logical = ASize.isEmpty() ? renderer->viewBoxF().size().toSize() : ASize;
  const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1.0;
  // The same picture is asked for at every paint of the control showing it.
  static QHash<QString, QPixmap> made;
  const QString key = AName + QLatin1Char('|') + QString::number(logical.width()) + QLatin1Char('x') +
                      QString::number(logical.height()) + QLatin1Char('@') + QString::number(ratio);
  if (auto found = made.constFind(key); found != made.constEnd())
    return *found;
  QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  }
  image.setDevicePixelRatio(ratio);
  if (made.size() >= 512)
    made.clear(); // far more than the program shows; only a runaway caller gets here
  QPixmap pixmap = QPixmap::fromImage(image);
  made.insert(key, pixmap);
  return pixmap;
}

namespace {
// The bitmap scale (1, 2 or 3) an icon is drawn with on a device of that
// pixel ratio.
int IconScale(qreal ADevicePixelRatio) {
  return std::clamp(static_cast<int>(std::ceil(ADevicePixelRatio - 0.01)), 1, 3);
}

// A picture as an icon: the bitmap for a screen scale is made the first
// time the icon is shown at that scale, not all of them beforehand.
class TPictureIconEngine : public QIconEngine {
public:
  TPictureIconEngine(const QString &AName, const QSize &ASize) : FName(AName), FSize(ASize) {}

  QIconEngine *clone() const override { return new TPictureIconEngine(FName, FSize); }
  QString key() const override { return QStringLiteral("brio-picture"); }
  bool isNull() override { return false; }
  // The bitmaps of scales 1, 2 and 3, in pixels.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {FSize, FSize * 2, FSize * 3}; }
  QSize actualSize(const QSize &ASize, QIcon::Mode, QIcon::State) override {
    return FSize.width() <= ASize.width() && FSize.height() <= ASize.height()
               ? FSize
               : FSize.scaled(ASize, Qt::KeepAspectRatio);
  }
  QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override {
    return scaledPixmap(ASize, AMode, AState, 1.0);
  }
  QPixmap scaledPixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState, qreal AScale) override {
    // Bitmaps exist for scales 1, 2 and 3; a scale between them takes the
    // next one up and is drawn a little smaller.
    QPixmap picture = Pictures::Pixmap(FName, actualSize(ASize, AMode, AState), IconScale(AScale));
    if (AMode == QIcon::Disabled && !picture.isNull()) {
      QStyleOption option;
      option.palette = QApplication::palette();
      return QApplication::style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
    }
    return picture;
  }
  void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode, QIcon::State AState) override {
    const qreal scale = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
    const QPixmap picture = scaledPixmap(ARect.size(), AMode, AState, scale);
    if (picture.isNull())
      return;
    const QSize logical = actualSize(ARect.size(), AMode, AState);
    QRect target(QPoint(0, 0), logical);
    target.moveCenter(ARect.center());
    APainter->drawPixmap(target, picture);
  }

private:
  QString FName;
  QSize FSize;
};
} // namespace

void PrepareIcon(const QString &AName, const QSize &ASize) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  Pixmap(AName, ASize, IconScale(screen ? screen->devicePixelRatio() : 1.0));
}

QIcon Icon(const QString &AName, const QSize &ASize) {
  QSvgRenderer *renderer = Renderer(AName);
  if (!renderer)
    return QIcon();
  return QIcon(new TPictureIconEngine(AName, ASize.isEmpty() ? renderer->viewBoxF().size().toSize() : ASize));
}

} // namespace Pictures
