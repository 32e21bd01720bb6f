/*
 * Checks the helpers for MD5 text, random text, folder creation, setting damaged files aside,
 * raising errors and turning numbers and points into text and back. The folder and file cases work
 * on real directories and look at the disk afterwards, so a helper that returns without doing its
 * work is noticed. The set-aside case also replaces the clock with a function that reads a local
 * variable, and has to remove it again before it ends. Error cases check the exception type and,
 * where users would see it, the message.
 */
#include "Platform.h"
#include "Tessel.Clock.h"
#include "Tessel.Exceptions.h"
#include "Tessel.SystemUtils.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(SystemUtils, MD5Hex) {
  // The digests are in uppercase hex, so a helper that returned lowercase would fail here.
  EXPECT_EQ(MD5Hex(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
  // UTF-8 bytes of the text, not UTF-16.
  EXPECT_EQ(MD5Hex(QStringLiteral("\u00e9")), MD5Hex(QByteArray("\xc3\xa9")));
}

TEST(SystemUtils, RandomText) {
  const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]{10}$"));
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const QString t = RandomText(10);
    EXPECT_TRUE(alnum.match(t).hasMatch()) << t.toStdString();
    seen.insert(t);
  }
  // Ten places with 62 possible characters make a repeat in 50 draws very unlikely. The limit
  // still tolerates four repeats (46 distinct texts pass), but a generator that keeps returning
  // the same text fails.
  EXPECT_GT(seen.size(), 45);
  EXPECT_TRUE(RandomText(0).isEmpty());
}

TEST(SystemUtils, CreateDirectoriesBuildsTheChain) {
  const QString base = TestSupport::MakeTempDir();
  const QString deep = base + QStringLiteral("/a/b/c");
  CreateDirectories(deep);
  EXPECT_TRUE(QFileInfo(deep).isDir());
  CreateDirectories(deep); // existing: nothing to do
  // Given a file path, the helper creates the parent chain and stops there: x/y must exist,
  // file.txt must not.
  CreateFileDirectory(base + QStringLiteral("/x/y/file.txt"));
  EXPECT_TRUE(QFileInfo(base + QStringLiteral("/x/y")).isDir());
  EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/x/y/file.txt")));
}

TEST(SystemUtils, CreateDirectoriesRelativeGoesUnderDocuments) {
  // Taken before the call, to show that the relative path is resolved without moving the process
  // to another folder.
  const QString cwd = QDir::currentPath();
  CreateDirectories(QStringLiteral("brio-rel/one"));
  EXPECT_TRUE(QFileInfo(Platform::DocumentsDir() + QStringLiteral("/brio-rel/one")).isDir());
  EXPECT_EQ(QDir::currentPath(), cwd) << "the process's current folder stays";
}

TEST(SystemUtils, CreateDirectoriesErrors) {
  const QString base = TestSupport::MakeTempDir();
  // The loop adds 101 levels below the temporary folder, so the path is more than 100 levels deep
  // wherever that folder lies.
  QString tooDeep = base;
  for (int i = 0; i < 101; ++i)
    tooDeep += QStringLiteral("/d");
  EXPECT_THROW(CreateDirectories(tooDeep), EDirPathError);
  // EXPECT_THROW does not hand out the exception, so a second call is made to read its message.
  try {
    CreateDirectories(tooDeep);
  } catch (const EDirPathError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Dir is Invalid."));
  }
  // A plain file stands where a folder is needed, so "sub" cannot be created. That has to surface
  // as an error, not as a silent return.
  TestSupport::WriteAll(base + QStringLiteral("/file"), "x");
  EXPECT_THROW(CreateDirectories(base + QStringLiteral("/file/sub")), ETesselError);
}

TEST(SystemUtils, UnreadableFilesAreSetAsideUnderDatedNamesAndFewAreKept) {
  const QString dir = TestSupport::MakeTempDir();
  const QString file = dir + QStringLiteral("/options.oco");
  QDate today(2026, 12, 14);
  // The lambda holds today by reference, so assigning to the variable in the loop moves the clock.
  TClock::SetNowForTesting([&] { return QDateTime(today, QTime(8, 0)); });
  // Twice on one day, then on three later days: the copies keep their
  // bytes, the names sort by day and number, and only the three newest stay.
  const struct {
    QDate Day;
    const char *Name;
  } steps[] = {{{2026, 12, 14}, "options.oco.unreadable-2026-12-14"},
               {{2026, 12, 14}, "options.oco.unreadable-2026-12-14-2"},
               {{2026, 12, 15}, "options.oco.unreadable-2026-12-15"},
               {{2027, 1, 2}, "options.oco.unreadable-2027-01-02"},
               {{2027, 1, 2}, "options.oco.unreadable-2027-01-02-2"}};
  int n = 0;
  // Each turn writes the file anew, because the call before has moved it away. The numbered bytes
  // ("damaged 1" to "damaged 5") show that a copy holds its own content and not that of another
  // turn.
  for (const auto &step : steps) {
    today = step.Day;
    const QByteArray bytes = "damaged " + QByteArray::number(++n);
    TestSupport::WriteAll(file, bytes);
    EXPECT_EQ(SetAsideUnreadableFile(file), dir + QLatin1Char('/') + QLatin1String(step.Name));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(TestSupport::ReadAll(dir + QLatin1Char('/') + QLatin1String(step.Name)), bytes);
  }
  // Files of other names beside it are never touched.
  TestSupport::WriteAll(dir + QStringLiteral("/BrioForAxure.dat"), "x");
  TestSupport::WriteAll(dir + QStringLiteral("/options.oco.unreadable-notes"), "y");
  TestSupport::WriteAll(file, "damaged again");
  // The clock still stands at 2027-01-02, where the plain name and -2 are taken, so this copy gets
  // -3. The three newest are now all of that day, and the one of 2026-12-15 has to go.
  SetAsideUnreadableFile(file);
  // Removed here, ahead of the possible skip below, since the function refers to a local variable.
  TClock::SetNowForTesting(nullptr);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
            QStringList({QStringLiteral("BrioForAxure.dat"), QStringLiteral("options.oco.unreadable-2027-01-02"),
                         QStringLiteral("options.oco.unreadable-2027-01-02-2"),
                         QStringLiteral("options.oco.unreadable-2027-01-02-3"),
                         QStringLiteral("options.oco.unreadable-notes")}));

  // A file that cannot be moved raises with the system's reason.
  TestSupport::WriteAll(file, "stuck");
  // Moving a file needs write access to its folder, so a read-only folder is enough to make the
  // move fail.
  if (!TestSupport::FreezeFolder(dir))
    GTEST_SKIP() << "no way to make a folder read-only here";
  try {
    SetAsideUnreadableFile(file);
    ADD_FAILURE() << "no error";
  } catch (const ETesselError &E) {
    EXPECT_FALSE(E.Message().isEmpty());
  }
  // Thawed first, then read: a failed move must leave the file in place with its bytes.
  TestSupport::ThawFolder(dir);
  EXPECT_EQ(TestSupport::ReadAll(file), QByteArray("stuck"));
}

TEST(SystemUtils, ErrorsAndAssertions) {
  // The ETesselError handler stands first so that an error of that type ends there as a failure.
  // What is expected is an Exception whose Message() and what() carry the same text.
  try {
    RaiseGeneralError();
    FAIL();
  } catch (const ETesselError &) {
    FAIL() << "the general error is not a system error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("UnKnown Error."));
    EXPECT_STREQ(e.what(), "UnKnown Error.");
  }
  EXPECT_THROW(RaiseSystemError(QStringLiteral("m")), ETesselError);
  EXPECT_NO_THROW(TesselAssert(true, QStringLiteral("fine")));
  EXPECT_THROW(TesselAssert(false, QStringLiteral("bad")), EAssertionFailed);
}

TEST(SystemUtils, InvariantConversions) {
  EXPECT_EQ(PointToStr(QPoint(3, -4)), QStringLiteral("(3,-4)"));
  EXPECT_EQ(PointFToStr(QPointF(1.5, -0.25)), QStringLiteral("(1.5,-0.25)"));
  // Blanks around the brackets and the numbers are accepted when reading, although PointToStr
  // writes none.
  EXPECT_EQ(StrToPoint(QStringLiteral(" ( 3 , -4 ) ")), QPoint(3, -4));
  EXPECT_EQ(StrToPointF(QStringLiteral("(1.5, 2)")), QPointF(1.5, 2));
  EXPECT_EQ(StrToRectF(RectFToStr(QRectF(1, 2, 3, 4))), QRectF(1, 2, 3, 4));
  // 0.1 has no exact binary form; the short text is expected, not a long run of digits.
  EXPECT_EQ(FloatToStrInv(0.1), QStringLiteral("0.1"));
  EXPECT_DOUBLE_EQ(StrToFloatInv(QStringLiteral("12.5")), 12.5);
  // No text, no brackets, no number, one number too few and one too many: each has to raise
  // instead of giving a half-filled point.
  for (const char *bad : {"", "1,5", "abc", "(1)", "(1,2,3)"})
    EXPECT_THROW(StrToPointF(QString::fromLatin1(bad)), ETesselError) << bad;
  EXPECT_THROW(StrToFloatInv(QStringLiteral("1,5")), ETesselError);
}
