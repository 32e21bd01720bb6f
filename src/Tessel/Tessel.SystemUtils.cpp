/*
 * Backs the program's file handling and settings text with free functions that keep no state
 * between calls, apart from one constant character table. Folder creation walks up to an existing
 * ancestor and then builds downwards. Setting a file aside renames it first and prunes older
 * copies afterwards, so a failed move deletes nothing. The text conversions come in pairs: the
 * writers join numbers with commas inside brackets, and the readers share one tuple splitter and
 * raise ETesselError on malformed text.
 */
#include "Tessel.SystemUtils.h"

#include "Platform.h"
#include "Tessel.Clock.h"
#include "Tessel.Exceptions.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

void ShellOpen(const QString &APath, bool AMaximized) { Platform::ShellOpen(APath, AMaximized); }

void CreateDirectories(const QString &APath) {
  if (!APath.isEmpty() && QFileInfo(APath).isDir())
    return;
  // Relative paths hang off the documents folder. Resolving against it
  // (rather than changing the process's current folder) leaves other
  // threads' relative paths alone.
  QString path = QDir::fromNativeSeparators(APath);
  if (QDir::isRelativePath(path))
    path = Platform::DocumentsDir() + QLatin1Char('/') + path;
  // Drops trailing and doubled slashes and resolves "..", because the loop below finds each parent
  // by cutting at the last slash.
  path = QDir::cleanPath(path);

  QStringList missing;
  QString current = path;
  int levels = 0;
  while (!QFileInfo(current).isDir()) {
    if (++levels > 100)
      throw EDirPathError(QStringLiteral("Dir is Invalid."));
    // Something that exists here but is not a folder, such as a plain file, blocks the path, so no
    // parent is tried.
    if (QFileInfo::exists(current))
      throw ETesselError(QStringLiteral("Cannot create directory ") + QDir::toNativeSeparators(current));
    // Prepending keeps the outermost folder first: with only /a present, /a/b/c gives the list
    // /a/b, /a/b/c, the order mkdir needs.
    missing.prepend(current);
    const qsizetype cut = current.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
      throw EDirPathError(QStringLiteral("Dir is Invalid."));
    // Cutting "/a" at position 0 would leave an empty text, so the root is named explicitly; the
    // root being its own parent then ends the climb.
    const QString parent = cut == 0 ? QStringLiteral("/") : current.left(cut);
    if (parent == current)
      throw EDirPathError(QStringLiteral("Dir is Invalid."));
    current = parent;
  }
  // A failed mkdir is accepted if the folder exists by now, for instance because another thread
  // created it in between.
  for (const QString &dir : missing)
    if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir())
      throw ETesselError(QStringLiteral("Cannot create directory ") + QDir::toNativeSeparators(dir));
}

// A bare file name has the path ".", which resolves to the documents folder itself.
void CreateFileDirectory(const QString &AFileName) {
  CreateDirectories(QFileInfo(QDir::fromNativeSeparators(AFileName)).path());
}

namespace {
const QLatin1String UnreadableMark(".unreadable-");

// Orders the set-aside copies of one file oldest first: by the date in the
// name, then by the number after it (none counts as 1).
struct TSetAsideName {
  QString Name;
  QString Date;
  int Number = 1;
};

// Returns nothing for names this scheme does not produce, which keeps them out of the pruning.
// After the prefix, "2024-05-01" gives number 1 and "2024-05-01-3" gives 3, while "2024-05-01-1"
// and "2024-05-01x" are refused.
std::optional<TSetAsideName> ParseSetAsideName(const QString &AName, const QString &APrefix) {
  if (!AName.startsWith(APrefix))
    return std::nullopt;
  const QString rest = AName.mid(APrefix.size());
  const QString date = rest.left(10);
  if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
    return std::nullopt;
  TSetAsideName parsed{AName, date, 1};
  if (rest.size() > 10) {
    bool ok = false;
    parsed.Number = rest.mid(10).startsWith(QLatin1Char('-')) ? rest.mid(11).toInt(&ok) : 0;
    if (!ok || parsed.Number < 2)
      return std::nullopt;
  }
  return parsed;
}
} // namespace

QString SetAsideUnreadableFile(const QString &AFileName, int AKeep) {
  const QFileInfo info(QDir::fromNativeSeparators(AFileName));
  QDir dir = info.dir();
  const QString prefix = info.fileName() + UnreadableMark;
  const QString base = prefix + TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd"));
  QString target = base;
  for (int n = 2; dir.exists(target); ++n)
    target = base + QLatin1Char('-') + QString::number(n);
  // QFile::rename does not overwrite, so a target that appears after the loop above makes this
  // fail instead of being replaced.
  QFile file(info.filePath());
  if (!file.rename(dir.filePath(target)))
    throw ETesselError(file.errorString());

  // Only a few copies: a file damaged at every start must not fill the disk.
  std::vector<TSetAsideName> copies;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names)
    if (auto parsed = ParseSetAsideName(name, prefix))
      copies.push_back(std::move(*parsed));
  // Numbers are compared as integers, since as text "-10" would sort before "-2".
  std::sort(copies.begin(), copies.end(), [](const TSetAsideName &A, const TSetAsideName &B) {
    return A.Date != B.Date ? A.Date < B.Date : A.Number < B.Number;
  });
  const auto keep = static_cast<std::size_t>(std::max(AKeep, 1));
  // With five copies and keep 3, indexes 0 and 1 go. Adding keep to i, rather than subtracting it
  // from the size, avoids unsigned wrap-around when there are fewer copies. The copy just made is
  // spared even if a clock set back sorts it among the oldest.
  for (std::size_t i = 0; i + keep < copies.size(); ++i)
    if (copies[i].Name != target)
      dir.remove(copies[i].Name);
  return dir.filePath(target);
}

QString MD5Hex(const QByteArray &ABytes) {
  return QString::fromLatin1(QCryptographicHash::hash(ABytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString MD5Hex(const QString &AText) { return MD5Hex(AText.toUtf8()); }

QString RandomText(int ALength) {
  static const QString table = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890");
  QString out;
  out.reserve(qMax(ALength, 0));
  // The system generator is seeded once by the OS and is safe across
  // threads; a clock seed would make nonces guessable.
  auto *rng = QRandomGenerator::system();
  // The upper bound is exclusive, so the index stays inside the table; a zero or negative length
  // gives an empty text.
  for (int i = 0; i < ALength; ++i)
    out += table.at(static_cast<qsizetype>(rng->bounded(static_cast<quint32>(table.size()))));
  return out;
}

namespace {
// Returns the parts untrimmed, so callers must tolerate spaces: "(3, 4)" gives "3" and " 4".
QStringList ParseTuple(const QString &AText, int ACount) {
  QString t = AText.trimmed();
  if (!t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
    throw ETesselError(QStringLiteral("'") + AText + QStringLiteral("' is not a valid point or rectangle"));
  const QStringList parts = t.mid(1, t.size() - 2).split(QLatin1Char(','));
  if (parts.size() != ACount)
    throw ETesselError(QStringLiteral("'") + AText + QStringLiteral("' is not a valid point or rectangle"));
  return parts;
}
} // namespace

QString FloatToStrInv(double AValue) {
  // Fifteen significant digits, the general format, as the usual
  // float-to-text routines of desktop toolkits write them.
  return QString::number(AValue, 'g', 15);
}

double StrToFloatInv(const QString &AText) {
  bool ok = false;
  const double v = AText.trimmed().toDouble(&ok); // QString::toDouble uses the C locale
  if (!ok || !std::isfinite(v))
    throw ETesselError(QStringLiteral("'") + AText + QStringLiteral("' is not a valid floating point value"));
  return v;
}

QString PointToStr(const QPoint &APoint) {
  return QLatin1Char('(') + QString::number(APoint.x()) + QLatin1Char(',') + QString::number(APoint.y()) + QLatin1Char(')');
}

QString PointFToStr(const QPointF &APoint) {
  return QLatin1Char('(') + FloatToStrInv(APoint.x()) + QLatin1Char(',') + FloatToStrInv(APoint.y()) + QLatin1Char(')');
}

QPoint StrToPoint(const QString &AText) {
  const QStringList p = ParseTuple(AText, 2);
  bool okX = false, okY = false;
  const int x = p[0].trimmed().toInt(&okX);
  const int y = p[1].trimmed().toInt(&okY);
  if (!okX || !okY)
    throw ETesselError(QStringLiteral("'") + AText + QStringLiteral("' is not a valid point or rectangle"));
  return {x, y};
}

QPointF StrToPointF(const QString &AText) {
  const QStringList p = ParseTuple(AText, 2);
  return {StrToFloatInv(p[0]), StrToFloatInv(p[1])};
}

// Writes edges, not sizes: a rectangle at 10,20 that is 30 wide and 40 high becomes
// "(10,20,40,60)".
QString RectFToStr(const QRectF &ARect) {
  return QLatin1Char('(') + FloatToStrInv(ARect.left()) + QLatin1Char(',') + FloatToStrInv(ARect.top()) + QLatin1Char(',') +
         FloatToStrInv(ARect.right()) + QLatin1Char(',') + FloatToStrInv(ARect.bottom()) + QLatin1Char(')');
}

QRectF StrToRectF(const QString &AText) {
  const QStringList p = ParseTuple(AText, 4);
  const double l = StrToFloatInv(p[0]), t = StrToFloatInv(p[1]), r = StrToFloatInv(p[2]), b = StrToFloatInv(p[3]);
  // The corners are taken as given, without normalising, so a right edge below the left one yields
  // a negative width.
  return QRectF(QPointF(l, t), QPointF(r, b));
}
