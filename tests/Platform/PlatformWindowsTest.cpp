// The platform layer where it is Windows' own: the known folders of a user
// whose name is not ASCII, the ANSI code page, the named mutex's namespace,
// the end of the session and console events, and paths in the log file.
// scripts/windows-test.sh runs these under Wine as a user with a Chinese
// name and the Chinese code page (936).
#include "Platform.h"
#include "Tessel.CurlLibrary.h"
#include "Tessel.Logger.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#ifdef _WIN32
#include <windows.h>
// Ours, not the Win32 function the header names so.
#undef ReplaceFile

namespace {
QString NativeEnvironmentFolder(const char *AName) {
  return QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable(AName)));
}

bool IsAscii(const QString &AText) {
  for (const QChar c : AText)
    if (c.unicode() > 0x7F)
      return false;
  return true;
}
} // namespace

TEST(WindowsPlatform, FoldersAreTheUsersKnownFoldersWhateverItsName) {
  const QString roaming = Platform::RoamingAppDataDir();
  ASSERT_FALSE(roaming.isEmpty());
  // The shell's known folder, as the system sets %APPDATA% from it.
  EXPECT_EQ(roaming.toLower(), NativeEnvironmentFolder("APPDATA").toLower());
  EXPECT_TRUE(QFileInfo(roaming).isDir()) << roaming.toStdString();
  EXPECT_FALSE(roaming.endsWith(QLatin1Char('/')));
  const QString user = qEnvironmentVariable("USERNAME");
  EXPECT_TRUE(roaming.contains(user)) << roaming.toStdString();
  const QString documents = Platform::DocumentsDir();
  EXPECT_FALSE(documents.isEmpty());
  EXPECT_TRUE(QFileInfo(documents).isDir()) << documents.toStdString();
  EXPECT_EQ(Platform::TempDir().toLower(), NativeEnvironmentFolder("TMP").toLower());

  // Files under a folder with the user's name are written and read back.
  const QString folder = roaming + QStringLiteral("/BrioForAxure-platform-test/") + user;
  ASSERT_TRUE(QDir().mkpath(folder));
  TestSupport::WriteAll(folder + QStringLiteral("/data.txt"), "content");
  EXPECT_EQ(TestSupport::ReadAll(folder + QStringLiteral("/data.txt")), QByteArray("content"));
  QString error;
  EXPECT_TRUE(Platform::ReplaceFile(folder + QStringLiteral("/data.txt"), folder + QStringLiteral("/moved.txt"), error))
      << error.toStdString();
  EXPECT_EQ(TestSupport::ReadAll(folder + QStringLiteral("/moved.txt")), QByteArray("content"));
  QDir(roaming + QStringLiteral("/BrioForAxure-platform-test")).removeRecursively();
  if (IsAscii(user))
    GTEST_SKIP() << "the user name is ASCII here; scripts/windows-test.sh runs with a Chinese one";
}

TEST(WindowsPlatform, AnsiIsTheSystemCodePage) {
  const UINT codePage = GetACP();
  struct TCase {
    UINT CodePage;
    const char16_t *Text;
    QByteArray Bytes;
  };
  const TCase cases[] = {
      {936, u"中文 é", QByteArray("\xD6\xD0\xCE\xC4 \xA8\xA6")},
      {1252, u"caf\u00e9 \u20ac", QByteArray("caf\xE9 \x80")},
      {65001, u"中文 é", QByteArray("\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9")},
  };
  bool known = false;
  for (const TCase &c : cases) {
    if (c.CodePage != codePage)
      continue;
    known = true;
    const QString text = QString::fromUtf16(c.Text);
    EXPECT_EQ(Platform::ToAnsi(text), c.Bytes) << codePage;
    EXPECT_EQ(Platform::FromAnsi(c.Bytes), text) << codePage;
  }
  // A character the code page lacks becomes its substitute, never a failure.
  if (codePage == 1252) {
    EXPECT_EQ(Platform::ToAnsi(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
  }
  EXPECT_EQ(Platform::ToAnsi(QStringLiteral("plain")), QByteArray("plain"));
  if (!known)
    GTEST_SKIP() << "no expected bytes for code page " << codePage;
}

TEST(WindowsPlatform, SingleInstanceMutexLivesInTheSessionNamespace) {
  const QString name = QStringLiteral("brio-test-session-mutex-") + QString::number(GetCurrentProcessId());
  const std::wstring local = QString(QStringLiteral("Local\\") + name).toStdWString();
  const std::wstring global = QString(QStringLiteral("Global\\") + name).toStdWString();
  {
    Platform::SingleInstanceLock lock(name);
    ASSERT_TRUE(lock.TryAcquire());
    ASSERT_TRUE(lock.IsHeld());
    EXPECT_TRUE(lock.Error().isEmpty());
    // Another session's copy (another user on the same machine) has a
    // namespace of its own: the name is the session's, not the machine's.
    HANDLE same = OpenMutexW(SYNCHRONIZE, FALSE, local.c_str());
    EXPECT_NE(same, nullptr);
    if (same)
      CloseHandle(same);
    HANDLE machine = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    EXPECT_EQ(machine, nullptr);
    if (machine)
      CloseHandle(machine);
    // Held by a thread of ours, it still keeps a second holder out.
    Platform::SingleInstanceLock second(name);
    EXPECT_FALSE(second.TryAcquire());
  }
  HANDLE gone = OpenMutexW(SYNCHRONIZE, FALSE, local.c_str());
  EXPECT_EQ(gone, nullptr) << "the mutex must go with its holder";
  if (gone)
    CloseHandle(gone);
  Platform::SingleInstanceLock again(name);
  EXPECT_TRUE(again.TryAcquire());
}

TEST(WindowsPlatform, EndOfSessionCallsTheHandlerOnTheInterfaceThreadOnce) {
  int calls = 0;
  bool onInterfaceThread = false;
  Platform::InstallTerminationHandler([&] {
    ++calls;
    onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  // A window of the interface thread, as the program's own windows are.
  HWND window = CreateWindowExW(0, L"STATIC", L"brio-test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // A cancelled end of the session (wParam FALSE) asks nothing.
  PostMessageW(window, WM_ENDSESSION, FALSE, 0);
  TestSupport::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(calls, 0);
  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return calls > 0; }));
  EXPECT_TRUE(onInterfaceThread);
  // Every top-level window receives it: the handler runs once all the same.
  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  TestSupport::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(calls, 1);
  DestroyWindow(window);
  Platform::InstallTerminationHandler([] {});
}

TEST(WindowsPlatform, ConsoleBreakCallsTheHandlerOnTheInterfaceThread) {
  std::atomic<int> calls{0};
  std::atomic<bool> onInterfaceThread{false};
  Platform::InstallTerminationHandler([&] {
    ++calls;
    onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  if (!GetConsoleWindow() && !AllocConsole()) {
    Platform::InstallTerminationHandler([] {});
    GTEST_SKIP() << "no console to send the event through (error " << GetLastError() << ")";
  }
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    const DWORD error = GetLastError();
    Platform::InstallTerminationHandler([] {});
    GTEST_SKIP() << "GenerateConsoleCtrlEvent failed with error " << error;
  }
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return calls > 0; }));
  EXPECT_TRUE(onInterfaceThread);
  Platform::InstallTerminationHandler([] {});
}

TEST(WindowsPlatform, LogFileUnderTheRoamingFolderKeepsPathsWhateverTheCodePage) {
  TLogger::ResetForTesting();
  const QString folder = TLogger::LogFolder();
  EXPECT_EQ(folder, Platform::RoamingAppDataDir() + QStringLiteral("/Logs"));
  const QString path =
      QDir::toNativeSeparators(Platform::RoamingAppDataDir() + QStringLiteral("/BrioForAxure/options.oco"));
  TLogger::GetInstance()->Error(QStringLiteral("Cannot open file \"") + path + QStringLiteral("\"."));
  const QString file =
      folder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ReadAll(file).contains("Cannot open file"); }))
      << file.toStdString();
  const QByteArray bytes = TestSupport::ReadAll(file);
  // UTF-8: a user folder the code page cannot write (a Chinese name under
  // code page 1252) is kept as it is, not as "??".
  EXPECT_TRUE(bytes.contains(path.toUtf8())) << bytes.toStdString();
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  TLogger::ResetForTesting();
}

// A library of a name the program asks for, left in the working folder or
// in a folder on PATH, is never loaded: the process looks for libraries
// beside the program and in the system folder only, and libcurl is taken
// by its full path. The planted copies leave a mark when loaded; the same
// copy loaded by its full path shows that the mark works.
TEST(WindowsPlatform, LibrariesPlantedInTheWorkingFolderOrOnPathAreNeverLoaded) {
  const QString probe = Platform::ProgramDir() + QStringLiteral("/probe/BrioLoadProbe.dll");
  ASSERT_TRUE(QFile::exists(probe)) << probe.toStdString();
  const QString work = TestSupport::MakeTempDir(QStringLiteral("planted-work"));
  const QString onPath = TestSupport::MakeTempDir(QStringLiteral("planted-path"));
  const QStringList names{QStringLiteral("libcurl-4.dll"), QStringLiteral("libcurl-x64.dll"),
                          QStringLiteral("libcurl.dll"), QStringLiteral("BrioNotifyServer.dll"),
                          QStringLiteral("brio-planted.dll")};
  for (const QString &dir : {work, onPath})
    for (const QString &name : names)
      ASSERT_TRUE(QFile::copy(probe, dir + QLatin1Char('/') + name));
  const QString previousDir = QDir::currentPath();
  // The loader reads the wide environment: a folder under a Chinese user
  // name survives there whatever the code page.
  const QString previousPath = qEnvironmentVariable("PATH");
  const auto setPath = [](const QString &AValue) {
    SetEnvironmentVariableW(L"PATH", reinterpret_cast<const wchar_t *>(AValue.utf16()));
  };
  ASSERT_TRUE(QDir::setCurrent(work));
  setPath(QDir::toNativeSeparators(onPath) + QLatin1Char(';') + previousPath);

  EXPECT_TRUE(CurlLibrary::Load()) << CurlLibrary::LoadError().toStdString();
  // Names that lie only in the planted folders (the program's own libcurl
  // and notify server lie beside it, where a name alone finds them).
  for (const QString &name :
       {QStringLiteral("libcurl-4.dll"), QStringLiteral("libcurl-x64.dll"), QStringLiteral("brio-planted.dll")}) {
    const HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t *>(name.utf16()));
    EXPECT_EQ(module, nullptr) << name.toStdString();
    if (module)
      FreeLibrary(module);
  }
  QLibrary byName(QStringLiteral("brio-planted"));
  EXPECT_FALSE(byName.load());

  QDir::setCurrent(previousDir);
  setPath(previousPath);
  for (const QString &dir : {work, onPath})
    for (const QString &name : names)
      EXPECT_FALSE(QFile::exists(dir + QLatin1Char('/') + name + QStringLiteral(".loaded")))
          << QString(dir + QLatin1Char('/') + name).toStdString() << " was loaded";

  const QString planted = QDir::toNativeSeparators(work + QStringLiteral("/brio-planted.dll"));
  const HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t *>(planted.utf16()));
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);
  EXPECT_TRUE(QFile::exists(work + QStringLiteral("/brio-planted.dll.loaded")));
}

#else

TEST(WindowsPlatform, WindowsOnly) {
  GTEST_SKIP() << "known folders, code pages, named mutexes and session messages are Windows'; scripts/windows-test.sh "
                  "runs these under Wine";
}

#endif
