#include "Platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <windows.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winhttp.h>

#include <openssl/crypto.h>

#include <iterator>
#include <string>

// The Windows headers make ReplaceFile a macro for ReplaceFileW: left alone,
// it would define Platform::ReplaceFileW here while every caller, which
// sees only Platform.h, asks for Platform::ReplaceFile, and the link fails.
#undef ReplaceFile

namespace Platform {

namespace {
QString KnownFolder(REFKNOWNFOLDERID AId) {
  PWSTR path = nullptr;
  QString result;
  if (SUCCEEDED(SHGetKnownFolderPath(AId, 0, nullptr, &path)))
    result = QDir::cleanPath(QString::fromWCharArray(path));
  CoTaskMemFree(path);
  return result;
}
} // namespace

QString RoamingAppDataDir() { return KnownFolder(FOLDERID_RoamingAppData); }

QString DocumentsDir() { return KnownFolder(FOLDERID_Documents); }

QString TempDir() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return QDir::cleanPath(QString::fromWCharArray(buffer, static_cast<int>(n)));
}

bool ReplaceFile(const QString &ASource, const QString &ATarget, QString &AError) {
  const std::wstring source = QDir::toNativeSeparators(ASource).toStdWString();
  const std::wstring target = QDir::toNativeSeparators(ATarget).toStdWString();
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = GetLastError();
  wchar_t *text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  AError = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
  LocalFree(text);
  return false;
}

namespace {
// libcrypto is told never to read a configuration file before any other
// static initialiser of the executable runs (priority 101 comes first): a
// library's own set-up may run before main (an HTTP library with TLS
// initialises OpenSSL from a static object, and that would read the
// default configuration). PrepareProcess says it again for compilers
// without initialisation priorities.
struct TNoCryptoConfiguration {
  TNoCryptoConfiguration() { OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }
};
#if defined(__GNUC__)
const TNoCryptoConfiguration NoCryptoConfiguration __attribute__((init_priority(101)));
#endif
} // namespace

QStringList CommandLineArguments(int argc, char *argv[]) {
  QStringList arguments;
  int count = 0;
  if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i)
      arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
  }
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString ProgramDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return {};
    if (n < buffer.size())
      return QFileInfo(QDir::cleanPath(QString::fromWCharArray(buffer.data(), static_cast<int>(n)))).absolutePath();
    buffer.resize(buffer.size() * 2); // a long path: the name was cut
  }
}

void PrepareProcess() {
  // A library asked for by name is looked for beside the program and in the
  // system folder only: not in the working folder (a download folder, a
  // shared drive), not on PATH. Libraries named in the import tables lie
  // beside the program, where the loader looks first anyway.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
  // Qt's plugins come from beside the program only; its built-in plugin
  // folder is one above the folder of Qt's own library, outside the
  // program's.
  const QString programDir = ProgramDir();
  if (!programDir.isEmpty())
    QCoreApplication::setLibraryPaths({programDir});
  // Settled before any other use of libcrypto (the profile's cipher, the
  // notify server's HTTP library, whose set-up would load the default
  // configuration), so that no later initialisation reads one.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  // The MinGW runtime runs the destructors of thread_local objects after
  // the thread's storage is gone. Qt's regular expressions keep their JIT
  // stack in one, so every thread that had matched one (the upload run's,
  // say) crashed on its way out. Without the JIT they keep none.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_REGEXP_JIT"))
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

void PrepareFonts() {}

void ShellOpen(const QString &ATarget, bool AMaximized) {
  // Web addresses opened normally go through Qt, which hands them to the
  // shell the same way (the default verb, a normal window) unless the
  // program registered a handler for the scheme, as the tests do.
  const QUrl url(ATarget, QUrl::StrictMode);
  if (!AMaximized && url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
    QDesktopServices::openUrl(url);
    return;
  }
  const std::wstring target = ATarget.toStdWString();
  ShellExecuteW(nullptr, L"OPEN", target.c_str(), nullptr, nullptr, AMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void LiftWindow(quintptr AWindowId) {
  const HWND window = reinterpret_cast<HWND>(AWindowId);
  RECT rect{};
  if (!window || !GetWindowRect(window, &rect))
    return;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  SetWindowPos(window, HWND_TOPMOST, rect.left, rect.top, width, height, 0);
  SetWindowPos(window, HWND_NOTOPMOST, rect.left, rect.top, width, height, 0);
}

void DebugOutput(const QString &AText) {
  const std::wstring text = AText.toStdWString();
  OutputDebugStringW(text.c_str());
}

QByteArray ToAnsi(const QString &AText) {
  if (AText.isEmpty())
    return {};
  const auto *src = reinterpret_cast<const wchar_t *>(AText.utf16());
  const int n = WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(AText.size()), nullptr, 0, nullptr, nullptr);
  QByteArray out(n, Qt::Uninitialized);
  WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(AText.size()), out.data(), n, nullptr, nullptr);
  return out;
}

QString FromAnsi(const QByteArray &ABytes) {
  if (ABytes.isEmpty())
    return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, ABytes.constData(), static_cast<int>(ABytes.size()), nullptr, 0);
  QString out(n, Qt::Uninitialized);
  MultiByteToWideChar(CP_ACP, 0, ABytes.constData(), static_cast<int>(ABytes.size()), reinterpret_cast<wchar_t *>(out.data()), n);
  return out;
}

namespace {
// A text value of an open key, up to its first null; empty when the value
// is missing or no text.
QString RegistryText(HKEY AKey, const wchar_t *AName) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegQueryValueExW(AKey, AName, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &bytes);
    if (status == ERROR_MORE_DATA) {
      buffer.assign(bytes / sizeof(wchar_t) + 1, L'\0'); // longer than the buffer: again with room for it
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
      return {};
    // The stored text need not end in a null, nor stop at the first one.
    // A text with variables is taken as written: the program reads no
    // setting of the environment.
    const size_t length = wcsnlen(buffer.data(), bytes / sizeof(wchar_t));
    return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
  }
  return {};
}
} // namespace

std::vector<TInstalledProgram> InstalledPrograms(const QString &ANamePrefix) {
  std::vector<TInstalledProgram> programs;
  const wchar_t *const list = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      HKEY entries = nullptr;
      if (RegOpenKeyExW(root, list, 0, KEY_ENUMERATE_SUB_KEYS | view, &entries) != ERROR_SUCCESS)
        continue;
      for (DWORD index = 0;; ++index) {
        wchar_t name[256]; // the longest key name the registry allows, and its null
        DWORD length = static_cast<DWORD>(std::size(name));
        if (RegEnumKeyExW(entries, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break; // the end of the list, or a list that changes under us
        HKEY entry = nullptr;
        if (RegOpenKeyExW(entries, name, 0, KEY_QUERY_VALUE | view, &entry) != ERROR_SUCCESS)
          continue;
        // Hundreds of entries on a used machine: the folder only of those
        // asked for.
        TInstalledProgram program{RegistryText(entry, L"DisplayName"), {}};
        if (!program.DisplayName.isEmpty() && program.DisplayName.startsWith(ANamePrefix, Qt::CaseInsensitive)) {
          program.InstallLocation = RegistryText(entry, L"InstallLocation");
          programs.push_back(std::move(program));
        }
        RegCloseKey(entry);
      }
      RegCloseKey(entries);
    }
  }
  return programs;
}

QString LockFileDir() { return TempDir(); }

// Windows keeps no lock file: the named mutex lives in the session's own
// namespace, which is per user already.
QString LockFilePath(const QString &AName) { return LockFileDir() + QLatin1Char('/') + AName; }

struct SingleInstanceLock::Impl {
  std::wstring Name;
  QString Error;
  HANDLE Mutex = nullptr;
};

SingleInstanceLock::SingleInstanceLock(const QString &AName) : FImpl(std::make_unique<Impl>()) {
  FImpl->Name = AName.toStdWString();
}

SingleInstanceLock::~SingleInstanceLock() {
  if (FImpl->Mutex) {
    ReleaseMutex(FImpl->Mutex);
    CloseHandle(FImpl->Mutex);
  }
}

QString SingleInstanceLock::Error() const { return FImpl->Error; }

bool SingleInstanceLock::TryAcquire() {
  if (FImpl->Mutex)
    return true;
  FImpl->Error.clear();
  HANDLE h = CreateMutexW(nullptr, TRUE, FImpl->Name.c_str());
  if (!h) {
    // Not held by another copy of ours: start, and let the caller log it.
    FImpl->Error = QStringLiteral("CreateMutex failed with error ") + QString::number(GetLastError());
    return true;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    ReleaseMutex(h);
    CloseHandle(h);
    return false;
  }
  FImpl->Mutex = h;
  return true;
}

bool SingleInstanceLock::IsHeld() const { return FImpl->Mutex != nullptr; }

namespace {
// The name Windows goes by for a version: Windows 11 still calls itself 10.0
// and is told apart by its build.
QString WindowsName(int AMajor, int AMinor, int ABuild, bool AServer) {
  if (AServer)
    return QStringLiteral("Windows Server");
  if (AMajor >= 10)
    return ABuild >= 22000 ? QStringLiteral("Windows 11") : QStringLiteral("Windows 10");
  if (AMajor == 6 && AMinor == 3)
    return QStringLiteral("Windows 8.1");
  if (AMajor == 6 && AMinor == 2)
    return QStringLiteral("Windows 8");
  if (AMajor == 6 && AMinor == 1)
    return QStringLiteral("Windows 7");
  if (AMajor == 6 && AMinor == 0)
    return QStringLiteral("Windows Vista");
  return QStringLiteral("Windows");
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
  v.Platform = TOSVersion::TPlatform::Windows;
  // GetVersionEx answers as the program's manifest allows (Windows 8 for one
  // that names no later system); the kernel's own call tells the truth, and
  // the service pack with it.
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  using TRtlGetVersion = LONG(WINAPI *)(RTL_OSVERSIONINFOEXW *);
  const auto rtlGetVersion =
      reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (rtlGetVersion && rtlGetVersion(&info) == 0) {
    v.Major = static_cast<int>(info.dwMajorVersion);
    v.Minor = static_cast<int>(info.dwMinorVersion);
    v.Build = static_cast<int>(info.dwBuildNumber);
    v.ServicePackMajor = info.wServicePackMajor;
    v.ServicePackMinor = info.wServicePackMinor;
  } else {
    SplitVersionNumbers(QSysInfo::kernelVersion(), v.Major, v.Minor, v.Build);
  }
  v.Name = WindowsName(v.Major, v.Minor, v.Build, info.wProductType != VER_NT_WORKSTATION && info.wProductType != 0);
  return v;
}

namespace {
QString TakeGlobalText(LPWSTR AText) {
  if (!AText)
    return {};
  const QString text = QString::fromWCharArray(AText);
  GlobalFree(AText);
  return text;
}

// One session for the automatic look-ups: WinHTTP keeps what detection and
// configuration scripts found per session, so only the first call waits.
HINTERNET AutoProxySession() {
  static const HINTERNET session =
      WinHttpOpen(L"BrioForAxure", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}
} // namespace

QString SystemProxyFor(const QString &AURL) {
  const QUrl url(AURL);
  const QString scheme = url.scheme().toLower();
  if (IsLoopbackHost(url.host()))
    return {};
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
    return {};
  const bool autoDetect = settings.fAutoDetect != FALSE;
  const QString script = TakeGlobalText(settings.lpszAutoConfigUrl);
  const QString proxy = TakeGlobalText(settings.lpszProxy);
  const QString bypass = TakeGlobalText(settings.lpszProxyBypass);

  if (autoDetect || !script.isEmpty()) {
    if (HINTERNET session = AutoProxySession()) {
      const std::wstring address = AURL.toStdWString();
      const std::wstring scriptAddress = script.toStdWString();
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (!script.isEmpty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptAddress.c_str();
      } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      options.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      if (WinHttpGetProxyForUrl(session, address.c_str(), &options, &info)) {
        const QString found = TakeGlobalText(info.lpszProxy);
        const QString foundBypass = TakeGlobalText(info.lpszProxyBypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || found.isEmpty() ||
            ProxyBypassed(url.host(), foundBypass))
          return {};
        return ProxyFromList(found, scheme);
      }
      // Nothing detected or the script failed: the fixed setting, if any.
    }
  }
  if (proxy.isEmpty() || ProxyBypassed(url.host(), bypass))
    return {};
  return ProxyFromList(proxy, scheme);
}

} // namespace Platform

namespace Platform {

bool IsTerminal(int AStream) { return _isatty(AStream) != 0; }

void SetInputEcho(bool AOn) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
    return;
  SetConsoleMode(input, AOn ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT)));
}

} // namespace Platform
