// Which pages of a prototype changed since this computer last uploaded it
// to a project: a digest per page (its page data, as the fingerprint reads
// it) is kept per project in the data folder after each upload, and the
// next run's digests are compared with it. Only uploads made here count: a
// teammate's upload of the same project is not known.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Page name (without ".html") and its digest, in the prototype's order.
using TPageDigests = QList<QPair<QString, QString>>;

struct TPageChanges {
  bool HasEarlier = false; // this computer uploaded the project before
  QStringList Changed;
  QStringList Added;
  QStringList Removed;
  bool None() const { return Changed.isEmpty() && Added.isEmpty() && Removed.isEmpty(); }
};

namespace PageChanges {
// The file that keeps a project's digests. A project identifier that is not
// a plain name of letters, digits, "-" and "_" is hashed into one, so that
// no identifier can lead the file elsewhere.
QString FileName(const QString &AProjectID);
// The difference between the kept digests and these; a missing or damaged
// file means no earlier upload.
TPageChanges Compare(const QString &AProjectID, const TPageDigests &ANow);
// Keeps these digests, and the fingerprint of the whole prototype, as the
// project's last upload (the file is replaced whole); false when it could
// not be written.
bool Remember(const QString &AProjectID, const TPageDigests &ANow, const QString &AFingerprint = QString());
// The fingerprint of this computer's last upload of the project; empty
// when none is known.
QString LastFingerprint(const QString &AProjectID);
} // namespace PageChanges
