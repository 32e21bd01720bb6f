// Folders and zips of an export: served as the preview serves them, so the
// capture of either is the capture of the preview simulator serving the
// same files; nothing outside the folder is ever served or unpacked.
#include "WorkerSupport.h"

#include "PreviewSim.h"
#include "TestLanguage.h"
#include "UAxureSource.h"
#include "UAxure.h"
#include "UAxureWorker.h"

#include <QBuffer>
#include <QTcpSocket>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <zip.h>

using namespace AxureTest;

namespace {

// A small real export, when the shared folder of them is there.
QString RealExport() {
  // An empty result tells the caller to do without the real export. The document index decides it,
  // so a folder that exists but lacks data/document.js counts as absent too.
  const QString folder = QStringLiteral(BRIO_REAL_PROTOTYPES_DIR "/axure9-writeapoem");
  return QFileInfo(folder + QStringLiteral("/data/document.js")).isFile() ? folder : QString();
}

// A zip of the entries (name → bytes; a name ending in "/" is a folder).
// ALinks: names stored as symbolic links to their bytes.
QString MakeZip(const QString &AFileName, const QList<QPair<QString, QByteArray>> &AEntries,
                const QStringList &ALinks = {}) {
  // ZIP_TRUNCATE drops whatever file is at the path already, so an archive never holds entries
  // left from an earlier one of the same name.
  int error = 0;
  zip_t *archive = zip_open(AFileName.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto &[name, bytes] : AEntries) {
    const QByteArray utf8 = name.toUtf8();
    // A folder entry has no bytes, so it skips the buffer and the link attributes below.
    if (name.endsWith(QLatin1Char('/'))) {
      zip_dir_add(archive, utf8.constData(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The last argument of zip_source_buffer hands the buffer over to libzip, which releases it
    // with free: it has to come from malloc and can't be the QByteArray's own memory. At least one
    // byte is asked for, because malloc(0) may return null for an empty file.
    auto *copy = static_cast<char *>(malloc(static_cast<size_t>(std::max<qsizetype>(bytes.size(), 1))));
    memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    zip_source_t *source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    // With ZIP_FL_OVERWRITE a name given twice replaces its first entry instead of failing.
    const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    EXPECT_GE(index, 0) << utf8.constData();
    // Unix attributes of a zip entry keep the file mode in their upper 16 bits. Octal 0120777 is a
    // symbolic link with all permissions, 0xA1FF, so the value stored is 0xA1FF0000; the entry's
    // bytes then count as the link's target.
    if (ALinks.contains(name))
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(0120777) << 16);
  }
  // libzip reads the buffers and writes the archive only here, so a failure to write the file
  // shows up in this result and not in the calls above.
  EXPECT_EQ(zip_close(archive), 0);
  return AFileName;
}

// Every file of a folder as zip entries, under APrefix.
QList<QPair<QString, QByteArray>> FolderEntries(const QString &AFolder, const QString &APrefix) {
  // The prefix has to bring its own slash: "My export/" and "data/document.js" give "My
  // export/data/document.js". An empty prefix puts the export at the root of the zip.
  QList<QPair<QString, QByteArray>> entries;
  for (const QString &rel : AllFiles(AFolder))
    entries.append({APrefix + rel, TestSupport::ReadAll(AFolder + QLatin1Char('/') + rel)});
  return entries;
}

// What two captures are compared by: the project's fingerprint, its page addresses without the
// server's root, and the packed files by name.
struct TCapture {
  QString Hash;
  QStringList Pages;
  QMap<QString, QByteArray> Entries;
};

// Runs one worker through fingerprint, page list and packing against the server at ARoot. The
// archive is read back into memory, so the next capture may use the same AArchive again.
TCapture Capture(const QString &ARoot, const QString &AArchive) {
  TAxureWorker worker;
  worker.SetRootAddress(ARoot);
  worker.SetArchivePath(AArchive);
  TCapture capture;
  capture.Hash = worker.CalcProjectMD5();
  capture.Pages = worker.PageList();
  // Each server listens on a port of its own, so the root is taken out of the addresses; otherwise
  // equal page lists would differ.
  for (QString &page : capture.Pages)
    page.remove(ARoot);
  capture.Entries = ReadArchive(worker.CaptureAndPack());
  return capture;
}

// The status of a GET of the path, sent byte for byte as given (an HTTP
// client would remove the dot segments first).
int Status(int APort, const QByteArray &APath) {
  // Writes the request on a bare socket and reads just the status line. "HTTP/1.1 404 Not Found"
  // splits into words of which the second gives 404. No connection, or a reply without a second
  // word, gives -1, which matches no expected status.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(APort));
  if (!socket.waitForConnected(5000))
    return -1;
  socket.write("GET " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  // Ends at the first line end, or when five seconds pass without new bytes or the server closes.
  while (!reply.contains("\r\n") && socket.waitForReadyRead(5000))
    reply += socket.readAll();
  const QList<QByteArray> words = reply.left(reply.indexOf("\r\n")).split(' ');
  return words.size() >= 2 ? words[1].toInt() : -1;
}

class SourceTest : public ::testing::Test {
protected:
  // The texts are loaded once for the suite, since the refusal test compares the English wording
  // of the messages.
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }
  void SetUp() override { FTemp = TestSupport::MakeTempDir(QStringLiteral("source")); }
  QString FTemp;
};

} // namespace

// The simulator's capture is the yardstick; the folder, the zip with the export at its root and
// the zip with it one folder down must each match it.
TEST_F(SourceTest, FolderAndZipCaptureAsThePreviewSimulatorServingTheSameFiles) {
  const QString real = RealExport();
  QStringList exports{SampleDir()};
  if (!real.isEmpty())
    exports << real;
  for (const QString &folder : exports) {
    SCOPED_TRACE(folder.toStdString());
    PreviewSim::TPreviewSim sim(folder);
    ASSERT_GT(sim.Start(), 0);
    const TCapture preview = Capture(sim.BaseURL(), FTemp + QStringLiteral("/preview.zip"));
    // Without this, captures that all came out empty would count as equal.
    ASSERT_FALSE(preview.Entries.isEmpty());

    TAxureSource fromFolder(folder);
    // A folder is served where it lies, so there is no unpacked copy to name.
    EXPECT_EQ(fromFolder.UnpackedFolder(), QString());
    const TCapture served = Capture(fromFolder.RootAddress(), FTemp + QStringLiteral("/folder.zip"));
    EXPECT_EQ(served.Hash, preview.Hash);
    EXPECT_EQ(served.Pages, preview.Pages);
    // The names are compared first, so a missing or extra file is named in the failure. The
    // contents go through EXPECT_TRUE, which keeps whole files out of the output.
    EXPECT_EQ(served.Entries.keys(), preview.Entries.keys());
    EXPECT_TRUE(served.Entries == preview.Entries);

    // A zip with the export at its root, and one with it in a top folder
    // (beside the folder one archiver adds).
    auto nested = FolderEntries(folder, QStringLiteral("My export/"));
    // This gives the zip a second top folder, and it must still be accepted; twotops.zip in the
    // refusal test, with an ordinary second folder, must not be.
    nested.append({QStringLiteral("__MACOSX/._start.html"), QByteArray("x")});
    // The second name ends in capitals on purpose: the extension has to count in either letter
    // case.
    for (const QString &zip : {MakeZip(FTemp + QStringLiteral("/root.zip"), FolderEntries(folder, QString())),
                               MakeZip(FTemp + QStringLiteral("/nested.ZIP"), nested)}) {
      SCOPED_TRACE(zip.toStdString());
      // Declared outside the inner block, because the path is needed after the source has been
      // destroyed at the block's end.
      QString unpacked;
      {
        TAxureSource fromZip(zip);
        unpacked = fromZip.UnpackedFolder();
        EXPECT_TRUE(QFileInfo(unpacked).isDir());
        const TCapture zipped = Capture(fromZip.RootAddress(), FTemp + QStringLiteral("/zip.zip"));
        EXPECT_EQ(zipped.Hash, preview.Hash);
        EXPECT_EQ(zipped.Entries.keys(), preview.Entries.keys());
        EXPECT_TRUE(zipped.Entries == preview.Entries);
      }
      EXPECT_FALSE(QFileInfo::exists(unpacked)) << "the unpacked zip is removed with its source";
    }
  }
}

TEST_F(SourceTest, TheServerServesOnlyFilesInsideItsFolder) {
  // The root and its neighbours share one parent, so a single step up from the root reaches files
  // that really exist. A 404 for them then means refused, not merely missing.
  const QString root = FTemp + QStringLiteral("/site");
  const QString outside = FTemp + QStringLiteral("/secret");
  QDir().mkpath(root + QStringLiteral("/data"));
  QDir().mkpath(outside);
  TestSupport::WriteAll(root + QStringLiteral("/start.html"), "start");
  TestSupport::WriteAll(root + QStringLiteral("/data/document.js"), "doc");
  TestSupport::WriteAll(root + QStringLiteral("/a b.js"), "blank");
  TestSupport::WriteAll(outside + QStringLiteral("/key.txt"), "secret");
  // Its full path begins with the root's own path, ".../site", so a check that compared only the
  // beginning of the text would let it through.
  TestSupport::WriteAll(FTemp + QStringLiteral("/site-other.txt"), "beside");
  // Symbolic links; on Windows QFile::link makes shortcut files instead,
  // which are plain files to a server and lead nowhere.
#ifdef _WIN32
  const bool links = false;
#else
  // The first link that can't be made ends the chain, and the link cases are then left out instead
  // of failing.
  const bool links = QFile::link(outside + QStringLiteral("/key.txt"), root + QStringLiteral("/out.txt")) &&
                     QFile::link(outside, root + QStringLiteral("/outdir")) &&
                     QFile::link(root + QStringLiteral("/start.html"), root + QStringLiteral("/in.html"));
#endif
  TAxureFolderServer server(root);
  const QString base = server.RootAddress();
  EXPECT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:")));

  struct TCase {
    const char *Path;
    int Status;
  };
  // "/" has to find start.html, as the folder holds no index.html, and a folder such as /data is
  // not listed. %2e, %2f and %5c are the dot, the slash and the backslash:
  // "/data/%2E%2E/%2E%2E/secret/key.txt" goes down one level and up two, which ends beside the
  // root.
  std::vector<TCase> cases{
      {"/", 200},
      {"/start.html", 200},
      {"/data/document.js", 200},
      {"/a%20b.js", 200},
      {"/start.html?x=1", 200},
      {"/missing.html", 404},
      {"/data", 404},
      {"/../secret/key.txt", 404},
      {"/%2e%2e/secret/key.txt", 404},
      {"/data/%2E%2E/%2E%2E/secret/key.txt", 404},
      {"/..%2fsecret%2fkey.txt", 404},
      {"/..%5csecret%5ckey.txt", 404},
      {"/../site-other.txt", 404},
      {"/%2e%2e/site-other.txt", 404},
  };
  // Where a link leads decides, not that it is one: in.html points back inside the root and is
  // served, while a linked file and a file below a linked folder outside are not.
  if (links) {
    cases.push_back({"/out.txt", 404});
    cases.push_back({"/outdir/key.txt", 404});
    cases.push_back({"/in.html", 200});
  }
  for (const TCase &test : cases)
    EXPECT_EQ(Status(server.Port(), test.Path), test.Status) << test.Path;

  // Loopback only: the port is bound to 127.0.0.1 and nothing else.
  QTcpSocket other;
  // On systems where the whole 127 range is loopback, a server bound to every interface would
  // answer here as well.
  other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), static_cast<quint16>(server.Port()));
  EXPECT_FALSE(other.waitForConnected(2000));
}

TEST_F(SourceTest, SourcesWithoutAnExportOrWithABadZipAreRefusedWithTheirReason) {
  const QString sample = SampleDir();
  const QString empty = FTemp + QStringLiteral("/empty");
  // The folder has a start page but no document index, so the message may name only
  // data/document.js. The zip with nothing but readme.txt lacks both and has to name both.
  QDir().mkpath(empty + QStringLiteral("/data"));
  TestSupport::WriteAll(empty + QStringLiteral("/index.html"), "x");
  const QString damaged = FTemp + QStringLiteral("/damaged.zip");
  {
    QByteArray bytes = TestSupport::ReadAll(MakeZip(damaged, FolderEntries(sample, QString())));
    // A zip keeps its directory at the end, so cutting off the second half loses it, while the
    // beginning still looks like a zip.
    bytes.truncate(bytes.size() / 2);
    TestSupport::WriteAll(damaged, bytes);
  }
  const QString garbage = FTemp + QStringLiteral("/garbage.zip"), text = FTemp + QStringLiteral("/notes.txt");
  TestSupport::WriteAll(garbage, "not a zip at all");
  TestSupport::WriteAll(text, "x");

  // The sample is complete in these zips, so the one added entry is the only ground for refusing
  // them. For a link the entry's bytes are its target, and the name itself stays inside the
  // folder.
  auto withOutside = [&](const QString &AName, const QString &AEvil, bool ALink = false) {
    auto entries = FolderEntries(sample, QString());
    entries.append({AEvil, QByteArray(ALink ? "../../../etc/passwd" : "evil")});
    return MakeZip(FTemp + QLatin1Char('/') + AName, entries, ALink ? QStringList{AEvil} : QStringList{});
  };
  struct TCase {
    QString Path;
    TOrcaMessageID ID;
    QString Says; // part of the person's words
  };
  // The zips are made while this list is built. "files/../../evil.js" goes down one folder and up
  // two, so it ends one level above the target although it starts with a harmless name.
  const std::vector<TCase> cases{
      {empty, TOrcaMessageID::msgSourceNoExport, QStringLiteral("data/document.js missing")},
      {MakeZip(FTemp + QStringLiteral("/noexport.zip"), {{QStringLiteral("readme.txt"), "x"}}),
       TOrcaMessageID::msgSourceNoExport, QStringLiteral("data/document.js, start.html / index.html missing")},
      {MakeZip(FTemp + QStringLiteral("/twotops.zip"),
               FolderEntries(sample, QStringLiteral("a/")) + QList<QPair<QString, QByteArray>>{{QStringLiteral("b/x"), "x"}}),
       TOrcaMessageID::msgSourceNoExport, QStringLiteral("holds no Axure export")},
      {FTemp + QStringLiteral("/nothing-here"), TOrcaMessageID::msgSourceNotFound, QStringLiteral("neither")},
      {text, TOrcaMessageID::msgSourceNotFound, QStringLiteral("neither")},
      {damaged, TOrcaMessageID::msgSourceDamagedZip, QStringLiteral("damaged")},
      {garbage, TOrcaMessageID::msgSourceDamagedZip, QStringLiteral("damaged")},
      {withOutside(QStringLiteral("climb.zip"), QStringLiteral("../evil.js")), TOrcaMessageID::msgSourceZipOutside,
       QStringLiteral("../evil.js")},
      {withOutside(QStringLiteral("deep.zip"), QStringLiteral("files/../../evil.js")),
       TOrcaMessageID::msgSourceZipOutside, QStringLiteral("files/../../evil.js")},
      {withOutside(QStringLiteral("absolute.zip"), QStringLiteral("/tmp/evil.js")), TOrcaMessageID::msgSourceZipOutside,
       QStringLiteral("/tmp/evil.js")},
      {withOutside(QStringLiteral("backslash.zip"), QStringLiteral("..\\evil.js")),
       TOrcaMessageID::msgSourceZipOutside, QStringLiteral("evil.js")},
      {withOutside(QStringLiteral("drive.zip"), QStringLiteral("C:/evil.js")), TOrcaMessageID::msgSourceZipOutside,
       QStringLiteral("C:/evil.js")},
      {withOutside(QStringLiteral("link.zip"), QStringLiteral("images/link.png"), true),
       TOrcaMessageID::msgSourceZipOutside, QStringLiteral("images/link.png")},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Path.toStdString());
    // Each source is tried by the check alone and by opening it, and both must refuse it with the
    // same message.
    for (bool unpack : {false, true}) {
      // Folders that other runs left behind are part of the snapshot, so only a difference counts
      // as a leftover of this attempt.
      const QStringList before = QDir(Platform::TempDir()).entryList({QStringLiteral("brio-export-*")}, QDir::Dirs);
      try {
        if (unpack) {
          TAxureSource source(test.Path);
        } else {
          AxureSource::Check(test.Path);
        }
        ADD_FAILURE() << "accepted";
      } catch (const EAxureSourceError &e) {
        EXPECT_EQ(e.ID(), test.ID) << e.Message().toStdString();
        EXPECT_TRUE(e.Text().contains(test.Says)) << e.Text().toStdString();
        // A "%1" still in the text would mean that the message never got its detail filled in.
        EXPECT_FALSE(e.Text().contains(QStringLiteral("%1"))) << e.Text().toStdString();
      }
      EXPECT_EQ(QDir(Platform::TempDir()).entryList({QStringLiteral("brio-export-*")}, QDir::Dirs), before)
          << "nothing unpacked is left behind";
    }
  }
  EXPECT_FALSE(QFileInfo::exists(FTemp + QStringLiteral("/evil.js")));
  // absolute.zip names this very path.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.js")));

  // Within limits: a zip over the count or the size is refused before
  // anything is written.
  const QString zip = MakeZip(FTemp + QStringLiteral("/big.zip"), FolderEntries(sample, QString()));
  // Each pair keeps one limit wide so that the other must be what refuses the zip: first five
  // entries under a gigabyte of room, then 1000 bytes with room for 100000 entries.
  for (const AxureSource::TZipLimits limits : {AxureSource::TZipLimits{qint64(1) << 30, 5},
                                               AxureSource::TZipLimits{1000, 100000}}) {
    try {
      TAxureSource source(zip, limits);
      ADD_FAILURE() << "accepted";
    } catch (const EAxureSourceError &e) {
      EXPECT_EQ(e.ID(), TOrcaMessageID::msgSourceZipTooLarge) << e.Message().toStdString();
    }
  }
}
