// The only interface to operating-system specifics. Each function has one
// implementation per system (Platform_linux.cpp, Platform_win.cpp).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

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

// Writes one line to the debugger's output channel (Linux: standard error).
void DebugOutput(const QString &AText);

// Conversion to and from the system's ANSI code page (Linux: the locale's
// encoding, UTF-8 in practice). Characters the code page lacks become its
// substitute character.
QByteArray ToAnsi(const QString &AText);
QString FromAnsi(const QByteArray &ABytes);

// A lock held for the life of the process (or until the object is
// destroyed) that tells a second copy of the program to go away. The system
// releases it when the process ends, however it ends.
class SingleInstanceLock {
public:
  explicit SingleInstanceLock(const QString &AName);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock &) = delete;
  SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

  // True when this process now holds the lock; false when another holds it.
  bool TryAcquire();
  bool IsHeld() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Lifts a top-level window above the others without leaving it on top: on
// Windows it is made topmost and at once not topmost again, keeping its
// place and size. Elsewhere the toolkit's own raise suffices and this does
// nothing. AWindowId is the window's native id (QWidget::winId()).
void LiftWindow(quintptr AWindowId);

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

} // namespace Platform
