// The worker's fingerprint and capture stages against the preview simulator.
#include "WorkerSupport.h"

#include "Platform.h"
#include "PreviewSim.h"
#include "Tessel.SystemUtils.h"
#include "UAxure.h"
#include "UAxureReferences.h"
#include "UAxureWorker.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace AxureTest;
using PreviewSim::TFault;
using PreviewSim::TFaultKind;

TEST(WorkerRulesTest, TimeStampRemoval) {
  const struct {
    const char *Text;
    const char *Expected;
  } cases[] = {
      {"x=new Date(1234);", "x=;"},
      {"a=new Date(5);b=new Date(6);", "a=;b=new Date(6);"}, // only the first
      {"no stamp here", "no stamp here"},
      {"x=new Date(1234", "x=4"},        // no ")": all but the last character go
      {"x=new Date(12);", "x=;"},
      {"x=new Date(1)", "x=)"},          // a ")" among the last two is not seen
      {")new Date(9)...", ")new Date(9)..."}, // a ")" just before: nothing is cut
      {"new Date(", "("},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAxureWorker::RemoveTimeStamp(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Expected)) << c.Text;
}

TEST(WorkerRulesTest, PageNamesAreQuotedHtmlTextsInOrder) {
  const struct {
    const char *Text;
    QStringList Expected;
  } cases[] = {
      {R"({"url": "Home.html", "x": 'Page 1.html', "y": "b.HTML", "url": "Home.html"}   )",
       {QStringLiteral("Home.html"), QStringLiteral("Page 1.html"), QStringLiteral("Home.html")}},
      {R"("no pages" here)", {}},
      // A text is taken one step after its closing quote, and the last two
      // characters are never looked at.
      {R"(x "a.html"zz)", {}},
      {R"(x "a.html"zzz)", {QStringLiteral("a.html")}},
      // Either quote closes a text opened by the other.
      {R"('a.html" 'b.html'   )", {QStringLiteral("a.html"), QStringLiteral("b.html")}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAxureWorker::PageNames(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(WorkerRulesTest, EntryNamesStayInsideTheArchive) {
  const QString root = QStringLiteral("http://127.0.0.1:5");
  const struct {
    const char *URL;
    const char *Expected;
  } cases[] = {
      {"http://127.0.0.1:5/start.html", "start.html"},
      {"http://127.0.0.1:5/files/Page 1/data.js", "files/Page 1/data.js"},
      {"http://127.0.0.1:5//etc/passwd", "etc/passwd"},
      {"http://127.0.0.1:5/files/a/../../../x.css", "x.css"},
      {"http://127.0.0.1:5/a/./b/..\\..\\c.js", "c.js"},
      {"http://127.0.0.1:5/..", ""},
      {"http://127.0.0.1:5/a.css?v=1", "a.css?v=1"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAxureWorker::EntryName(root, QString::fromUtf8(c.URL)), QString::fromUtf8(c.Expected)) << c.URL;
}

class CaptureTest : public ::testing::Test {
protected:
  void SetUp() override {
    FLogs = TestSupport::MakeTempDir(QStringLiteral("logs"));
    TLogger::ResetForTesting();
    TLogger::SetLogFolderForTesting(FLogs);
    FRoot = CopySample();
    FSim = std::make_unique<PreviewSim::TPreviewSim>(FRoot);
    ASSERT_GT(FSim->Start(), 0);
    FWorker.SetRootAddress(FSim->BaseURL());
    FWorker.SetOnProgressEvent([this](const QString &AStage, int APercent) { FProgress.append({AStage, APercent}); });
    QFile::remove(ArchivePath());
  }
  void TearDown() override { TLogger::ResetForTesting(); }

  QString ArchivePath() const { return Platform::TempDir() + QLatin1Char('/') + TAxureWorker::ArchiveFileName(); }
  QString File(const char *ARel) const { return FRoot + QLatin1Char('/') + QString::fromUtf8(ARel); }
  QString ExpectedHash() const {
    QString accumulator;
    for (const char *page : {"Home", "Page 1", "Details", "Contact"}) {
      const QString data = QString::fromUtf8(TestSupport::ReadAll(File("files/") + QString::fromUtf8(page) + QStringLiteral("/data.js")));
      accumulator += MD5Hex(TAxureWorker::RemoveTimeStamp(data));
    }
    accumulator += MD5Hex(TestSupport::ReadAll(File("data/document.js")));
    return MD5Hex(accumulator);
  }
  QList<int> Percents(const QString &AStage) const {
    QList<int> out;
    for (const auto &p : FProgress)
      if (p.first == AStage)
        out << p.second;
    return out;
  }

  QString FLogs;
  QString FRoot;
  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
  TAxureWorker FWorker;
  QList<QPair<QString, int>> FProgress;
};

TEST_F(CaptureTest, ClientHashCoversPageDataAndDocumentIndexOnly) {
  const QString hash = FWorker.CalcProjectMD5();
  EXPECT_EQ(hash, ExpectedHash());
  EXPECT_EQ(hash, FWorker.ProjectMD5());
  EXPECT_EQ(hash.size(), 32);
  const QString base = FSim->BaseURL();
  EXPECT_EQ(FWorker.PageList(),
            QStringList({base + QStringLiteral("/Home.html"), base + QStringLiteral("/files/Home/data.js"), base + QStringLiteral("/Page 1.html"),
                         base + QStringLiteral("/files/Page 1/data.js"), base + QStringLiteral("/Details.html"),
                         base + QStringLiteral("/files/Details/data.js"), base + QStringLiteral("/Contact.html"),
                         base + QStringLiteral("/files/Contact/data.js")}));
  EXPECT_EQ(FSim->RequestCount(QStringLiteral("/start.html")), 1);
  EXPECT_EQ(FSim->RequestCount(QStringLiteral("/data/document.js")), 2);
  // Checking: per page 0, 25, 50, 75.
  EXPECT_EQ(Percents(QStringLiteral("stage_checking")), QList<int>({0, 25, 50, 75}));

  // Only the number of the first time stamp changes: the same hash.
  QByteArray data = TestSupport::ReadAll(File("files/Details/data.js"));
  const qsizetype at = data.indexOf("new Date(");
  ASSERT_GE(at, 0);
  const qsizetype close = data.indexOf(')', at);
  data.replace(at + 9, close - at - 9, "987654321");
  TestSupport::WriteAll(File("files/Details/data.js"), data);
  EXPECT_EQ(FWorker.CalcProjectMD5(), hash);
  // Images, styles and the pages' HTML do not count.
  TestSupport::WriteAll(File("images/home/logo.png"), "changed");
  TestSupport::WriteAll(File("Home.html"), "<html>changed</html>");
  EXPECT_EQ(FWorker.CalcProjectMD5(), hash);
  // The page data does.
  TestSupport::WriteAll(File("files/Details/data.js"), data + "\n// edited");
  EXPECT_NE(FWorker.CalcProjectMD5(), hash);
}

TEST_F(CaptureTest, DocumentIndexWithoutPagesHashesTheIndexAlone) {
  const QByteArray index = "$axure.loadDocument({\"sitemap\": {\"rootNodes\": []}});\n";
  TestSupport::WriteAll(File("data/document.js"), index);
  EXPECT_EQ(FWorker.CalcProjectMD5(), MD5Hex(MD5Hex(index)));
  EXPECT_TRUE(FWorker.PageList().isEmpty());
}

TEST_F(CaptureTest, CapturesEveryReachableFileOnceIntoTheArchive) {
  const QString path = FWorker.CaptureAndPack();
  EXPECT_EQ(path, ArchivePath());
  QMap<QString, int> methods;
  const QMap<QString, QByteArray> entries = ReadArchive(path, &methods);
  EXPECT_EQ(entries.keys(), SampleEntries());
  EXPECT_EQ(WronglyPacked(methods), QStringList());
  for (const QString &name : entries.keys())
    EXPECT_EQ(entries.value(name), TestSupport::ReadAll(FRoot + QLatin1Char('/') + name)) << name.toStdString();
  // Nothing twice, nothing from another host; beyond the files, only the
  // viewer's entry pages that this preview does not have were asked for.
  const QStringList requested = FSim->RequestedPaths();
  for (const QString &p : requested)
    EXPECT_EQ(requested.count(p), 1) << p.toStdString();
  QStringList guesses;
  for (const QString &p : requested)
    if (!entries.contains(p.mid(1)))
      guesses << p;
  QStringList entryPages;
  for (const QString &page : TAxureReferences::EntryPages())
    entryPages << QLatin1Char('/') + page;
  // Fetches ahead run side by side: the order they reach the server in is theirs.
  guesses.sort();
  entryPages.sort();
  EXPECT_EQ(guesses, entryPages);
  // No temporary file is left beside the archive.
  EXPECT_EQ(QDir(Platform::TempDir()).entryList({QStringLiteral("brio_axure_pack_test_*")}, QDir::Files),
            QStringList{TAxureWorker::ArchiveFileName()});
  EXPECT_TRUE(ReadLogs(FLogs).isEmpty()) << ReadLogs(FLogs).toStdString();

  // Progress of the stage: it opens with 0, never moves back and ends at 100.
  const QList<int> percents = Percents(QStringLiteral("stage_resource"));
  ASSERT_GE(percents.size(), 2);
  EXPECT_EQ(percents.first(), 0);
  EXPECT_EQ(percents.last(), 100);
  for (qsizetype i = 1; i < percents.size(); ++i)
    EXPECT_LE(percents[i - 1], percents[i]) << i;
}

// An error reply is no file: storing it under the resource's name would
// hand the service an error page to serve as that file.
TEST_F(CaptureTest, ErrorRepliesAreLoggedAndLeftOut) {
  FSim->SetStatus(QStringLiteral("/index.html"), 404);
  FSim->SetStatus(QStringLiteral("/images/home/logo.png"), 500);
  const QMap<QString, QByteArray> entries = ReadArchive(FWorker.CaptureAndPack());
  QStringList expected = SampleEntries();
  expected.removeAll(QStringLiteral("index.html"));
  expected.removeAll(QStringLiteral("images/home/logo.png"));
  EXPECT_EQ(entries.keys(), expected);
  for (const QString &name : entries.keys())
    EXPECT_EQ(entries.value(name), TestSupport::ReadAll(FRoot + QLatin1Char('/') + name)) << name.toStdString();
  const QString logs = ReadLogs(FLogs);
  EXPECT_EQ(logs.count(QStringLiteral(" Error: ")), 2) << logs.toStdString();
  EXPECT_TRUE(logs.contains(FSim->BaseURL() + QStringLiteral("/index.html  HTTP/1.1 404"))) << logs.toStdString();
  EXPECT_TRUE(logs.contains(FSim->BaseURL() + QStringLiteral("/images/home/logo.png  HTTP/1.1 500"))) << logs.toStdString();
}

// A preview that refuses, breaks the connection or falls silent is gone:
// the capture raises and leaves no archive, so nothing partial can be
// uploaded under the prototype's full fingerprint.
TEST_F(CaptureTest, PreviewThatStopsAnsweringEndsTheCaptureWithoutAnArchive) {
  const struct {
    TFaultKind Kind;
    const char *Path;
  } cases[] = {
      {TFaultKind::Reset, "/images/home/logo.png"},
      {TFaultKind::Close, "/resources/css/page.css"},
      {TFaultKind::Stall, "/images/details/cover.jpg"}, // ends by the low-speed limit
  };
  for (const auto &c : cases) {
    FSim->ClearFaults();
    FSim->SetFault(QString::fromUtf8(c.Path), TFault{c.Kind, 0});
    try {
      FWorker.CaptureAndPack();
      ADD_FAILURE() << c.Path << ": the capture went on";
    } catch (const ESocketError &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The preview stopped answering."))) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(ArchivePath())) << c.Path;
    EXPECT_EQ(QDir(Platform::TempDir()).entryList({QStringLiteral("brio_axure_pack_test_*")}, QDir::Files),
              QStringList()) << c.Path;
  }
}

// The shapes of real exports that a browser asks for although no src, href
// or location names them: they are all captured, and a file that is named
// but missing is not stored.
TEST_F(CaptureTest, CompletenessPassCapturesWhatTheViewerAndPagesAskFor) {
  const auto put = [this](const char *ARel, const QByteArray &AText) { TestSupport::WriteAll(File(ARel), AText); };
  // The document index lists the player's plugins and the logo.
  put("data/document.js",
      TestSupport::ReadAll(File("data/document.js")) +
          "$axure.loadDocument.more = {\"additionalJs\": [\"plugins/sitemap/sitemap.js\"], "
          "\"additionalCss\": [\"plugins/sitemap/styles/sitemap.css\"], \"logoImagePath\": \"data/logo.png\"};\n");
  put("data/logo.png", "logo");
  put("plugins/sitemap/sitemap.js", "var icon = 'plugins/sitemap/styles/images/tree.svg';\n");
  put("plugins/sitemap/styles/images/tree.svg", "<svg/>");
  // Unquoted url(): one there, one missing.
  put("plugins/sitemap/styles/sitemap.css",
      ".open { background: url(images/folder_open.png) } .tree { background: url(images/tree.svg) }\n");
  // State pictures in a page-data file without ".jpg" (scanned for keywords
  // only, which find nothing here).
  put("files/Contact/data.js", TestSupport::ReadAll(File("files/Contact/data.js")) +
                                   "var s = {\"selected~\": \"images/contact/u1_selected.svg\", "
                                   "\"disabled~\": \"images/contact/u1_disabled.svg\"};\n");
  put("images/contact/u1_selected.svg", "<svg id='s'/>");
  put("images/contact/u1_disabled.svg", "<svg id='d'/>");
  // Inline script names, a favicon, a commented-out style sheet that the
  // export does not have.
  QByteArray start = TestSupport::ReadAll(File("start.html"));
  start.replace("</head>", "  <link rel=\"shortcut icon\" href=\"resources/images/favicon_play.ico\"/>\n"
                           "  <!--<link href=\"plugins/handoff/styles/handoff.css\" rel=\"stylesheet\"/>-->\n"
                           "  <script>$axure.utils.getOtherPath = function() { return 'resources/Other.html'; };</script>\n"
                           "</head>");
  put("start.html", start);
  put("resources/images/favicon_play.ico", "ico");
  put("resources/Other.html", "<html><body><img src=\"images/transparent.gif\"></body></html>");
  put("resources/images/transparent.gif", "GIF89a");
  // A font and a cursor: unquoted url() in a style sheet and in a script.
  put("resources/css/page.css", TestSupport::ReadAll(File("resources/css/page.css")) +
                                    "@font-face { font-family: x; src: url(fonts/sample.woff2) format('woff2'); }\n");
  put("resources/css/fonts/sample.woff2", "wOF2");
  put("resources/scripts/axure.js", TestSupport::ReadAll(File("resources/scripts/axure.js")) +
                                        "$('html').css('cursor', 'url(resources/css/images/touch.cur), auto');\n");
  put("resources/css/images/touch.cur", "cur");
  // The viewer's variant entry page.
  put("start_c_1.html", "<html><script>self.location.href = \"start.html#c=1\";</script></html>");

  const QMap<QString, QByteArray> entries = ReadArchive(FWorker.CaptureAndPack());
  QStringList files = AllFiles(FRoot);
  files.removeAll(QStringLiteral("README.md"));
  EXPECT_EQ(entries.keys(), files);
  for (const QString &name : entries.keys())
    EXPECT_EQ(entries.value(name), TestSupport::ReadAll(FRoot + QLatin1Char('/') + name)) << name.toStdString();
  // The missing files were asked for once; only the one the resolver
  // itself named is worth a log line.
  EXPECT_EQ(FSim->RequestCount(QStringLiteral("/plugins/sitemap/styles/images/folder_open.png")), 1);
  const QString logs = ReadLogs(FLogs);
  EXPECT_EQ(logs.count(QStringLiteral(" Error: ")), 1) << logs.toStdString();
  EXPECT_TRUE(logs.contains(QStringLiteral("/plugins/handoff/styles/handoff.css  HTTP/1.1 404"))) << logs.toStdString();
}

TEST_F(CaptureTest, EntryNamesNeverLeaveTheArchiveAndALaterEntryReplacesTheEarlier) {
  // init.js addresses are taken from the root as written: a leading "/" and
  // ".." segments reach the entry names unless they are cleaned.
  TestSupport::WriteAll(File("resources/scripts/init.js"),
                        TestSupport::ReadAll(File("resources/scripts/init.js")) +
                            "var a = {src: \"/resources/css/default.css\"};\nvar b = {src: \"../../outside.js\"};\n\n");
  TestSupport::WriteAll(File("outside.js"), "var o;\n");
  const QMap<QString, QByteArray> entries = ReadArchive(FWorker.CaptureAndPack());
  EXPECT_TRUE(entries.contains(QStringLiteral("resources/css/default.css")));
  EXPECT_TRUE(entries.contains(QStringLiteral("outside.js")));
  EXPECT_EQ(entries.size(), SampleEntries().size() + 1);
  for (const QString &name : entries.keys()) {
    EXPECT_FALSE(name.startsWith(QLatin1Char('/'))) << name.toStdString();
    EXPECT_FALSE(name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) << name.toStdString();
  }
}
