// Axure's own templates on Windows: found at the fixed installation path and
// through the uninstall entries of the registry, prepared in the system's
// ANSI code page, line ends and all, and restored again.
#include "Platform.h"
#include "TestSupport.h"
#include "UAxure.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One uninstall entry, as an installer writes it; removed again with the
// object.
class TUninstallEntry {
public:
  // RegCreateKeyExW also opens a key that is there already, and the destructor would then delete
  // it, so AKey must be a name no real installer uses. If the key can't be made, the object stays
  // empty and Made() says so.
  TUninstallEntry(HKEY ARoot, REGSAM AView, const QString &AKey, const QString &ADisplayName, const QString &ALocation)
      : FRoot(ARoot), FView(AView),
        FPath(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + AKey.toStdWString()) {
    HKEY key = nullptr;
    FMade = RegCreateKeyExW(FRoot, FPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | FView, nullptr, &key, nullptr) ==
            ERROR_SUCCESS;
    if (!FMade)
      return;
    Set(key, L"DisplayName", ADisplayName);
    Set(key, L"InstallLocation", ALocation);
    RegCloseKey(key);
  }
  // The key is deleted through the view it was made in; with the other one, Windows would look in
  // a different part of the registry and leave the entry behind.
  ~TUninstallEntry() {
    if (FMade)
      RegDeleteKeyExW(FRoot, FPath.c_str(), FView, 0);
  }
  // A copy would delete the same key a second time.
  TUninstallEntry(const TUninstallEntry &) = delete;
  TUninstallEntry &operator=(const TUninstallEntry &) = delete;
  bool Made() const { return FMade; }

private:
  // The size is in bytes and includes the closing null: "Axure RP 9" has 10 characters, so 11
  // times 2, or 22 bytes, are written.
  static void Set(HKEY AKey, const wchar_t *AName, const QString &AValue) {
    const std::wstring value = AValue.toStdWString();
    RegSetValueExW(AKey, AName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  HKEY FRoot;
  REGSAM FView;
  std::wstring FPath;
  bool FMade = false;
};

QString Template(const QString &AInstallFolder) {
  return AInstallFolder + QStringLiteral("/DefaultSettings/Prototype_Files/start.html");
}

// Axure-like installs in the throw-away prefix: RP 9 at the fixed path;
// RP 10 (64-bit), RP 8 (32-bit, moved elsewhere) and RP 11 (the user's own,
// its template read-only) only where their uninstall entries say; an entry
// of RP 9 in the 32-bit view that names the fixed path again, in other
// letter case; and a program whose name merely mentions Axure RP.
class WindowsTemplates : public testing::Test {
protected:
  // The checks that may skip come before anything is made. GoogleTest calls TearDown after a skip
  // as well, so Owned has to tell it whether the folders may be deleted.
  void SetUp() override {
    if (!TestSupport::RunningUnderWine())
      GTEST_SKIP() << "makes Axure's installs and uninstall entries: only in a throw-away Wine prefix";
    for (const QString &folder : Folders)
      if (QFileInfo::exists(folder))
        GTEST_SKIP() << folder.toStdString() << " exists already; the test makes its own";
    // Set before the first folder is made, so a failure further down still gets everything
    // removed.
    Owned = true;

    // A template as Axure installs it: CR LF line ends, a title in the code
    // page of the system (Chinese when the code page is 936).
    Title = GetACP() == 936 ? QStringLiteral("原型预览") : QStringLiteral("Aper\u00e7u");
    // A character missing from the code page would be lost on the way to ANSI and back, and the
    // comparisons below would then prove nothing about the title.
    ASSERT_EQ(Platform::FromAnsi(Platform::ToAnsi(Title)), Title) << "the code page must hold the title";
    Text = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>" + Platform::ToAnsi(Title) +
           "</title>\r\n</head>\r\n<body>\r\n</body>\r\n</html>\r\n";
    Prepared = Text;
    // The two bytes before "</head>" are the CR LF that ends the title's line. The script
    // therefore goes in straight after "</title>", and that line end then stands between it and
    // "</head>".
    Prepared.insert(Text.indexOf("</head>") - 2, NotifyScript);
    for (const QString &path : {Rp8, Rp9, Rp10, Rp11, Unrelated}) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
      TestSupport::WriteAll(path, Text);
    }

    struct TEntry {
      HKEY Root;
      REGSAM View;
      const char *Key;
      const char *DisplayName;
      QString Location;
    };
    // The locations differ in form on purpose: with a closing backslash, without one, in capitals,
    // and in quotation marks. Each must lead to the same kind of path as the constants below, and
    // the RP 9 entry must not yield a second install.
    const TEntry entries[] = {
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "BrioTest.RP10", "Axure RP 10",
         QStringLiteral("C:\\Program Files\\Axure\\Axure RP 10\\")},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "BrioTest.RP8", "Axure RP 8",
         QStringLiteral("C:\\Brio Test\\Axure RP 8")},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "BrioTest.RP9", "Axure RP 9",
         QStringLiteral("C:\\PROGRAM FILES (X86)\\AXURE\\AXURE RP 9")},
        {HKEY_CURRENT_USER, KEY_WOW64_64KEY, "BrioTest.RP11", "Axure RP 11",
         QStringLiteral("\"C:\\Brio Test\\Axure RP 11\"")},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "BrioTest.Viewer", "Viewer for Axure RP 10",
         QStringLiteral("C:\\Brio Test\\Viewer")},
    };
    for (const TEntry &e : entries) {
      // The entry is stored before it is checked, so when a later one fails, those already made
      // are still removed by TearDown.
      Entries.push_back(std::make_unique<TUninstallEntry>(e.Root, e.View, QString::fromLatin1(e.Key),
                                                          QString::fromLatin1(e.DisplayName), e.Location));
      ASSERT_TRUE(Entries.back()->Made()) << e.Key;
    }

    // Frozen only now, as the template had to be written first.
    if (!TestSupport::FreezeFile(Rp11))
      GTEST_SKIP() << "no way to make a file read-only here";
    // Listeners made within one test share this path; the first test expects two of them to log
    // the read-only file just once between them.
    Templates.ReportedFile = TestSupport::MakeTempDir(QStringLiteral("data")) + QStringLiteral("/reported.txt");
  }

  void TearDown() override {
    // Harmless after an early skip, when the list is still empty.
    Entries.clear();
    if (!Owned)
      return;
    // The file has to be writable again first, since Windows refuses to delete a read-only one and
    // its folder would stay.
    TestSupport::ThawFile(Rp11);
    for (const QString &folder : Folders)
      QDir(folder).removeRecursively();
  }

  // What the writable templates and the read-only one hold.
  void ExpectTemplates(const QByteArray &AWritable, const QByteArray &AReadOnly) {
    // Unrelated is compared with the untouched text whatever the arguments are, so every call also
    // checks that the viewer's file was left alone.
    for (const QString &path : {Rp8, Rp9, Rp10})
      EXPECT_EQ(TestSupport::ReadAll(path), AWritable) << path.toStdString();
    EXPECT_EQ(TestSupport::ReadAll(Rp11), AReadOnly);
    EXPECT_EQ(TestSupport::ReadAll(Unrelated), Text) << "not an install of Axure RP";
  }

  // SetUp skips if one of these exists, because TearDown deletes them with all they hold.
  const QStringList Folders{QStringLiteral("C:/Program Files (x86)/Axure"), QStringLiteral("C:/Program Files/Axure"),
                            QStringLiteral("C:/Brio Test")};
  const QString Rp8 = Template(QStringLiteral("C:/Brio Test/Axure RP 8"));
  const QString Rp9 = Template(QStringLiteral("C:/Program Files (x86)/Axure/Axure RP 9"));
  const QString Rp10 = Template(QStringLiteral("C:/Program Files/Axure/Axure RP 10"));
  const QString Rp11 = Template(QStringLiteral("C:/Brio Test/Axure RP 11"));
  const QString Unrelated = Template(QStringLiteral("C:/Brio Test/Viewer"));
  QString Title;
  QByteArray Text;
  QByteArray Prepared;
  std::vector<std::unique_ptr<TUninstallEntry>> Entries;
  bool Owned = false; // the folders are the test's own
  // The default settings, so the search runs over the real installation path and registry; SetUp
  // changes only ReportedFile.
  TAxureTemplates Templates = TAxureTemplates::Default();
};

} // namespace

TEST_F(WindowsTemplates, PreparedWhereverInstalledAndAReadOnlyOneIsLoggedOnce) {
  EXPECT_EQ(Templates.BaseFolders, QStringList{QStringLiteral("C:/Program Files (x86)/Axure")});
  // The fixed path comes first, then what the registry adds. RP 9 appears once although its entry
  // names it again in capitals, and the viewer does not appear.
  EXPECT_EQ(Templates.Find(), (QStringList{Rp9, Rp10, Rp8, Rp11}));

  TestSupport::TLogCapture log(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  // The second run meets templates that are prepared already: their bytes must stay the same, with
  // no second script, and the failure for RP 11 must not be logged again.
  for (int run = 0; run < 2; ++run) {
    TAxurePreviewListener listener(nullptr, 0, Templates);
    listener.SetURL(QStringLiteral("http://127.0.0.1:1/data/document.js"));
    listener.Start();
    EXPECT_GT(listener.NotifyServerPort(), 0) << "run " << run << ": the notify server starts all the same";
    listener.Stop();
    // Checked after Stop: stopping the listener leaves the templates prepared.
    ExpectTemplates(Prepared, Text);
    for (const QString &path : {Rp8, Rp9, Rp10}) {
      const QByteArray out = TestSupport::ReadAll(path);
      EXPECT_EQ(out.count(QByteArray(NotifyScriptMarker)), 1);
      // A line feed without its carriage return would raise only the second count.
      EXPECT_EQ(out.count("\r\n"), out.count('\n')) << "every line ends in CR LF";
      EXPECT_TRUE(Platform::FromAnsi(out).contains(Title));
    }
  }
  const QStringList failures = log.Lines().filter(QStringLiteral("Error: InjectNotifyScript Cannot write file \"") +
                                                  QDir::toNativeSeparators(Rp11));
  EXPECT_EQ(failures.size(), 1) << log.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowsTemplates, TheSwitchesPrepareAndRestoreEveryInstall) {
  QStringList lines;
  // Empties the lines first, so they belong to the latest command alone. The result is 1 when a
  // template failed and 0 otherwise.
  const auto run = [&](TTemplateCommand ACommand) {
    lines.clear();
    return RunTemplateCommand(ACommand, Templates, [&](const QString &ALine) { lines << ALine; });
  };
  const auto line = [](const char *AWord, const QString &APath) -> QString {
    return QLatin1String(AWord) + QStringLiteral(": ") + QDir::toNativeSeparators(APath);
  };

  EXPECT_EQ(run(TTemplateCommand::Prepare), 1) << "one template could not be prepared";
  ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.mid(0, 3), (QStringList{line("prepared", Rp9), line("prepared", Rp10), line("prepared", Rp8)}));
  // Only the beginning is compared, since the words after it are the system's own reason.
  const QString failed =
      QStringLiteral("failed: Cannot write file \"") + QDir::toNativeSeparators(Rp11) + QStringLiteral("\". ");
  EXPECT_TRUE(lines[3].startsWith(failed)) << lines[3].toStdString();
  EXPECT_EQ(lines[4], QStringLiteral("Axure templates: 4 found, 3 prepared, 0 already prepared, 1 failed."));
  ExpectTemplates(Prepared, Text);

  // With RP 11 writable, the same command must finish the one left over and report the other three
  // as already prepared.
  TestSupport::ThawFile(Rp11);
  EXPECT_EQ(run(TTemplateCommand::Prepare), 0);
  EXPECT_EQ(lines,
            (QStringList{line("already prepared", Rp9), line("already prepared", Rp10), line("already prepared", Rp8),
                         line("prepared", Rp11),
                         QStringLiteral("Axure templates: 4 found, 1 prepared, 3 already prepared, 0 failed.")}));
  ExpectTemplates(Prepared, Prepared);

  EXPECT_EQ(run(TTemplateCommand::Restore), 0);
  EXPECT_EQ(lines.back(), QStringLiteral("Axure templates: 4 found, 4 restored, 0 untouched, 0 failed."));
  // Restoring must give back the installed file byte for byte, code page and line ends included.
  ExpectTemplates(Text, Text);
  // A second restore finds nothing to take out and still counts as success: 0 restored, 4
  // untouched.
  EXPECT_EQ(run(TTemplateCommand::Restore), 0);
  EXPECT_EQ(lines.back(), QStringLiteral("Axure templates: 4 found, 0 restored, 4 untouched, 0 failed."));
  ExpectTemplates(Text, Text);
}

#else

// Carries the fixture's name, so other systems report the suite as skipped instead of not listing
// it.
TEST(WindowsTemplates, WindowsOnly) {
  GTEST_SKIP() << "Axure's installation paths, the registry and the ANSI code page are Windows'; "
                  "scripts/windows-test.sh runs this under Wine";
}

#endif
