// The capture's archive writer, read back by libzip.
#include "WorkerSupport.h"

#include "Tessel.Exceptions.h"
#include "UAxureZip.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace AxureTest;

namespace {

QByteArray RandomBytes(qsizetype ASize, quint32 ASeed) {
  QByteArray out(ASize, Qt::Uninitialized);
  QRandomGenerator random(ASeed);
  for (char &c : out)
    c = static_cast<char>(random.bounded(256));
  return out;
}

QByteArray Text(qsizetype ASize) {
  QByteArray out;
  for (int i = 0; out.size() < ASize; ++i)
    out += "var item" + QByteArray::number(i) + " = { left: " + QByteArray::number(i * 7 % 300) + " };\n";
  return out.left(ASize);
}

// A buffer of the archive's own: its threads free it, and a buffer shared
// with the test would have its count changed inside Qt, where thread checkers
// cannot see it.
QByteArray Own(const QByteArray &ABytes) { return QByteArray(ABytes.constData(), ABytes.size()); }

// The archive must pass libzip's consistency check, not only open.
bool IsConsistent(const QString &AFileName) {
  int error = 0;
  zip_t *archive = zip_open(AFileName.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive)
    zip_close(archive);
  return archive != nullptr;
}

QStringList EntryOrder(const QString &AFileName) {
  QStringList names;
  int error = 0;
  zip_t *archive = zip_open(AFileName.toUtf8().constData(), ZIP_RDONLY, &error);
  if (!archive)
    return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  zip_close(archive);
  return names;
}

} // namespace

class ZipTest : public ::testing::Test {
protected:
  void SetUp() override { FDir = TestSupport::MakeTempDir(QStringLiteral("zip")); }
  QString Path(const char *AName) const { return FDir + QLatin1Char('/') + QLatin1String(AName); }
  QStringList FilesInDir() const { return QDir(FDir).entryList(QDir::Files); }

  QString FDir;
};

TEST_F(ZipTest, EntriesComeBackWhole_StoredWhenTheyDoNotShrink) {
  const struct {
    const char *Name;
    QByteArray Content;
    int Method;
  } cases[] = {
      {"start.html", Text(5000), ZIP_CM_DEFLATE},
      {"images/a.png", Text(5000), ZIP_CM_STORE}, // a compressed kind, whatever it holds
      {"images/b.JPG", RandomBytes(3000, 1), ZIP_CM_STORE},
      {"fonts/f.woff2", RandomBytes(3000, 2), ZIP_CM_STORE},
      {"images/c.svg", Text(3000), ZIP_CM_DEFLATE},
      {"data/blob.bin", RandomBytes(200000, 3), ZIP_CM_STORE}, // its first bytes do not shrink
      {"data/tiny.js", "x", ZIP_CM_STORE},                     // deflating would make it larger
      {"data/empty.css", QByteArray(), ZIP_CM_STORE},
      {"files/Seite \xC3\xBC"
       "ber uns/data.js",
       Text(4000), ZIP_CM_DEFLATE},
  };
  const QString path = Path("a.zip");
  {
    TAxureZip zip(path);
    for (const auto &c : cases)
      zip.Add(QString::fromUtf8(c.Name), Own(c.Content));
    const qint64 size = zip.Finish();
    EXPECT_EQ(size, QFileInfo(path).size());
  }
  EXPECT_TRUE(IsConsistent(path));
  QMap<QString, int> methods;
  const QMap<QString, QByteArray> entries = ReadArchive(path, &methods);
  ASSERT_EQ(entries.size(), static_cast<qsizetype>(std::size(cases)));
  for (const auto &c : cases) {
    const QString name = QString::fromUtf8(c.Name);
    EXPECT_EQ(entries.value(name), c.Content) << c.Name;
    EXPECT_EQ(methods.value(name), c.Method) << c.Name;
  }
  EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("a.zip")});
}

TEST_F(ZipTest, ALaterEntryReplacesTheEarlierInItsPlaceWithNoBytesLeftOver) {
  // With no room for pending bytes every entry is written before the next
  // is taken, so the first "a.js" is on disk when it is replaced; with the
  // default room it is usually still pending. Both must give the archive
  // that never held the first content at all.
  const QByteArray first = Text(300000);
  const QByteArray second = Text(1000) + "// second";
  for (const qint64 pending : {qint64(1), qint64(0)}) {
    const QString replaced = Path("replaced.zip");
    const QString direct = Path("direct.zip");
    {
      TAxureZip zip(replaced, 2, pending);
      zip.Add(QStringLiteral("a.js"), Own(first));
      zip.Add(QStringLiteral("b.png"), RandomBytes(100000, 4));
      zip.Add(QStringLiteral("a.js"), Own(second));
      zip.Add(QStringLiteral("c.css"), Text(2000));
      zip.Finish();
    }
    {
      TAxureZip zip(direct, 2, pending);
      zip.Add(QStringLiteral("a.js"), Own(second));
      zip.Add(QStringLiteral("b.png"), RandomBytes(100000, 4));
      zip.Add(QStringLiteral("c.css"), Text(2000));
      zip.Finish();
    }
    EXPECT_TRUE(IsConsistent(replaced)) << pending;
    EXPECT_EQ(EntryOrder(replaced),
              QStringList({QStringLiteral("a.js"), QStringLiteral("b.png"), QStringLiteral("c.css")}))
        << pending;
    EXPECT_EQ(ReadArchive(replaced), ReadArchive(direct)) << pending;
    EXPECT_EQ(QFileInfo(replaced).size(), QFileInfo(direct).size()) << pending;
  }
}

TEST_F(ZipTest, FinishReplacesAnOldArchiveAndAnUnfinishedOneLeavesNothing) {
  const QString path = Path("archive.zip");
  TestSupport::WriteAll(path, "an old archive");
  {
    TAxureZip zip(path);
    zip.Add(QStringLiteral("x.html"), Text(100000));
    // Dropped without Finish: the old file stays, no temporary file is left.
  }
  EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("archive.zip")});
  EXPECT_EQ(TestSupport::ReadAll(path), QByteArray("an old archive"));
  {
    TAxureZip zip(path);
    EXPECT_EQ(zip.Finish(), 22); // no entries: the end record alone
  }
  EXPECT_TRUE(IsConsistent(path));
  EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("archive.zip")});
  EXPECT_THROW(TAxureZip(FDir + QStringLiteral("/missing/folder/a.zip")), ETesselError);
}

TEST_F(ZipTest, MoreEntriesThanTheClassicDirectoryHolds) {
  // 65535 and more entries need the zip64 end records.
  const QString path = Path("many.zip");
  constexpr int Count = 70000;
  {
    TAxureZip zip(path);
    for (int i = 0; i < Count; ++i)
      zip.Add(QStringLiteral("f/%1.txt").arg(i), QByteArray::number(i));
    zip.Finish();
  }
  const QMap<QString, QByteArray> entries = ReadArchive(path);
  ASSERT_EQ(entries.size(), Count);
  EXPECT_EQ(entries.value(QStringLiteral("f/69999.txt")), QByteArray("69999"));
  EXPECT_TRUE(IsConsistent(path));
}

TEST_F(ZipTest, AFullDiskIsReportedInTheSystemsWords) {
#ifdef _WIN32
  GTEST_SKIP() << "a full disk is stood in for by a file size limit, which Windows does not have";
#else
  // A file size limit stands in for a disk that fills up while the archive
  // is written: the system takes part of a write, then refuses the rest.
  // Signalled by default, the refusal must come back as an error instead.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  const QString expected = QString::fromLocal8Bit(std::strerror(EFBIG));
  const struct {
    const char *Name;
    std::function<void(TAxureZip &)> Fill;
  } cases[] = {
      {"one large entry", [](TAxureZip &AZip) { AZip.Add(QStringLiteral("big.png"), RandomBytes(400000, 5)); }},
      {"many small entries",
       [](TAxureZip &AZip) {
         for (int i = 0; i < 200; ++i)
           AZip.Add(QStringLiteral("s/%1.png").arg(i), RandomBytes(3000, static_cast<quint32>(i)));
       }},
  };
  const QString path = Path("full.zip");
  TestSupport::WriteAll(path, "the last archive");
  for (const auto &c : cases) {
    QString message;
    struct rlimit limit = saved;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    try {
      TAxureZip zip(path, 2);
      c.Fill(zip);
      zip.Finish();
    } catch (const ETesselError &E) {
      message = E.Message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(message, QStringLiteral("Cannot write file \"") + path + QStringLiteral("\". ") + expected) << c.Name;
    // The last archive stays, and nothing half-written is left beside it.
    EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("full.zip")}) << c.Name;
    EXPECT_EQ(TestSupport::ReadAll(path), QByteArray("the last archive")) << c.Name;
  }
  std::signal(SIGXFSZ, previous);
#endif
}
