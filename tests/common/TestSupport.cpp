/*
 * Gives tests throw-away folders, file and zip round trips, freezing of files and folders,
 * captured logs, and ways to drive widgets and URLs. Folders made here hang under the root that
 * EnterSandbox puts in the environment, so that must have run first. Walking a tree is done in one
 * place, which copying and zipping build on. Freezing sets permissions, adds the immutable flag
 * where needed and then probes whether the lock really holds; thawing goes the other way round.
 * Log capture changes the logger and the clock for the whole process until it is destroyed.
 */
#include "TestSupport.h"

#include "Platform.h"
#include "Tessel.Clock.h"
#include "Tessel.Logger.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>

#include <zip.h>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace TestSupport {

bool RunningUnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports its own version call; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Read anew on each call; before EnterSandbox has run it is empty, and MakeTempDir would then
// build paths from the file system's root.
QString SandboxRoot() { return qEnvironmentVariable("BRIO_TEST_SANDBOX"); }

QString MakeTempDir(const QString &APrefix) {
  // One counter serves every prefix, and being atomic it gives threads different numbers: "logs"
  // and then "copy" make logs1 and copy2.
  static std::atomic<int> counter{0};
  const QString dir = SandboxRoot() + QStringLiteral("/tmpdirs/") + APrefix + QString::number(++counter);
  QDir().mkpath(dir);
  return dir;
}

// A file that cannot be opened reads as empty, just like an empty one. LogLines relies on this for
// a day without a log.
QByteArray ReadAll(const QString &AFileName) {
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

void WriteAll(const QString &AFileName, const QByteArray &ABytes) {
  QDir().mkpath(QFileInfo(AFileName).absolutePath());
  QFile f(AFileName);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(ABytes);
}

namespace {
bool CanCreateIn(const QString &ADir) {
  // Really creates a file, as permission bits say nothing about what root may do. NewOnly keeps
  // the probe from overwriting, and then removing, a file that was already there.
  QFile probe(ADir + QStringLiteral("/.probe"));
  if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return false;
  probe.close();
  probe.remove();
  return true;
}

// Root ignores permissions: only the immutable flag keeps it out.
bool SetImmutable(const QString &APath, bool AOn) {
#ifndef __linux__
  Q_UNUSED(APath);
  Q_UNUSED(AOn);
  return false;
#else
  // Reading access is enough to change the flags, and it works for folders too, so a file already
  // made read-only can still be frozen or thawed.
  const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY);
  if (fd < 0)
    return false;
  int flags = 0;
  // The present flags are fetched first so that only the immutable bit changes and the file's
  // other attributes survive.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = AOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
#endif
}

bool CanWrite(const QString &AFileName) {
  // Append keeps the content: WriteOnly alone would truncate the very file being tested.
  QFile probe(AFileName);
  return probe.open(QIODevice::WriteOnly | QIODevice::Append);
}

#ifdef _WIN32
// Under Wine the host's chattr sets the flag on the file behind the
// Windows path. Wine can start a host program but not wait for it: the
// caller watches for the change.
bool StartChattrUnderWine(const QString &AFileName, bool AOn) {
  if (!RunningUnderWine())
    return false;
  using TUnixName = char *(CDECL *)(const wchar_t *);
  const auto unixName = reinterpret_cast<TUnixName>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const std::wstring windowsName = QDir::toNativeSeparators(AFileName).toStdWString();
  char *name = unixName ? unixName(windowsName.c_str()) : nullptr;
  if (!name)
    return false;
  const QString unixPath = QString::fromUtf8(name);
  // Wine allocates the name on the process heap and leaves it to the caller, so it is freed here,
  // once copied into unixPath.
  HeapFree(GetProcessHeap(), 0, name);
  for (const wchar_t *chattr :
       {L"Z:\\usr\\bin\\chattr", L"Z:\\bin\\chattr", L"Z:\\usr\\sbin\\chattr", L"Z:\\sbin\\chattr"}) {
    if (GetFileAttributesW(chattr) == INVALID_FILE_ATTRIBUTES)
      continue;
    // CreateProcessW may write into its command line, hence a modifiable string. The quotes keep a
    // path with spaces in one argument: chattr +i "/tmp/a b".
    std::wstring command = L"chattr " + std::wstring(AOn ? L"+i" : L"-i") + L" \"" + unixPath.toStdWString() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(chattr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return false;
    // Closing the handles does not end the process. True means only that chattr was started, not
    // that the flag has changed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  return false;
}

// Polls for a change another process makes, for at most ten seconds.
bool Eventually(const std::function<bool()> &ACondition) {
  QDeadlineTimer deadline(10000);
  while (!ACondition()) {
    if (deadline.hasExpired())
      return false;
    QThread::msleep(10);
  }
  return true;
}
#endif
} // namespace

bool FreezeFolder(const QString &ADir) {
  QFile::setPermissions(ADir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                  QFileDevice::ExeUser);
  if (!CanCreateIn(ADir))
    return true;
  // The result is ignored because the probe after it decides. On failure the reduced permissions
  // stay, so ThawFolder is still needed.
  SetImmutable(ADir, true);
  return !CanCreateIn(ADir);
}

void ThawFolder(const QString &ADir) {
  // The flag goes first: while it is set, the system refuses the change of permissions below.
  SetImmutable(ADir, false);
  QFile::setPermissions(ADir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

bool FreezeFile(const QString &AFileName) {
  // Must come before the immutable flag, which would block it. It stays in force even when the
  // function then returns false.
  QFile::setPermissions(AFileName, QFileDevice::ReadOwner | QFileDevice::ReadUser);
#ifdef _WIN32
  if (!RunningUnderWine())
    return !CanWrite(AFileName); // Windows neither writes nor replaces a read-only file
  // Wine keeps the attribute as Unix permissions, which neither root nor a
  // rename over the file heeds: only the immutable flag binds.
  return StartChattrUnderWine(AFileName, true) && Eventually([&] { return !CanWrite(AFileName); });
#else
  // Permissions keep nobody from replacing a file through its folder, and
  // root not even from writing it: only the immutable flag does.
  return SetImmutable(AFileName, true) && !CanWrite(AFileName);
#endif
}

void ThawFile(const QString &AFileName) {
  // Restores the permissions and proves the result by opening the file. Under Wine it is repeated,
  // since it can fail until chattr has done its work.
  const auto writable = [&] {
    return QFile::setPermissions(AFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser) &&
           CanWrite(AFileName);
  };
#ifdef _WIN32
  if (StartChattrUnderWine(AFileName, false))
    Eventually(writable);
  else
    writable();
#else
  SetImmutable(AFileName, false);
  writable();
#endif
}

QStringList AllFilesUnder(const QString &AFolder) {
  const QDir root(AFolder);
  QStringList out;
  // The empty path stands for AFolder itself. Subfolders wait here instead of being recursed into;
  // they are not listed themselves, so an empty one leaves no trace in the result.
  QStringList stack{QString()};
  while (!stack.isEmpty()) {
    const QString rel = stack.takeLast();
    for (const QFileInfo &info :
         QDir(root.filePath(rel)).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      // With rel "a/b" and a file c.txt this gives "a/b/c.txt"; directly under AFolder it is just
      // "c.txt".
      const QString child = rel.isEmpty() ? info.fileName() : rel + QLatin1Char('/') + info.fileName();
      if (info.isDir())
        stack << child;
      else
        out << child;
    }
  }
  // Makes the order independent of the stack, which takes the last folder found first.
  out.sort();
  return out;
}

QString CopyFolder(const QString &AFolder, const QString &APrefix) {
  const QString target = MakeTempDir(APrefix);
  const QDir source(AFolder);
  for (const QString &rel : AllFilesUnder(AFolder)) {
    // QFile::copy does not create missing folders.
    QDir().mkpath(QFileInfo(target + QLatin1Char('/') + rel).path());
    QFile::copy(source.filePath(rel), target + QLatin1Char('/') + rel);
  }
  return target;
}

QMap<QString, QByteArray> ZipEntries(const QString &AZipFile) {
  QMap<QString, QByteArray> entries;
  int error = 0;
  zip_t *archive = zip_open(AZipFile.toUtf8().constData(), ZIP_RDONLY, &error);
  if (!archive)
    return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_file_t *file = zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0
                           ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
                           : nullptr;
    if (!file)
      continue;
    // The buffer starts uninitialised, so it is kept only if the read fills it completely; a short
    // or failed read drops the entry.
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (read == static_cast<zip_int64_t>(stat.size))
      entries.insert(QString::fromUtf8(stat.name), bytes);
  }
  zip_discard(archive);
  return entries;
}

// libzip takes UTF-8 names on every system.
bool ZipFolder(const QString &AFolder, const QString &AZipFile) {
  int error = 0;
  zip_t *archive = zip_open(AZipFile.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive)
    return false;
  for (const QString &rel : AllFilesUnder(AFolder)) {
    zip_source_t *source =
        zip_source_file(archive, QString(AFolder + QLatin1Char('/') + rel).toUtf8().constData(), 0, -1);
    // On success the archive owns the source; on failure it still belongs to this function and
    // must be freed before the archive is discarded.
    if (!source || zip_file_add(archive, rel.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source)
        zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  // libzip reads the source files only now, so they must still exist, and a file that cannot be
  // read shows up here.
  return zip_close(archive) == 0;
}

QStringList LogLines(const QString &ALogFolder, const QDate &ADay) {
  const QByteArray text = ReadAll(ALogFolder + QLatin1Char('/') + ADay.toString(QStringLiteral("yyyy-MM-dd")) +
                                  QStringLiteral(".log"));
  // Only CR LF ends a line: a lone line feed inside a message stays within its line. Blank lines
  // are dropped.
  return QString::fromUtf8(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TLogCapture::TLogCapture(const QDateTime &ANow)
    : FFolder(MakeTempDir(QStringLiteral("logs"))), FDay(ANow.date()) {
  TLogger::ResetForTesting();
  TLogger::SetLogFolderForTesting(FFolder);
  // The lambda holds its own copy of ANow, as the clock calls it long after the constructor's
  // argument is gone.
  TClock::SetNowForTesting([ANow] { return ANow; });
}

TLogCapture::~TLogCapture() {
  TClock::SetNowForTesting(nullptr);
  TLogger::ResetForTesting();
}

bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs) {
  QDeadlineTimer deadline(ATimeoutMs);
  // The condition is checked before the deadline, so one that already holds returns at once
  // without handling any event.
  while (!ACondition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void ClickWithoutEventLoop(QWidget *AWidget) {
  // QRectF gives the true centre, (50, 10) for a 100 by 20 widget, where the integer QRect would
  // give (49, 9).
  const QPointF at = QRectF(AWidget->rect()).center();
  const QPointF global = AWidget->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &press);
  // The buttons argument is the state after the event, hence none on release. The widget must
  // survive its press handler, as it is used again here.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &release);
}

QByteArray FollowAndFetch(const QString &AURL) {
  CURL *curl = curl_easy_init();
  QByteArray body;
  const QByteArray url = AURL.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning less than was offered would make curl abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *AData, size_t ASize, size_t ACount, void *AUser) {
        static_cast<QByteArray *>(AUser)->append(AData, static_cast<qsizetype>(ASize * ACount));
        return ASize * ACount;
      });
  // Blocks this thread for up to ten seconds, so a server inside the test must answer from another
  // one.
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // A partly received body is dropped. An HTTP error status is not a curl error here, so the body
  // of a 404 page is returned.
  return code == CURLE_OK ? body : QByteArray();
}

} // namespace TestSupport
