// The worker's fingerprint and capture stages against the preview simulator.
#include "WorkerSupport.h"

#include "Platform.h"
#include "PreviewSim.h"
#include "Tessel.SystemUtils.h"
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
  // Nothing twice, nothing from another host.
  const QStringList requested = FSim->RequestedPaths();
  EXPECT_EQ(requested.size(), SampleEntries().size());
  for (const QString &p : requested)
    EXPECT_EQ(requested.count(p), 1) << p.toStdString();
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

TEST_F(CaptureTest, ErrorPageOfIndexIsArchivedAndARefusedFileIsLoggedAndSkipped) {
  FSim->SetStatus(QStringLiteral("/index.html"), 404);
  FSim->SetFault(QStringLiteral("/images/home/logo.png"), TFault{TFaultKind::Reset, 0});
  const QMap<QString, QByteArray> entries = ReadArchive(FWorker.CaptureAndPack());
  QStringList expected = SampleEntries();
  expected.removeAll(QStringLiteral("images/home/logo.png"));
  EXPECT_EQ(entries.keys(), expected);
  EXPECT_TRUE(entries.value(QStringLiteral("index.html")).contains("404")) << entries.value(QStringLiteral("index.html")).constData();
  const QString logs = ReadLogs(FLogs);
  EXPECT_EQ(logs.count(QStringLiteral(" Error: ")), 1) << logs.toStdString();
  EXPECT_TRUE(logs.contains(FSim->BaseURL() + QStringLiteral("/images/home/logo.png  "))) << logs.toStdString();
  EXPECT_FALSE(logs.contains(QStringLiteral("index.html"))) << logs.toStdString();
}

TEST_F(CaptureTest, EntryNamesNeverLeaveTheArchiveAndALaterEntryReplacesTheEarlier) {
  // init.js addresses are taken from the root as written: a leading "/" and
  // ".." segments reach the entry names unless they are cleaned.
  TestSupport::WriteAll(File("resources/scripts/init.js"),
                        TestSupport::ReadAll(File("resources/scripts/init.js")) +
                            "var a = {src: \"/resources/css/default.css\"};\nvar b = {src: \"../../outside.js\"};\n\n");
  const QMap<QString, QByteArray> entries = ReadArchive(FWorker.CaptureAndPack());
  EXPECT_TRUE(entries.contains(QStringLiteral("resources/css/default.css")));
  EXPECT_TRUE(entries.contains(QStringLiteral("outside.js")));
  EXPECT_EQ(entries.size(), SampleEntries().size() + 1);
  for (const QString &name : entries.keys()) {
    EXPECT_FALSE(name.startsWith(QLatin1Char('/'))) << name.toStdString();
    EXPECT_FALSE(name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) << name.toStdString();
  }
}
