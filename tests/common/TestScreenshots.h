// Pictures of views and controls for a person to look at, written into the
// build tree's "screenshots" folder.
#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace TestSupport {
// Saves the picture as <name>.png; true when it was written.
inline bool SaveScreenshot(const QImage &AImage, const QString &AName) {
#ifdef BRIO_SCREENSHOT_DIR
  const QString dir = QStringLiteral(BRIO_SCREENSHOT_DIR);
#else
  const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
#endif
  QDir().mkpath(dir);
  return AImage.save(dir + QLatin1Char('/') + AName + QStringLiteral(".png"));
}
inline bool SaveScreenshot(const QPixmap &APixmap, const QString &AName) {
  return SaveScreenshot(APixmap.toImage(), AName);
}
} // namespace TestSupport
