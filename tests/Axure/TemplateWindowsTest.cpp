// Axure's own templates on Windows: found at the installation path and
// prepared in the system's ANSI code page, line ends and all.
#include "Platform.h"
#include "TestSupport.h"
#include "UAxure.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

namespace {
// True inside Wine, whose throw-away prefix may be written anywhere.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
} // namespace

TEST(WindowsTemplate, PreparedOnceAtAxuresInstallationPathInTheAnsiCodePage) {
  const QStringList bases = TAxurePreviewListener::DefaultTemplateBaseFolders();
  ASSERT_EQ(bases, QStringList{QStringLiteral("C:/Program Files (x86)/Axure")});
  const QString base = bases.first();
  if (!UnderWine())
    GTEST_SKIP() << "writes Axure's templates under " << base.toStdString() << ": only in a throw-away Wine prefix";
  if (QFileInfo::exists(base))
    GTEST_SKIP() << base.toStdString() << " exists already; the test makes its own";

  // A template as Axure installs it: CR LF line ends, a title in the code
  // page of the system (Chinese here when the code page is 936).
  const QString title = GetACP() == 936 ? QStringLiteral("原型预览") : QStringLiteral("Aper\u00e7u");
  const QByteArray text = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>" + Platform::ToAnsi(title) +
                          "</title>\r\n</head>\r\n<body>\r\n</body>\r\n</html>\r\n";
  ASSERT_EQ(Platform::FromAnsi(Platform::ToAnsi(title)), title) << "the code page must hold the title";
  QStringList paths;
  for (const char *version : {"Axure RP Pro 7.0", "Axure RP 8", "Axure RP 9"}) {
    const QString path = base + QLatin1Char('/') + QLatin1String(version) +
                         QStringLiteral("/DefaultSettings/Prototype_Files/start.html");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    TestSupport::WriteAll(path, text);
    paths << path;
  }
  EXPECT_EQ(TAxurePreviewListener::TemplatePaths(base), paths);

  QByteArray expected = text;
  expected.insert(text.indexOf("</head>") - 2, NotifyScript);
  for (int run = 0; run < 2; ++run) {
    TAxurePreviewListener listener(nullptr, 0);
    listener.SetURL(QStringLiteral("http://127.0.0.1:1/data/document.js"));
    listener.Start();
    listener.Stop();
    for (const QString &path : paths) {
      const QByteArray out = TestSupport::ReadAll(path);
      EXPECT_EQ(out, expected) << path.toStdString() << " run " << run;
      EXPECT_EQ(out.count(QByteArray(NotifyScriptMarker)), 1);
      EXPECT_EQ(out.count("\r\n"), out.count('\n')) << "every line ends in CR LF";
      EXPECT_TRUE(Platform::FromAnsi(out).contains(title));
    }
  }
  QDir(base).removeRecursively();
}

#else

TEST(WindowsTemplate, WindowsOnly) {
  GTEST_SKIP()
      << "Axure's installation path and the ANSI code page are Windows'; scripts/windows-test.sh runs this under Wine";
}

#endif
