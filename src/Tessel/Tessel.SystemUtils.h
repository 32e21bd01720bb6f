// Small utility routines used across the program.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

// Opens a document or web address with the shell; the outcome is ignored.
void ShellOpen(const QString &APath, bool AMaximized = false);

// Creates a folder and every missing parent. A relative path is taken
// relative to the user's documents folder. Raises EDirPathError
// "Dir is Invalid." when no existing ancestor is found within 100 levels,
// and ETesselError when a folder cannot be created.
void CreateDirectories(const QString &APath);
// CreateDirectories of the folder that holds the file.
void CreateFileDirectory(const QString &AFileName);

// Moves a file the program could not read out of its way, so that writing a
// fresh one never destroys what may still be rescued by hand: it becomes
// AFileName + ".unreadable-" + today's date (yyyy-MM-dd), with "-2", "-3"...
// appended when that name is taken already. Only the AKeep newest of these
// copies stay; older ones are deleted. Returns the new path. Raises
// ETesselError with the system's reason when the file cannot be moved.
QString SetAsideUnreadableFile(const QString &AFileName, int AKeep = 3);

// MD5 of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString MD5Hex(const QString &AText);
QString MD5Hex(const QByteArray &ABytes);

// ALength characters drawn uniformly from letters and digits.
QString RandomText(int ALength);

// Text forms with the invariant number format (decimal point ".").
QString PointToStr(const QPoint &APoint);   // "(x,y)"
QString PointFToStr(const QPointF &APoint); // "(x,y)"
QPoint StrToPoint(const QString &AText);
QPointF StrToPointF(const QString &AText);
QString RectFToStr(const QRectF &ARect);    // "(left,top,right,bottom)"
QRectF StrToRectF(const QString &AText);
QString FloatToStrInv(double AValue);
double StrToFloatInv(const QString &AText);
