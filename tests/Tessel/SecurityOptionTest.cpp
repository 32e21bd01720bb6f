/*
 * Checks how an encrypted JSON document is created, saved, reopened and recovered from bad
 * contents on disk. A small subclass opens its file as it is constructed, so a test prepares the
 * path or the bytes first and then builds the document. Two helpers go round the document class
 * and use the stream cipher with the same pass phrase: one reads back what was saved, the other
 * plants chosen text for the document to find. Tests that check the log fix the clock beforehand,
 * since the date shows up in log lines and file names.
 */
#include "Platform.h"
#include "BrioConfig.h"
#include "Tessel.Clock.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Logger.h"
#include "Tessel.SecurityOption.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// A small encrypted document in a folder of the test's own.
class TTestDocument : public TSecurityOptionBase {
public:
  // Open is called in the body because by then FFileName is set and the overrides below are in
  // force; from the base's constructor neither would hold.
  explicit TTestDocument(QString AFileName) : FFileName(std::move(AFileName)) { Open(); }
  QString GetFileName() const override { return FFileName; }
  QString GetDefaultJSON() const override { return QStringLiteral("{\"lastUser\":\"\"}"); }
  TJson &Doc() { return FData; }
  QString Enc(const QString &AValue) const { return EncryptField(AValue); }
  QString Dec(const QString &AText) const { return DecryptField(AText); }

private:
  QString FFileName;
};

// The document text inside an encrypted file.
QByteArray DecryptFile(const QString &AFileName) {
  QFile file(AFileName);
  // The failure texts in angle brackets are not JSON, so a comparison with the expected document
  // fails and shows which step went wrong.
  if (!file.open(QIODevice::ReadOnly))
    return "<unreadable>";
  QByteArray plain;
  QBuffer out(&plain);
  out.open(QIODevice::ReadWrite);
  if (!TDesUtil::DecryptStream(out, file, QString::fromLatin1(BrioConfig::ProfilePassPhrase)))
    return "<undecryptable>";
  return plain;
}

// The text is taken by value because QBuffer needs an array it may modify. A failed assertion
// leaves only this helper, before the file is written; the calling test goes on.
void EncryptToFile(const QString &AFileName, QByteArray APlain) {
  QByteArray cipher;
  QBuffer in(&APlain), out(&cipher);
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::ReadWrite);
  ASSERT_TRUE(TDesUtil::EntryptStream(in, out, QString::fromLatin1(BrioConfig::ProfilePassPhrase)));
  TestSupport::WriteAll(AFileName, cipher);
}
} // namespace

TEST(SecurityOption, MissingFileWritesTheDefaultOwnerOnly) {
  // Neither "deep" nor "er" exists yet, so writing the default has to create the folders as well.
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/deep/er/doc.dat");
  TTestDocument doc(file);
  EXPECT_EQ(doc.Data(), TAppOptionBase::TJson::parse(R"({"lastUser":""})"));
  ASSERT_TRUE(QFileInfo::exists(file));
#ifndef _WIN32 // on Windows the user's own profile folder keeps the file to them; there are no such bits
  // Qt also reports the current user's own rights as the User bits, so those are masked out. What
  // remains must be exactly owner read and write: one group, other or execute bit fails the test.
  EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
  // Encrypted on disk, readable with the pass phrase, pretty-printed.
  EXPECT_FALSE(TestSupport::ReadAll(file).contains("lastUser"));
  EXPECT_EQ(DecryptFile(file), QByteArray("{\n  \"lastUser\": \"\"\n}"));
}

TEST(SecurityOption, SaveAndReopenKeepsMembersInOrder) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/doc.dat");
  {
    TTestDocument doc(file);
    // Drops the default's "lastUser", which would otherwise appear in the dump compared below.
    doc.Clear();
    EXPECT_TRUE(doc.Data().empty());
    doc.Doc()["zeta"] = "1";
    doc.Doc()["alpha"] = TAppOptionBase::TJson::array({1, 2});
    doc.Doc()["mid"] = "\u00e9t\u00e9";
    doc.Save();
  }
  TTestDocument again(file);
  // Compared as text because order matters: "zeta" went in first and must come out first, where a
  // sorted map would put "alpha" ahead.
  EXPECT_EQ(again.Data().dump(), R"({"zeta":"1","alpha":[1,2],"mid":"été"})");
#ifndef _WIN32 // on Windows the user's own profile folder keeps the file to them; there are no such bits
  EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
#endif
}

namespace {
const QDateTime LogNow(QDate(2019, 10, 18), QTime(9, 0));
} // namespace

TEST(SecurityOption, UnreadableFilesAreKeptBesideAndTheDefaultTakesOver) {
  const TestSupport::TLogCapture log(LogNow);
  const QString dir = TestSupport::MakeTempDir();
  struct Row {
    const char *Name;
    std::function<void(const QString &)> Write;
    const char *Reason;
  };
  // The first three rows fail at decryption. The last two decrypt properly but are refused for
  // their content: an array is valid JSON yet no object, and the other text stops before its
  // value.
  const Row rows[] = {
      {"garbage", [](const QString &f) { TestSupport::WriteAll(f, QByteArray(200, '\x17')); },
       "The file cannot be decrypted."},
      {"empty", [](const QString &f) { TestSupport::WriteAll(f, QByteArray()); }, "The file cannot be decrypted."},
      {"plain JSON", [](const QString &f) { TestSupport::WriteAll(f, "{\"lastUser\":\"x\",\"other\":1}"); },
       "The file cannot be decrypted."},
      {"array", [](const QString &f) { EncryptToFile(f, "[1,2,3]"); },
       "The decrypted file does not hold a JSON object."},
      {"broken JSON", [](const QString &f) { EncryptToFile(f, "{\"lastUser\": "); },
       "The decrypted file does not hold a JSON object."},
  };
  QStringList expectedLog;
  for (const Row &r : rows) {
    const QString file = dir + QLatin1Char('/') + QLatin1String(r.Name) + QStringLiteral(".dat");
    r.Write(file);
    // Read before the document is built, because opening puts the default in this file's place.
    const QByteArray damaged = TestSupport::ReadAll(file);
    TTestDocument doc(file);
    EXPECT_EQ(doc.Data(), TAppOptionBase::TJson::parse(R"({"lastUser":""})")) << r.Name;
    // The default document is written at once; the damaged bytes are kept
    // beside it, unchanged, for someone to rescue.
    EXPECT_EQ(DecryptFile(file), QByteArray("{\n  \"lastUser\": \"\"\n}")) << r.Name;
    // The kept name is the whole old name plus a suffix with the fixed date, such as
    // "empty.dat.unreadable-2019-10-18".
    const QString kept = QLatin1String(r.Name) + QStringLiteral(".dat.unreadable-2019-10-18");
    EXPECT_EQ(TestSupport::ReadAll(dir + QLatin1Char('/') + kept), damaged) << r.Name;
    expectedLog << QStringLiteral("2019-10-18 09:00:00 Error: TSecurityOptionBase.Open ") + file +
                       QStringLiteral("  ") + QLatin1String(r.Reason) + QStringLiteral(" Kept as ") + kept +
                       QStringLiteral("; the defaults are used.");
  }
  EXPECT_EQ(log.Lines(), expectedLog);
}

TEST(SecurityOption, UnreadableFileThatCannotBeMovedIsNeverWrittenOver) {
  const TestSupport::TLogCapture log(LogNow);
  const QString dir = TestSupport::MakeTempDir();
  const QString file = dir + QStringLiteral("/doc.dat");
  TestSupport::WriteAll(file, "not a cipher text");
  // Frozen only after the file is in place, so that the file can be read but not renamed.
  if (!TestSupport::FreezeFolder(dir))
    GTEST_SKIP() << "no way to make a folder read-only here";
  TTestDocument doc(file);
  EXPECT_EQ(doc.Data(), TAppOptionBase::TJson::parse(R"({"lastUser":""})"));
  // Thawed, a save would succeed: still nothing is written over the file.
  TestSupport::ThawFolder(dir);
  doc.Doc()["lastUser"] = "y";
  doc.Save();
  // The document must remember that its file was not kept aside, since the folder no longer stops
  // the save.
  EXPECT_EQ(TestSupport::ReadAll(file), QByteArray("not a cipher text"));
  const QStringList lines = log.Lines();
  // One line in all: the refused save adds none. This is an assertion because lines[0] is read
  // next.
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("The file cannot be decrypted. It cannot be kept aside (")));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("), so it is left as it is and not written over.")));
}

TEST(SecurityOption, ByteOrderMarkSelectsTheEncoding) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/doc.dat");
  QByteArray utf16("\xFF\xFE", 2);
  const QString text = QStringLiteral("{\"name\":\"\u00e9\u4e2d\"}");
  // Two bytes for each UTF-16 unit, in the machine's own order; that agrees with the FF FE mark on
  // a little-endian machine.
  utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  EncryptToFile(file, utf16);
  TTestDocument doc(file);
  EXPECT_EQ(doc.Data().value("name", ""), "\u00e9\u4e2d");
}

TEST(SecurityOption, FieldCipherNeverFails) {
  TTestDocument doc(TestSupport::MakeTempDir() + QStringLiteral("/doc.dat"));
  const QString hex = doc.Enc(QStringLiteral("someone@example.com"));
  // The address is 19 bytes long; 48 hex digits are 24 bytes, the next multiple of 8.
  EXPECT_EQ(hex.size(), 48);
  EXPECT_EQ(doc.Dec(hex), QStringLiteral("someone@example.com"));
  // Text ending in a null character, like text that is not hex, gives an empty string instead of
  // an error.
  EXPECT_EQ(doc.Enc(QStringLiteral("abc") + QChar(0)), QString());
  EXPECT_EQ(doc.Dec(QStringLiteral("not hex at all")), QString());
}

TEST(SecurityOption, WriteFailureIsLoggedWithoutContent) {
  const QString base = TestSupport::MakeTempDir();
  const QString logs = base + QStringLiteral("/Logs");
  TLogger::ResetForTesting();
  TLogger::SetLogFolderForTesting(logs);
  // Fixes the day, and with it the log file's name read below.
  TClock::SetNowForTesting([] { return QDateTime(QDate(2019, 10, 18), QTime(9, 0)); });
  // The file's folder is a plain file, so nothing can be written.
  TestSupport::WriteAll(base + QStringLiteral("/blocker"), "x");
  const QString file = base + QStringLiteral("/blocker/doc.dat");
  {
    TTestDocument doc(file);
    doc.Doc()["secret"] = "hunter2-secret";
    doc.Save();
    EXPECT_EQ(doc.Data().value("secret", ""), "hunter2-secret"); // memory unchanged
  }
  const QByteArray log = TestSupport::ReadAll(logs + QStringLiteral("/2019-10-18.log"));
  // The clock and logger are shared by the whole process, so both are put back before the checks.
  TClock::SetNowForTesting(nullptr);
  TLogger::ResetForTesting();
  const QByteArray expected = QString(QStringLiteral("Error: TSecurityOptionBase.Save ") + file + QStringLiteral("  ")).toUtf8();
  EXPECT_TRUE(log.contains(expected)) << log.toStdString();
  // Only the start of the value is searched for, so a shortened copy in the log would be caught
  // too.
  EXPECT_FALSE(log.contains("hunter2"));
}
