/*
 * Stores one JSON document per project, holding page digests and an optional fingerprint, and
 * sorts a new run's pages into changed, added and removed against it. Both Compare and
 * LastFingerprint read through ReadDocument, while Remember overwrites the same file. Call those
 * two before Remember, or they see the new run instead of the previous one.
 */
#include "UAxurePageChanges.h"

#include "Tessel.SystemUtils.h"
#include "UAppOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace PageChanges {

QString FileName(const QString &AProjectID) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  // An empty identifier, or one longer than 64 characters, is hashed too.
  const QString name = plain.match(AProjectID).hasMatch() ? AProjectID : MD5Hex(AProjectID);
  return GetAppDataDir() + QStringLiteral("/uploads/") + name + QStringLiteral(".json");
}

namespace {
QJsonObject ReadDocument(const QString &AProjectID, bool *AOk) {
  *AOk = false;
  QFile file(FileName(AProjectID));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  *AOk = document.isObject();
  // Unparsable JSON gives a null document, whose object() is empty, so callers can look up keys
  // without checking AOk.
  return document.object();
}

bool Read(const QString &AProjectID, QHash<QString, QString> &ADigests) {
  bool ok = false;
  const QJsonObject document = ReadDocument(AProjectID, &ok);
  if (!ok)
    return false;
  for (const QJsonValue &page : document.value(QStringLiteral("pages")).toArray()) {
    const QJsonArray pair = page.toArray();
    // A malformed entry is skipped, not fatal; Compare then reports that page as added if it still
    // exists.
    if (pair.size() == 2 && pair[0].isString() && pair[1].isString())
      ADigests.insert(pair[0].toString(), pair[1].toString());
  }
  return true;
}
} // namespace

TPageChanges Compare(const QString &AProjectID, const TPageDigests &ANow) {
  TPageChanges changes;
  QHash<QString, QString> before;
  changes.HasEarlier = Read(AProjectID, before);
  if (!changes.HasEarlier)
    return changes;
  QHash<QString, QString> now;
  // With A=1, B=2, C=3 kept and A=1, B=9, D=4 now, B is changed, D added and C removed.
  for (const auto &[name, digest] : ANow) {
    if (now.contains(name))
      continue; // a page listed twice is one page
    now.insert(name, digest);
    const auto was = before.constFind(name);
    if (was == before.constEnd())
      changes.Added << name;
    else if (*was != digest)
      changes.Changed << name;
  }
  for (auto it = before.constBegin(); it != before.constEnd(); ++it)
    if (!now.contains(it.key()))
      changes.Removed << it.key();
  // QHash iterates in no fixed order; sorting makes the result repeatable. The other two lists
  // follow ANow.
  changes.Removed.sort();
  return changes;
}

QString LastFingerprint(const QString &AProjectID) {
  bool ok = false;
  return ReadDocument(AProjectID, &ok).value(QStringLiteral("fingerprint")).toString();
}

bool Remember(const QString &AProjectID, const TPageDigests &ANow, const QString &AFingerprint) {
  QJsonArray pages;
  for (const auto &[name, digest] : ANow)
    pages.append(QJsonArray{name, digest});
  QJsonObject document{{QStringLiteral("version"), 1}, {QStringLiteral("pages"), pages}};
  // The document is built afresh, so an empty fingerprint drops the earlier one.
  if (!AFingerprint.isEmpty())
    document.insert(QStringLiteral("fingerprint"), AFingerprint);
  // Written beside and renamed over the old one: a run that ends half way
  // leaves the last upload's digests, never half of them.
  const QString fileName = FileName(AProjectID);
  // QSaveFile does not create missing folders.
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
    return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
  // A failed write above also makes commit return false, and the old file stays.
  return file.commit();
}

} // namespace PageChanges
