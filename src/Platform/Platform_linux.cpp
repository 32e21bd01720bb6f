#include "Platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringConverter>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace Platform {

namespace {
QString EnvPath(const char *AName) {
  const QString value = qEnvironmentVariable(AName);
  // The XDG rules ignore relative values.
  return (!value.isEmpty() && QDir::isAbsolutePath(value)) ? QDir::cleanPath(value) : QString();
}

QString HomeDir() { return EnvPath("HOME"); }

// Off unless asked for, like a debugger's channel nobody listens to: every
// address of a capture passes through here. Turn it on with
// QT_LOGGING_RULES="brio.debugoutput.debug=true".
Q_LOGGING_CATEGORY(DebugOutputCategory, "brio.debugoutput", QtInfoMsg)
} // namespace

QString RoamingAppDataDir() {
  QString base = EnvPath("XDG_DATA_HOME");
  if (base.isEmpty()) {
    const QString home = HomeDir();
    if (home.isEmpty())
      return {};
    base = home + QStringLiteral("/.local/share");
  }
  return base + QStringLiteral("/Orcaline");
}

QString DocumentsDir() {
  // XDG_DOCUMENTS_DIR normally lives in user-dirs.dirs; Qt reads it for us.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) {
    const QString home = HomeDir();
    if (!home.isEmpty())
      dir = home + QStringLiteral("/Documents");
  }
  return QDir::cleanPath(dir);
}

QString TempDir() { return QDir::cleanPath(QDir::tempPath()); }

void ShellOpen(const QString &ATarget, bool AMaximized) {
  Q_UNUSED(AMaximized); // the desktop decides how the browser window opens
  QUrl url(ATarget, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().size() < 2) // "C:" or a plain path
    url = QUrl::fromLocalFile(ATarget);
  QDesktopServices::openUrl(url);
}

bool ReplaceFile(const QString &ASource, const QString &ATarget, QString &AError) {
  if (::rename(QFile::encodeName(ASource).constData(), QFile::encodeName(ATarget).constData()) == 0)
    return true;
  AError = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

void PrepareProcess() {}

QStringList CommandLineArguments(int argc, char *argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString ProgramDir() {
  const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return executable.isEmpty() ? QString() : QFileInfo(executable).absolutePath();
}

void PrepareFonts() {
  // Looked up, not linked: the toolkit brings fontconfig in when it uses it,
  // and without it there is nothing to prepare. fontconfig sets itself up
  // once per process, safely from any thread; the toolkit's own call later
  // finds it done.
  using TInit = int (*)();
  if (const auto init = reinterpret_cast<TInit>(dlsym(RTLD_DEFAULT, "FcInit")))
    init();
}

void DebugOutput(const QString &AText) {
  if (!DebugOutputCategory().isDebugEnabled())
    return;
  const QByteArray bytes = AText.toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

QByteArray ToAnsi(const QString &AText) {
  QStringEncoder encoder(QStringConverter::System);
  return encoder.encode(AText);
}

QString FromAnsi(const QByteArray &ABytes) {
  QStringDecoder decoder(QStringConverter::System);
  return decoder.decode(ABytes);
}

void LiftWindow(quintptr) {}

namespace {
QString RuntimeDir() {
  const QString runtime = EnvPath("XDG_RUNTIME_DIR");
  return (!runtime.isEmpty() && QFileInfo(runtime).isDir()) ? runtime : QString();
}
} // namespace

QString LockFileDir() {
  const QString runtime = RuntimeDir();
  return runtime.isEmpty() ? TempDir() : runtime;
}

QString LockFilePath(const QString &AName) {
  const QString runtime = RuntimeDir();
  if (!runtime.isEmpty())
    return runtime + QLatin1Char('/') + AName; // the user's own folder
  return TempDir() + QLatin1Char('/') + AName + QLatin1Char('-') + QString::number(::getuid());
}

struct SingleInstanceLock::Impl {
  QString Path;
  QString Error;
  int Fd = -1;
};

SingleInstanceLock::SingleInstanceLock(const QString &AName) : FImpl(std::make_unique<Impl>()) {
  FImpl->Path = LockFilePath(AName);
}

SingleInstanceLock::~SingleInstanceLock() {
  // Closing the descriptor releases the lock; the kernel does the same when
  // the process dies, so a crash never leaves a stale lock behind.
  if (FImpl->Fd >= 0)
    ::close(FImpl->Fd);
}

QString SingleInstanceLock::Error() const { return FImpl->Error; }

bool SingleInstanceLock::TryAcquire() {
  if (FImpl->Fd >= 0)
    return true;
  FImpl->Error.clear();
  const QByteArray path = QFile::encodeName(FImpl->Path);
  // No link is followed: in a shared folder it could point anywhere.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FImpl->Error = QStringLiteral("Cannot open the lock file \"") + FImpl->Path + QStringLiteral("\": ") +
                   QString::fromLocal8Bit(std::strerror(errno));
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return false; // another copy holds it
    FImpl->Error = QStringLiteral("Cannot lock \"") + FImpl->Path + QStringLiteral("\": ") +
                   QString::fromLocal8Bit(std::strerror(error));
    return true;
  }
  FImpl->Fd = fd;
  return true;
}

bool SingleInstanceLock::IsHeld() const { return FImpl->Fd >= 0; }

namespace {
// A value of os-release (the systemd file every current distribution has).
QString OsReleaseValue(const QByteArray &AKey) {
  for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    while (!file.atEnd()) {
      const QByteArray line = file.readLine().trimmed();
      if (!line.startsWith(QByteArray(AKey + '=')))
        continue;
      QByteArray value = line.mid(AKey.size() + 1);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
      return QString::fromUtf8(value);
    }
    return {};
  }
  return {};
}
} // namespace

TOSVersion OSVersion() {
  TOSVersion v;
  v.Description = QSysInfo::prettyProductName();
  const QString arch = QSysInfo::currentCpuArchitecture();
  if (arch == QStringLiteral("x86_64"))
    v.Architecture = TOSVersion::TArchitecture::IntelX64;
  else if (arch == QStringLiteral("i386"))
    v.Architecture = TOSVersion::TArchitecture::IntelX86;
  v.Platform = TOSVersion::TPlatform::Other;
  // The kernel is what carries version numbers here.
  SplitVersionNumbers(QSysInfo::kernelVersion(), v.Major, v.Minor, v.Build);
  v.Name = OsReleaseValue("NAME");
  if (v.Name.isEmpty())
    v.Name = QStringLiteral("Linux");
  return v;
}

QString SystemProxyFor(const QString &AURL) {
  const QUrl url(AURL);
  const QString scheme = url.scheme().toLower();
  if (IsLoopbackHost(url.host()))
    return {};
  // The conventions of the command-line tools: the https setting for https,
  // only the lower-case http one for http (the upper-case name can come from
  // a request header in a CGI setting), then the one for every scheme.
  QStringList names;
  if (scheme == QStringLiteral("https"))
    names << QStringLiteral("https_proxy") << QStringLiteral("HTTPS_PROXY");
  else if (scheme == QStringLiteral("http"))
    names << QStringLiteral("http_proxy");
  names << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
  QString proxy;
  for (const QString &name : names) {
    proxy = qEnvironmentVariable(name.toLatin1().constData()).trimmed();
    if (!proxy.isEmpty())
      break;
  }
  if (proxy.isEmpty())
    return {};
  QString exceptions = qEnvironmentVariable("no_proxy");
  if (exceptions.trimmed().isEmpty())
    exceptions = qEnvironmentVariable("NO_PROXY");
  if (ProxyBypassed(url.host(), exceptions))
    return {};
  return proxy.contains(QStringLiteral("://")) ? proxy : QStringLiteral("http://") + proxy;
}

std::vector<TInstalledProgram> InstalledPrograms(const QString &) { return {}; }

} // namespace Platform

namespace Platform {

bool IsTerminal(int AStream) { return ::isatty(AStream) == 1; }

void SetInputEcho(bool AOn) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0)
    return;
  if (AOn)
    mode.c_lflag |= ECHO;
  else
    mode.c_lflag &= ~tcflag_t(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

} // namespace Platform
