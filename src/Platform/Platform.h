// The only interface to operating-system specifics. Each function has one
// implementation per system (Platform_linux.cpp, Platform_win.cpp).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace Platform {

// The per-user roaming application-data folder. Windows: %APPDATA%.
// Linux: $XDG_DATA_HOME/Orcaline (normally ~/.local/share/Orcaline).
// Empty when it cannot be determined. No trailing separator.
QString RoamingAppDataDir();

// The user's documents folder; empty when unknown.
QString DocumentsDir();

// The temporary folder, without trailing separator.
QString TempDir();

// Renames ASource to ATarget in one step, replacing a file of that name, so
// that ATarget is always either the old file or the whole new one. Both must
// be on the same volume. On failure returns false and the system's reason.
bool ReplaceFile(const QString &ASource, const QString &ATarget, QString &AError);

// Asks the shell to open a document or web address, normally or maximised.
// The outcome is not reported.
void ShellOpen(const QString &ATarget, bool AMaximized);

// Settles what must hold for the whole process before any other thread or
// Qt object exists; the first call of the program (and of every test run).
// On Windows this is also where the process stops trusting the folders it
// did not choose: libraries are then found only in the program's folder
// and the system's (never in the working folder or on PATH), Qt looks for
// its plugins only beside the program, and libcrypto is told never to read
// a configuration file (its built-in folder is a path of the build machine,
// which on a user's machine names a folder anyone may create).
void PrepareProcess();

// The folder of the running executable, where the program's own libraries
// lie; empty if the system cannot tell.
QString ProgramDir();

// The command line's arguments after the program's name. On Windows they
// are read as the system keeps them (UTF-16): main's argv holds them in the
// ANSI code page, which loses what it lacks (a Chinese folder under code
// page 1252).
QStringList CommandLineArguments(int argc, char *argv[]);

// Reads the system's font configuration ahead of the toolkit's first text,
// on the calling thread; any thread will do, Qt's objects are not touched.
// On Linux this is fontconfig's set-up (its configuration files and font
// caches), by far the costliest step of any Qt program's first text; run on
// a thread of its own, it goes beside the rest of the start. Elsewhere the
// toolkit has no such step and this does nothing.
void PrepareFonts();

// The languages the user reads, best first (QLocale's names, "zh-Hans-CN"
// and the like). Tests set them: the machine's own must not decide a test.
QStringList UiLanguages();
void SetUiLanguagesForTesting(const QStringList &ALanguages); // empty: the system's again

// Writes one line to the debugger's output channel (Linux: standard error,
// only while the logging category "brio.debugoutput" has debug output on).
void DebugOutput(const QString &AText);

// Conversion to and from the system's ANSI code page (Linux: the locale's
// encoding, UTF-8 in practice). Characters the code page lacks become its
// substitute character.
QByteArray ToAnsi(const QString &AText);
QString FromAnsi(const QByteArray &ABytes);

// One program in the system's list of installed programs, as its installer
// registered it: the name the list shows and the folder it was installed
// into (either may be empty; the folder is given as written there).
struct TInstalledProgram {
  QString DisplayName;
  QString InstallLocation;
};
// Windows: the uninstall entries of the machine and of the user whose name
// begins with ANamePrefix (letter case ignored), each seen through both the
// 64-bit and the 32-bit registry view, so one program may be named more
// than once. Elsewhere there is no such list: none.
std::vector<TInstalledProgram> InstalledPrograms(const QString &ANamePrefix);

// A lock held for the life of the process (or until the object is
// destroyed) that tells a second copy of the program to go away. The system
// releases it when the process ends, however it ends.
class SingleInstanceLock {
public:
  explicit SingleInstanceLock(const QString &AName);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock &) = delete;
  SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

  // False only when another copy holds the lock. True when this process now
  // holds it, and also when the lock could not be used for any other reason
  // (a file that cannot be opened, say): one copy too many is better than
  // a program that never starts. Error() then tells why.
  bool TryAcquire();
  bool IsHeld() const;
  // Why the last TryAcquire could not use the lock; empty when it could.
  QString Error() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Lifts a top-level window above the others without leaving it on top: on
// Windows it is made topmost and at once not topmost again, keeping its
// place and size. Elsewhere the toolkit's own raise suffices and this does
// nothing. AWindowId is the window's native id (QWidget::winId()).
void LiftWindow(quintptr AWindowId);

// The proxy the system's settings name for reaching AURL, as an address
// libcurl takes ("http://proxy:8080", "socks5h://proxy:1080"; it may carry
// credentials, so it is never logged); empty for a direct connection.
// Windows: the user's Internet settings, automatic detection and
// configuration scripts included. Elsewhere: https_proxy or HTTPS_PROXY for
// https addresses, http_proxy for http ones, then all_proxy or ALL_PROXY,
// with the exceptions of no_proxy or NO_PROXY. The loopback host (localhost,
// 127.0.0.0/8, ::1) is always reached directly: a proxy elsewhere would
// reach its own. Safe on any thread.
QString SystemProxyFor(const QString &AURL);

// Whether AHost names this machine's loopback interface.
bool IsLoopbackHost(const QString &AHost);

// Whether AHost (a name or an address, without port) is on a proxy exception
// list, as no_proxy and the Windows settings write them: entries separated
// by commas, semicolons or blanks; "*" for every host; "<local>" for names
// without a dot; "example.com" or ".example.com" for that domain and every
// name under it; patterns with "*" ("*.corp", "10.*"); IPv4 ranges such as
// "10.0.0.0/8". A scheme or port on an entry is ignored. Case-insensitive.
bool ProxyBypassed(const QString &AHost, const QString &AList);

// The proxy for a scheme ("http", "https") from a list as the Windows
// settings write it: "proxy:8080" for every scheme, or per scheme
// "http=proxy:80;https=proxy:443;socks=proxy:1080" (the first entry that
// fits wins, a SOCKS entry only when no other does). The result is an
// address as SystemProxyFor returns it; empty when nothing fits.
QString ProxyFromList(const QString &AList, const QString &AScheme);

// What the running system says about itself, for error reports.
struct TOSVersion {
  enum class TArchitecture { IntelX86, IntelX64, Other };
  enum class TPlatform { Windows, MacOS, Other };
  QString Description; // the system's own one-line name and version
  TArchitecture Architecture = TArchitecture::Other;
  TPlatform Platform = TPlatform::Other;
  int Major = 0;
  int Minor = 0;
  int Build = 0;
  QString Name;
  int ServicePackMajor = 0;
  int ServicePackMinor = 0;
};
TOSVersion OSVersion();

// The first three numbers of a version text such as "6.1.0-18-amd64" or
// "10.0.19045" as major, minor and build; 0 for each one missing.
void SplitVersionNumbers(const QString &AVersion, int &AMajor, int &AMinor, int &ABuild);

// Folder that holds the Linux lock files: $XDG_RUNTIME_DIR or the temporary
// folder. Exposed so tests can check the lock's file.
QString LockFileDir();
// The lock file of a lock name. In the shared temporary folder the name
// carries the user's id, so users never share (or block) one lock.
QString LockFilePath(const QString &AName);

// Calls AOnRequest on the interface thread when the system asks the program
// to end: SIGTERM or SIGINT on Linux (logout, shutdown, kill, Ctrl+C), the
// end of the session or a console close on Windows. The handler should
// close the program the ordinary way. A second signal while it runs ends
// the process at once. Call on the interface thread once the application
// object exists; a later call replaces the handler.
void InstallTerminationHandler(std::function<void()> AOnRequest);

// A thread of its own for a piece of the start, asked to stop and joined
// when the object goes (an empty one holds no thread). On Linux it begins on
// another processor than the creating thread's, where the process may use
// more than one; once running it may go anywhere again. Left to itself the
// scheduler often puts a process's first new thread beside its creator, and
// the two then take turns on one processor for a millisecond or more before
// one of them is moved, while the others stand idle. Elsewhere an ordinary
// thread.
class SideThread {
public:
  SideThread();
  explicit SideThread(std::function<void(std::stop_token)> AProc);
  ~SideThread();
  SideThread(SideThread &&) noexcept;
  SideThread &operator=(SideThread &&) = delete;
  SideThread(const SideThread &) = delete;
  SideThread &operator=(const SideThread &) = delete;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Console programs: whether standard input (0), output (1) or error (2) is a
// terminal, and turning the echo of typed input on or off (a password).
bool IsTerminal(int AStream);
void SetInputEcho(bool AOn);

} // namespace Platform
