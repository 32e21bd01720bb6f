#include "UPictures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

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

QSize NaturalSize(const QString &AName) {
  if (!Exists(AName))
    return QSize();
  QSvgRenderer renderer(Path(AName));
  return renderer.isValid() ? renderer.viewBoxF().size().toSize() : QSize();
}

QPixmap Pixmap(const QString &AName, const QSize &ASize, qreal ADevicePixelRatio) {
  if (!Exists(AName))
    return QPixmap();
  QSvgRenderer renderer(Path(AName));
  if (!renderer.isValid())
    return QPixmap();
  const QSize logical = ASize.isEmpty() ? renderer.viewBoxF().size().toSize() : ASize;
  const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1.0;
  QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  }
  image.setDevicePixelRatio(ratio);
  return QPixmap::fromImage(image);
}

QIcon Icon(const QString &AName, const QSize &ASize) {
  QIcon icon;
  for (const int scale : {1, 2, 3}) {
    const QPixmap pixmap = Pixmap(AName, ASize, scale);
    if (pixmap.isNull())
      return QIcon();
    icon.addPixmap(pixmap);
  }
  return icon;
}
} // namespace Pictures
