// The options file and the data folders.
#include "Platform.h"
#include "Tessel.Logger.h"
#include "TestSupport.h"
#include "UAppOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
void ExpectDefaults(const TAppOptions &AOptions, const char *ACase) {
  EXPECT_EQ(AOptions.Team()->TeamID, QString()) << ACase;
  EXPECT_EQ(AOptions.Project()->ProjectID, QString()) << ACase;
  EXPECT_EQ(AOptions.BrioData()->PrivateAddress(), QString()) << ACase;
  EXPECT_EQ(AOptions.BrioData()->LastSelectProjectID()->Count(), 0) << ACase;
  EXPECT_FALSE(AOptions.Context()->HasUsed) << ACase;
  EXPECT_EQ(AOptions.Context()->WindowX, 0) << ACase;
  EXPECT_EQ(AOptions.Context()->WindowY, 0) << ACase;
  EXPECT_FALSE(AOptions.Context()->UploadOnPreview) << ACase;
}

const QByteArray DefaultFile = R"({"Team":{"TeamID":""},"Project":{"ProjectID":""},)"
                               R"("BrioData":{"LastSelectProjectID":[],"PrivateAddress":""},)"
                               R"("Context":{"HasUsed":"False","WindowX":0,"WindowY":0,"UploadOnPreview":"False"}})";
} // namespace

// These paths are where existing installations keep their data, so a change here would make the
// program start without the stored options.
TEST(AppOptions, DataFolders) {
  const QString root = Platform::RoamingAppDataDir();
  EXPECT_EQ(GetAppDataDir(), root + QStringLiteral("/BrioForAxure"));
  EXPECT_EQ(GetConfigDir(), root + QStringLiteral("/BrioForAxure/config"));
  EXPECT_EQ(GetLanguageDir(), root + QStringLiteral("/BrioForAxure/language"));
  EXPECT_EQ(TAppOptions::FileName(), root + QStringLiteral("/BrioForAxure/options.oco"));
}

TEST(AppOptions, SavedFileIsExactAndReadsBack) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/options.oco");
  TAppOptions options;
  EXPECT_EQ(options.ToJson(), DefaultFile);

  options.Team()->TeamID = QStringLiteral("团队-1");
  options.Project()->ProjectID = QStringLiteral("p\"9\\");
  options.BrioData()->SetPrivateAddress(QStringLiteral("https://brio.example.test/a/b/"));
  options.BrioData()->SetLastSelectProjectID(QStringLiteral("t1"), QStringLiteral("p1"));
  options.BrioData()->SetLastSelectProjectID(QStringLiteral("t2"), QStringLiteral("p2"));
  options.BrioData()->SetLastSelectProjectID(QStringLiteral("t1"), QStringLiteral("p3"));
  options.Context()->HasUsed = true;
  options.Context()->WindowX = -12;
  options.Context()->WindowY = 345;
  options.Context()->UploadOnPreview = true;
  ASSERT_TRUE(options.SaveToFile(file));
  EXPECT_EQ(TestSupport::ReadAll(file),
            QByteArray(R"({"Team":{"TeamID":"\u56E2\u961F-1"},"Project":{"ProjectID":"p\"9\\"},)"
                       R"("BrioData":{"LastSelectProjectID":[{"Key":"t1","Value":"p3"},{"Key":"t2","Value":"p2"}],)"
                       R"("PrivateAddress":"https:\/\/brio.example.test\/a\/b\/"},)"
                       R"("Context":{"HasUsed":"True","WindowX":-12,"WindowY":345,"UploadOnPreview":"True"}})"));

  const auto back = TAppOptions::LoadFromFile(file);
  EXPECT_EQ(back->Team()->TeamID, QStringLiteral("团队-1"));
  EXPECT_EQ(back->Project()->ProjectID, QStringLiteral("p\"9\\"));
  EXPECT_EQ(back->BrioData()->PrivateAddress(), QStringLiteral("https://brio.example.test/a/b/"));
  EXPECT_EQ(back->BrioData()->GetLastSelectProjectID(QStringLiteral("t1")), QStringLiteral("p3"));
  EXPECT_EQ(back->BrioData()->GetLastSelectProjectID(QStringLiteral("t2")), QStringLiteral("p2"));
  EXPECT_EQ(back->BrioData()->GetLastSelectProjectID(QStringLiteral("T1")), QString());
  EXPECT_TRUE(back->Context()->HasUsed);
  EXPECT_EQ(back->Context()->WindowX, -12);
  EXPECT_EQ(back->Context()->WindowY, 345);
  EXPECT_TRUE(back->Context()->UploadOnPreview);
  EXPECT_EQ(back->ToJson(), TestSupport::ReadAll(file));

  // A file of an earlier version, without the upload on every preview: read
  // whole, with that option off.
  TestSupport::WriteAll(file, R"({"Team":{"TeamID":"t"},"Context":{"HasUsed":"True","WindowX":3,"WindowY":4}})");
  const auto earlier = TAppOptions::LoadFromFile(file);
  EXPECT_EQ(earlier->Team()->TeamID, QStringLiteral("t"));
  EXPECT_EQ(earlier->Context()->WindowY, 4);
  EXPECT_FALSE(earlier->Context()->UploadOnPreview);
  EXPECT_TRUE(QFileInfo::exists(file));
}

// Runs each damaged input through a real load. The fixed date serves twice: it stamps the log
// lines and names the copy that is kept.
TEST(AppOptions, BrokenFilesAreKeptBesideAndGiveDefaults) {
  const TestSupport::TLogCapture log(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
  const QString dir = TestSupport::MakeTempDir();
  const QString file = dir + QStringLiteral("/options.oco");
  struct TCase {
    const char *Name;
    QByteArray Bytes;
  };
  // A valid document in itself. Dropping its last nine bytes ends it inside the name WindowY,
  // after a complete Team object, so the defaults expected below show that nothing is taken from
  // the readable part.
  const QByteArray full = R"({"Team":{"TeamID":"t"},"Context":{"HasUsed":"True","WindowX":3,"WindowY":4}})";
  // The last three inputs are well-formed JSON with a value of the wrong kind or size;
  // 99999999999, for one, does not fit in 32 bits. A single bad value rejects the whole document,
  // even where the TeamID "t" beside it is good.
  const TCase cases[] = {
      {"truncated", full.left(full.size() - 9)},
      {"not JSON", "HasUsed=True"},
      {"empty", ""},
      {"a number too large", R"({"Team":{"TeamID":"t"},"Context":{"WindowX":99999999999}})"},
      {"a Boolean that is no name", R"({"Team":{"TeamID":"t"},"Context":{"HasUsed":"yes"}})"},
      {"an array where an object belongs", R"({"Team":["t"]})"},
  };
  for (const TCase &c : cases) {
    // Clears the copy kept in the round before. The date is fixed, so each round uses the same
    // name for it, and a leftover could be mistaken for this round's result.
    QDir(dir).removeRecursively();
    TestSupport::WriteAll(file, c.Bytes);
    ExpectDefaults(*TAppOptions::LoadFromFile(file), c.Name);
    EXPECT_FALSE(QFileInfo::exists(file)) << c.Name;
    EXPECT_EQ(TestSupport::ReadAll(file + QStringLiteral(".unreadable-2026-12-14")), c.Bytes) << c.Name;
    // The capture runs on through all rounds, so the last line is the one that belongs to this
    // case.
    const QStringList lines = log.Lines();
    ASSERT_FALSE(lines.isEmpty()) << c.Name;
    EXPECT_EQ(lines.last(), QStringLiteral("2026-12-14 09:00:00 Error: TAppOptions.Load ") + file +
                                QStringLiteral("  The file is not a valid options document. Kept as "
                                               "options.oco.unreadable-2026-12-14; the defaults are used."))
        << c.Name;
  }
  // One line for each case in total: no load reported its problem twice.
  EXPECT_EQ(log.Lines().size(), std::size(cases));

  // A missing file is the ordinary first start: defaults, and no log line.
  ExpectDefaults(*TAppOptions::LoadFromFile(dir + QStringLiteral("/missing.oco")), "missing");
  EXPECT_EQ(log.Lines().size(), std::size(cases));
}

// The damaged file is loaded while its folder is read-only, so it can't be moved aside. The
// options object must remember that and refuse later saves, because writing would destroy the only
// copy of the user's data.
TEST(AppOptions, UnreadableFileThatCannotBeMovedIsNeverWrittenOver) {
  const TestSupport::TLogCapture log(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
  // Drops an instance left by an earlier test; otherwise AppOptions() below would return it
  // without reading the damaged file.
  FreeAppOptions();
  const QString dir = GetAppDataDir();
  QDir(dir).removeRecursively();
  const QByteArray damaged = "{\"Team\":{\"TeamID\":\"t";
  TestSupport::WriteAll(TAppOptions::FileName(), damaged);
  if (!TestSupport::FreezeFolder(dir))
    GTEST_SKIP() << "no way to make a folder read-only here";
  ExpectDefaults(*AppOptions(), "left alone");
  TestSupport::ThawFolder(dir);
  // Thawed, the save at exit would succeed: still the file stays as it was.
  AppOptions()->Team()->TeamID = QStringLiteral("new");
  AppOptions()->Save();
  FreeAppOptions();
  EXPECT_EQ(TestSupport::ReadAll(TAppOptions::FileName()), damaged);
  const QStringList lines = log.Lines();
  // The single line comes from the load. Neither the refused Save nor FreeAppOptions adds another.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("), so it is left as it is and not written over.")))
      << lines[0].toStdString();
  QDir(dir).removeRecursively();
}

// Absent members keep their defaults and the unknown member Extra is passed over, so an incomplete
// document is not treated as a broken one.
TEST(AppOptions, FileWithoutContextKeepsContextDefaults) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/options.oco");
  TestSupport::WriteAll(file,
                        R"({"Team":{"TeamID":"t7"},"Project":{"ProjectID":"p7"},"Extra":1,)"
                        R"("BrioData":{"LastSelectProjectID":[{"Key":"a","Value":"1"},{"Key":"a","Value":"2"}]}})");
  const auto options = TAppOptions::LoadFromFile(file);
  EXPECT_EQ(options->Team()->TeamID, QStringLiteral("t7"));
  EXPECT_EQ(options->Project()->ProjectID, QStringLiteral("p7"));
  EXPECT_FALSE(options->Context()->HasUsed);
  EXPECT_EQ(options->Context()->WindowX, 0);

  // A hand-edited file may repeat a key: Get takes the first, Push sets both.
  TMapEntity *map = options->BrioData()->LastSelectProjectID();
  EXPECT_EQ(map->Get(QStringLiteral("a")), QStringLiteral("1"));
  map->Push(QStringLiteral("a"), QStringLiteral("9"));
  // Push adds no entry for a key that exists, so the count stays at 2 while both values change
  // from 1 and 2 to 9.
  ASSERT_EQ(map->Count(), 2);
  EXPECT_EQ(map->Items(0)->Value, QStringLiteral("9"));
  EXPECT_EQ(map->Items(1)->Value, QStringLiteral("9"));
}

TEST(AppOptions, AccessorLoadsOnceAndSaveReplacesTheFile) {
  const TestSupport::TLogCapture log(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
  FreeAppOptions();
  QDir(GetAppDataDir()).removeRecursively();
  // Without a data folder Save fails, creates nothing and leaves one log line.
  AppOptions()->Team()->TeamID = QStringLiteral("x");
  AppOptions()->Save();
  EXPECT_FALSE(QFile::exists(TAppOptions::FileName()));
  EXPECT_FALSE(QDir(GetAppDataDir()).exists());
  ASSERT_EQ(log.Lines().size(), 1);
  EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("2026-12-14 09:00:00 Error: TAppOptions.Save ") +
                                        TAppOptions::FileName() + QStringLiteral("  ")))
      << log.Lines()[0].toStdString();
  // Longer than the prefix alone, so some reason must follow it. The wording is left open because
  // it may differ between systems.
  EXPECT_GT(log.Lines()[0].size(), (QStringLiteral("2026-12-14 09:00:00 Error: TAppOptions.Save ") +
                                    TAppOptions::FileName() + QStringLiteral("  "))
                                       .size());
  FreeAppOptions();

  QDir().mkpath(GetAppDataDir());
  TestSupport::WriteAll(TAppOptions::FileName(), "{broken");
  TAppOptions *options = AppOptions();
  EXPECT_EQ(AppOptions(), options);
  ExpectDefaults(*options, "broken file");
  // Saving is allowed here because the broken file could be moved aside first, unlike in the test
  // with the read-only folder.
  options->Context()->HasUsed = true;
  options->Save();
  FreeAppOptions();
  // The instance was released, so this call reads the file again and the value must have come from
  // disk.
  EXPECT_TRUE(AppOptions()->Context()->HasUsed);
  // Exactly two files: the save leaves no temporary file behind.
  EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files),
            QStringList({QStringLiteral("options.oco"), QStringLiteral("options.oco.unreadable-2026-12-14")}));
  EXPECT_EQ(TestSupport::ReadAll(TAppOptions::FileName() + QStringLiteral(".unreadable-2026-12-14")),
            QByteArray("{broken"));
  EXPECT_EQ(log.Lines().size(), 2);
  FreeAppOptions();
  QDir(GetAppDataDir()).removeRecursively();
}
