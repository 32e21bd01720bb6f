/*
 * Checks the logger from level values down to the bytes in the file. An entry passes its logger's
 * threshold, is formatted with the time from the clock and is appended to a file named after the
 * logger and the day. Loggers, log folder and clock are shared by the whole process, so the
 * fixture sets them up before a test and undoes them after it. The later tests make writing fail
 * and gather the warnings through a Qt message handler.
 */
#include "Tessel.Clock.h"
#include "Tessel.Logger.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {
// Gives each test a log folder of its own and a clock stopped at 2019-10-18 01:17:25, which is why
// file names and whole lines can be compared exactly.
class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only a path: "Logs" is not created here, so the first entry has to do it.
    FFolder = TestSupport::MakeTempDir(QStringLiteral("logs")) + QStringLiteral("/Logs");
    TLogger::ResetForTesting();
    TLogger::SetLogFolderForTesting(FFolder);
    TClock::SetNowForTesting([] { return QDateTime(QDate(2019, 10, 18), QTime(1, 17, 25)); });
  }
  void TearDown() override {
    // The clock override is global and would otherwise reach the tests that follow.
    TClock::SetNowForTesting(nullptr);
    TLogger::ResetForTesting();
  }
  QString FFolder;
};
} // namespace

TEST(Level, ValuesNamesAndComparisons) {
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before the
  // minus sign is applied.
  struct Row {
    const TLevel *Level;
    int Value;
    const char *Name;
  } rows[] = {{TLevel::OFF(), 2147483647, "OFF"}, {TLevel::Fatal(), 60000, "Fatal"}, {TLevel::Error(), 50000, "Error"},
              {TLevel::Warn(), 40000, "Warn"},     {TLevel::Info(), 30000, "Info"},   {TLevel::Debug(), 20000, "Debug"},
              {TLevel::Trace(), 10000, "Trace"},   {TLevel::ALL(), -2147483647 - 1, "ALL"}};
  for (const Row &r : rows) {
    EXPECT_EQ(r.Level->IntValue(), r.Value);
    EXPECT_EQ(r.Level->ToString(), QString::fromLatin1(r.Name));
    EXPECT_TRUE(r.Level->Equal(r.Level));
    EXPECT_FALSE(r.Level->Equal(nullptr));
  }
  // Levels compare by number: Error's 50000 is at least Info's 30000, but not the other way round.
  EXPECT_TRUE(TLevel::Error()->IsGreaterOrEqual(TLevel::Info()));
  EXPECT_FALSE(TLevel::Info()->IsGreaterOrEqual(TLevel::Error()));
}

TEST_F(LoggerTest, FirstEntryCreatesFolderAndDailyFileWithExactLine) {
  ASSERT_FALSE(QFileInfo::exists(FFolder));
  TLogger::GetInstance()->Info(QStringLiteral("application start."));
  EXPECT_EQ(TestSupport::ReadAll(FFolder + QStringLiteral("/2019-10-18.log")), QByteArray("2019-10-18 01:17:25 Info: application start.\r\n"));
  TLogger::GetInstance()->Error(QStringLiteral("second"));
  EXPECT_EQ(TestSupport::ReadAll(FFolder + QStringLiteral("/2019-10-18.log")),
            QByteArray("2019-10-18 01:17:25 Info: application start.\r\n2019-10-18 01:17:25 Error: second\r\n"));
}

TEST_F(LoggerTest, NamedLoggersIgnoreCaseAndWriteTheirOwnFile) {
  // Asked for first in lower case, the root logger still writes the day file.
  TLogger::GetInstance(QStringLiteral("root"))->Info(QStringLiteral("lower"));
  EXPECT_TRUE(QFileInfo::exists(FFolder + QStringLiteral("/2019-10-18.log")));
  EXPECT_FALSE(QFileInfo::exists(FFolder + QStringLiteral("/root-2019-10-18.log")));
  EXPECT_EQ(TLogger::GetInstance(QStringLiteral("root")), TLogger::GetInstance());
  // The spelling of the first request names the file, so a later "WORKER" gets the same logger and
  // still writes to "Worker-2019-10-18.log".
  TLogger *worker = TLogger::GetInstance(QStringLiteral("Worker"));
  EXPECT_EQ(TLogger::GetInstance(QStringLiteral("WORKER")), worker);
  worker->Warn(QStringLiteral("w"));
  EXPECT_TRUE(QFileInfo::exists(FFolder + QStringLiteral("/Worker-2019-10-18.log")));
  // An appender goes by its file name and is found whatever the case.
  ASSERT_TRUE(worker->GetAppender(QStringLiteral("worker-2019-10-18.LOG")));
  // The file name stays the one of the day the logger was made.
  TClock::SetNowForTesting([] { return QDateTime(QDate(2019, 10, 19), QTime(0, 0, 1)); });
  // The entry carries the new day's time but lands in the file of the day before.
  worker->Warn(QStringLiteral("after midnight"));
  EXPECT_FALSE(QFileInfo::exists(FFolder + QStringLiteral("/Worker-2019-10-19.log")));
  EXPECT_TRUE(TestSupport::ReadAll(FFolder + QStringLiteral("/Worker-2019-10-18.log")).contains("2019-10-19 00:00:01 Warn: after midnight"));
}

TEST_F(LoggerTest, ThresholdFiltersEntries) {
  TLogger *log = TLogger::GetInstance(QStringLiteral("Threshold"));
  // With the threshold at 2147483647 even Fatal, at 60000, is dropped, while an entry logged at
  // level OFF itself equals the threshold and is written.
  log->SetLevel(TLevel::OFF());
  log->Fatal(QStringLiteral("fatal"));
  log->Log(TLevel::OFF(), QStringLiteral("off"));
  // Now 40000 is enough: Info at 30000 is dropped and Warn passes, which leaves two lines in the
  // file.
  log->SetLevel(TLevel::Warn());
  log->Info(QStringLiteral("info"));
  log->Warn(QStringLiteral("warn"));
  const QByteArray text = TestSupport::ReadAll(FFolder + QStringLiteral("/Threshold-2019-10-18.log"));
  EXPECT_EQ(text, QByteArray("2019-10-18 01:17:25 OFF: off\r\n2019-10-18 01:17:25 Warn: warn\r\n"));
}

TEST_F(LoggerTest, FormatWithProcessId) {
  TNormalFileFormat format;
  TLoggingEvent e;
  e.Level = TLevel::Debug();
  e.Msg = QStringLiteral("m");
  e.StartTime = QDateTime(QDate(2020, 1, 2), QTime(13, 4, 5));
  // A process id that is set leads the line; the entries written through loggers in the other
  // tests show none.
  e.PID = 42;
  EXPECT_EQ(format.Format(&e), QStringLiteral("42 2020-01-02 13:04:05 Debug: m"));
  EXPECT_EQ(format.Format(nullptr), QString());
}

TEST_F(LoggerTest, ConcurrentEntriesNeverInterleave) {
  TLogger *log = TLogger::GetInstance();
  // Two long runs of different letters make a mixed line easy to see, as an intact body is all "a"
  // or all "b".
  const QString a(300, QLatin1Char('a')), b(300, QLatin1Char('b'));
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i)
      log->Info(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i)
      log->Info(b);
  });
  t1.join();
  t2.join();
  // Read only after both joins, when no more entries can arrive. Splitting at LF leaves the CR on
  // each line and an empty piece after the last one, which the loop skips.
  const QList<QByteArray> lines = TestSupport::ReadAll(FFolder + QStringLiteral("/2019-10-18.log")).split('\n');
  int complete = 0;
  for (const QByteArray &line : lines) {
    if (line.isEmpty())
      continue;
    // The time takes 19 characters, and " Info: " another 7, so the message begins at 26.
    const QByteArray body = line.mid(26, 300);
    EXPECT_TRUE(body == QByteArray(300, 'a') || body == QByteArray(300, 'b')) << line.constData();
    EXPECT_TRUE(line.endsWith('\r'));
    ++complete;
  }
  // Two threads with 200 entries each; a lost entry would show here even if every remaining line
  // were whole.
  EXPECT_EQ(complete, 400);
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList GWarnings;
// Keeps only warnings of the logger's own category, so that other Qt messages cannot upset the
// counts.
void CollectWarning(QtMsgType AType, const QMessageLogContext &AContext, const QString &AText) {
  if (AType == QtWarningMsg && QLatin1String(AContext.category) == QLatin1String("brio.log"))
    GWarnings << AText;
}
} // namespace

TEST_F(LoggerTest, UnwritableFolderLosesOnlyThoseEntriesAndSaysSoOnce) {
  // A plain file where the folder should be makes the folder impossible,
  // even for root.
  QDir().mkpath(QFileInfo(FFolder).path());
  TestSupport::WriteAll(FFolder, "not a folder");
  GWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
  TLogger::GetInstance()->Error(QStringLiteral("lost"));
  // Fails for the same reason as the entry before, so it adds no second warning.
  TLogger::GetInstance()->Error(QStringLiteral("lost too"));
  QFile::remove(FFolder);
  // With the obstacle gone the logger makes the folder and writes again. This success is what lets
  // the next failure be reported.
  TLogger::GetInstance()->Error(QStringLiteral("kept"));
  // A second failure after writing worked again is told again.
  QFile::remove(FFolder + QStringLiteral("/2019-10-18.log"));
  // rmdir removes only an empty folder, so the log file has to go first.
  QDir().rmdir(FFolder);
  TestSupport::WriteAll(FFolder, "not a folder");
  TLogger::GetInstance()->Error(QStringLiteral("lost again"));
  qInstallMessageHandler(previous);
  QFile::remove(FFolder);
  TLogger::GetInstance()->Error(QStringLiteral("kept again"));
  // "kept" went with the deleted file, and the lost entries were not saved up for later, so the
  // last entry stands alone.
  EXPECT_EQ(TestSupport::ReadAll(FFolder + QStringLiteral("/2019-10-18.log")),
            QByteArray("2019-10-18 01:17:25 Error: kept again\r\n"));
  // One warning each for "lost" and "lost again". ASSERT stops the test before the list is indexed
  // with too few entries.
  ASSERT_EQ(GWarnings.size(), 2) << GWarnings.join(QLatin1Char('\n')).toStdString();
  const QString expected = QStringLiteral("Cannot write the log file ") +
                           QDir::toNativeSeparators(FFolder + QStringLiteral("/2019-10-18.log")) +
                           QStringLiteral(" - Cannot create the folder ") + QDir::toNativeSeparators(FFolder) +
                           QStringLiteral(" - entries are lost until it can be written again.");
  EXPECT_EQ(GWarnings[0], expected);
  EXPECT_EQ(GWarnings[1], expected);
}

TEST_F(LoggerTest, FullDiskLosesTheEntryAndSaysWhatTheSystemSaid) {
  // /dev/full takes the file open and refuses every byte with ENOSPC.
  if (!QFileInfo::exists(QStringLiteral("/dev/full")))
    GTEST_SKIP() << "no /dev/full";
  // Uses the writer directly, since a logger would choose its own file name in the log folder.
  TQueuePrintWriter writer(QStringLiteral("/dev/full"));
  GWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
  writer.Println(QStringLiteral("one"));
  writer.Println(QStringLiteral("two"));
  qInstallMessageHandler(previous);
  // Two refused lines give one warning, the same rule as for a folder that cannot be made.
  ASSERT_EQ(GWarnings.size(), 1);
  EXPECT_EQ(GWarnings[0], QStringLiteral("Cannot write the log file /dev/full - No space left on device - entries are "
                                         "lost until it can be written again."));
}

TEST_F(LoggerTest, AppendersCollectionRules) {
  TAppendersCollection list;
  auto a = std::make_shared<TFileAppender>(FFolder + QStringLiteral("/a.log"));
  a->SetName(QStringLiteral("Alpha"));
  auto b = std::make_shared<TFileAppender>(FFolder + QStringLiteral("/b.log"));
  b->SetName(QStringLiteral("alpha"));
  list.Add(a);
  // Adding the same object again changes nothing, while b is taken although its name equals a's
  // when case is ignored. Three calls leave two entries.
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(list.Count(), 2);
  // When names collide, the earlier entry is found.
  EXPECT_EQ(list.FindByName(QStringLiteral("ALPHA")), a);
  list.Delete(QStringLiteral("missing"));
  // Removes just the first match, so b remains although its name fits too. Deleting an unknown
  // name does nothing.
  list.Delete(QStringLiteral("ALPHA"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0), b);
  EXPECT_EQ(list.FindByName(QStringLiteral("none")), nullptr);
}
