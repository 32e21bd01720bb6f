// The parts of the platform layer that are the same on every system.
#include "Platform.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace Platform {

namespace {
QStringList GUiLanguagesForTesting;
}

QStringList UiLanguages() {
  return GUiLanguagesForTesting.isEmpty() ? QLocale::system().uiLanguages() : GUiLanguagesForTesting;
}

// The list is a plain global without a lock, so set it while no other thread can be calling
// UiLanguages.
void SetUiLanguagesForTesting(const QStringList &ALanguages) { GUiLanguagesForTesting = ALanguages; }

void SplitVersionNumbers(const QString &AVersion, int &AMajor, int &AMinor, int &ABuild) {
  int numbers[3] = {0, 0, 0};
  // Only the leading dotted run counts: "6.1.0-18-amd64" gives 6, 1, 0.
  static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch m = leading.match(AVersion);
  for (int i = 0; i < 3 && m.hasMatch(); ++i) {
    bool ok = false;
    // A group that did not take part is captured as empty text and fails to convert, as does a
    // number too large for int; both give 0. "10.0" therefore yields 10, 0, 0.
    const int value = m.captured(i + 1).toInt(&ok);
    numbers[i] = ok ? value : 0;
  }
  AMajor = numbers[0];
  AMinor = numbers[1];
  ABuild = numbers[2];
}

namespace {
// An IPv4 address as a number; false for anything else.
bool ParseIPv4(const QString &AText, quint32 &AValue) {
  // Empty parts are kept by the split, so "1..2.3" does count four parts and is turned away by the
  // conversion check instead.
  const QStringList parts = AText.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  quint32 value = 0;
  for (const QString &part : parts) {
    bool ok = false;
    const uint byte = part.toUInt(&ok);
    if (!ok || byte > 255 || part.isEmpty())
      return false;
    value = (value << 8) | byte;
  }
  AValue = value;
  return true;
}

// AEntry is taken by value because it is cut down step by step: scheme first, then brackets or
// port. Only the remainder is tried as a range, a pattern and finally a domain name.
bool EntryMatches(const QString &AHost, QString AEntry) {
  if (AEntry == QStringLiteral("*"))
    return true;
  // The colon test keeps IPv6 addresses such as "::1", which have no dot either, from counting as
  // local names.
  if (AEntry.compare(QStringLiteral("<local>"), Qt::CaseInsensitive) == 0)
    return !AHost.contains(QLatin1Char('.')) && !AHost.contains(QLatin1Char(':'));
  const qsizetype scheme = AEntry.indexOf(QStringLiteral("://"));
  if (scheme >= 0)
    AEntry = AEntry.mid(scheme + 3);
  // A port is cut off only when there is exactly one colon; a bare IPv6 address has more and must
  // stay whole.
  if (AEntry.startsWith(QLatin1Char('[')) && AEntry.contains(QLatin1Char(']')))
    AEntry = AEntry.mid(1, AEntry.indexOf(QLatin1Char(']')) - 1); // "[::1]:8080"
  else if (AEntry.count(QLatin1Char(':')) == 1)
    AEntry = AEntry.left(AEntry.indexOf(QLatin1Char(':'))); // "host:8080"
  if (AEntry.isEmpty())
    return false;
  const qsizetype slash = AEntry.indexOf(QLatin1Char('/'));
  if (slash > 0) {
    // An IPv4 range.
    quint32 host = 0;
    quint32 net = 0;
    bool ok = false;
    const int bits = AEntry.mid(slash + 1).toInt(&ok);
    // An entry with text after the slash that is no bit count, such as "example.com/path", ends
    // here without matching.
    if (!ok || bits < 0 || bits > 32 || !ParseIPv4(AHost, host) || !ParseIPv4(AEntry.left(slash), net))
      return false;
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (host & mask) == (net & mask);
  }
  if (AEntry.contains(QLatin1Char('*'))) {
    // The generated expression is anchored at both ends, so "10.*" does not match 110.1.2.3.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(AEntry),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(AHost).hasMatch();
  }
  if (AEntry.startsWith(QLatin1Char('.')))
    AEntry = AEntry.mid(1);
  return AHost.compare(AEntry, Qt::CaseInsensitive) == 0 ||
         AHost.endsWith(QLatin1Char('.') + AEntry, Qt::CaseInsensitive);
}

QString AsProxyAddress(const QString &AValue) {
  const QString value = AValue.trimmed();
  if (value.isEmpty() || value.contains(QStringLiteral("://")))
    return value;
  return QStringLiteral("http://") + value;
}
} // namespace

bool IsLoopbackHost(const QString &AHost) {
  QString host = AHost.toLower();
  // A fully qualified name may end in a dot, so "localhost." is treated like "localhost".
  if (host.endsWith(QLatin1Char('.')))
    host.chop(1);
  quint32 address = 0;
  return host == QStringLiteral("localhost") || host.endsWith(QStringLiteral(".localhost")) ||
         host == QStringLiteral("::1") || host == QStringLiteral("[::1]") ||
         (ParseIPv4(host, address) && (address >> 24) == 127);
}

bool ProxyBypassed(const QString &AHost, const QString &AList) {
  // An empty host is not bypassed even when the list contains "*".
  if (AHost.isEmpty())
    return false;
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  const QStringList entries = AList.split(separators, Qt::SkipEmptyParts);
  for (const QString &entry : entries)
    if (EntryMatches(AHost, entry))
      return true;
  return false;
}

QString ProxyFromList(const QString &AList, const QString &AScheme) {
  static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
  QString any;
  QString socks;
  for (const QString &entry : AList.split(separators, Qt::SkipEmptyParts)) {
    const qsizetype equals = entry.indexOf(QLatin1Char('='));
    if (equals < 0) {
      if (any.isEmpty())
        any = AsProxyAddress(entry);
      continue;
    }
    const QString scheme = entry.left(equals).trimmed();
    const QString address = entry.mid(equals + 1).trimmed();
    if (address.isEmpty())
      continue;
    if (scheme.compare(AScheme, Qt::CaseInsensitive) == 0)
      return AsProxyAddress(address);
    if (scheme.compare(QStringLiteral("socks"), Qt::CaseInsensitive) == 0 && socks.isEmpty())
      socks = address.contains(QStringLiteral("://")) ? address : QStringLiteral("socks4://") + address;
  }
  return any.isEmpty() ? socks : any;
}

} // namespace Platform
