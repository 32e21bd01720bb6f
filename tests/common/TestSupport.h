// Helpers shared by the test executables.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace TestSupport {
// The per-run temporary root that HOME and the XDG folders point into.
QString SandboxRoot();
// A fresh empty folder under the sandbox.
QString MakeTempDir(const QString &APrefix = QStringLiteral("t"));
// Every file under a folder, relative and "/"-separated, sorted.
QStringList AllFilesUnder(const QString &AFolder);
// Copies every file under AFolder into a fresh temporary folder (made as
// MakeTempDir(APrefix) makes one) and returns that folder.
QString CopyFolder(const QString &AFolder, const QString &APrefix = QStringLiteral("copy"));
// Name -> bytes of every entry of a zip file (empty when it cannot be read).
QMap<QString, QByteArray> ZipEntries(const QString &AZipFile);
// A zip file of every file under a folder, names relative to it.
bool ZipFolder(const QString &AFolder, const QString &AZipFile);
QByteArray ReadAll(const QString &AFileName);
void WriteAll(const QString &AFileName, const QByteArray &ABytes);
// Makes a folder refuse new, renamed and removed entries: by its permissions,
// and where they do not bind (root) by the file system's immutable flag.
// False when neither works here; the test should then skip. ThawFolder
// undoes it (call it before the test ends, or the sandbox stays behind).
bool FreezeFolder(const QString &ADir);
void ThawFolder(const QString &ADir);
// Makes a file that can neither be written nor replaced: on Windows by its
// read-only attribute, elsewhere (and under Wine, which honours the
// attribute as Unix permissions only) by the file system's immutable flag
// as well. False when that cannot be done here (the flag needs root); the
// test should then skip. ThawFile undoes it, and must be called.
bool FreezeFile(const QString &AFileName);
void ThawFile(const QString &AFileName);
// True for a Windows build running under Wine, whose stand-ins for some
// system services do less than Windows' own (tests say so when they skip).
bool RunningUnderWine();
// The lines of a day's root log file in a log folder.
QStringList LogLines(const QString &ALogFolder, const QDate &ADay);

// For its lifetime the root logger writes into a folder of its own and the
// program's clock stands at ANow.
class TLogCapture {
public:
  explicit TLogCapture(const QDateTime &ANow);
  ~TLogCapture();
  TLogCapture(const TLogCapture &) = delete;
  TLogCapture &operator=(const TLogCapture &) = delete;
  QStringList Lines() const { return LogLines(FFolder, FDay); }

private:
  QString FFolder;
  QDate FDay;
};
// Runs the event loop until the condition holds or the time-out passes. The
// default is generous: a passing test waits only as long as it needs, and a
// loaded two-core machine running the Windows build under Wine is many times
// slower than the one the tests are written on.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 30000);
// A left click in the widget's centre, delivered straight to it with no turn
// of the event loop after it (QTest's clicks end with one, in which a step
// deferred by the handler may already run on a slow machine). After it, what
// the handler did at once is all there is, however long it took.
void ClickWithoutEventLoop(QWidget *AWidget);
// GET with cookies kept across redirects; the body of the last reply, or
// nothing when the exchange fails.
QByteArray FollowAndFetch(const QString &AURL);
} // namespace TestSupport
