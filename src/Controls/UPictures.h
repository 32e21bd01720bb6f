// The program's pictures: our own SVG drawings in the resources, found by
// their file name without the extension ("tool-new", "logo-38"). Each is
// rendered at the screen scale it is shown at, so it stays crisp.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace Pictures {
// The resource path of a picture (":/pictures/<name>.svg").
QString Path(const QString &AName);
bool Exists(const QString &AName);
// The picture's own size in points (its SVG view box); empty when unknown.
QSize NaturalSize(const QString &AName);
// The picture rendered for one screen scale: ASize points at
// ADevicePixelRatio device pixels per point. An unknown name gives a null
// pixmap. An empty ASize means the picture's own size.
QPixmap Pixmap(const QString &AName, const QSize &ASize = QSize(), qreal ADevicePixelRatio = 1.0);
// One bitmap per screen scale 1, 2 and 3 (a 16-point icon: 16, 32 and 48
// pixels), each made when first shown at its scale. An unknown name gives a
// null icon. Pictures are made and kept on the interface thread only.
QIcon Icon(const QString &AName, const QSize &ASize = QSize());
// Makes the icon's bitmap for the primary screen now, so that its first
// showing finds it made.
void PrepareIcon(const QString &AName, const QSize &ASize);
} // namespace Pictures
