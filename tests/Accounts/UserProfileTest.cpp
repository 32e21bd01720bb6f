/*
 * Runs TUserProfile against real encrypted files in a temporary folder, with the clock held at one
 * moment. Files come either from the profile's own Save or from WriteProfile and WriteDocument,
 * which build the JSON by hand so that odd content can be planted. The constructor does the
 * reading, so the tests open a second profile on the same folder to see what reached the disk. Two
 * layers of encryption matter throughout: Field covers a single value, and the document as a whole
 * is encrypted again. Tests that touch the logger or the cipher switch change state shared by the
 * whole process and put it back at the end.
 */
#include "AccountsTestSupport.h"
#include "Tessel.Clock.h"
#include "Tessel.Logger.h"
#include "UUserProfile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace AccountsTest;

namespace {
// Gives each test its own folder and a fixed date, so no test sees another's profile file.
class UserProfile : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = TestSupport::MakeTempDir(QStringLiteral("profile"));
    FFile = FDir + QStringLiteral("/BrioForAxure.dat");
    // The literal 2019-10-18 in expected save dates, kept-file names and log lines all follows
    // from this moment; changing it means changing them too.
    TClock::SetNowForTesting([] { return QDateTime(QDate(2019, 10, 18), QTime(12, 30)); });
  }
  // The clock is set through a static call and outlives the fixture, so it has to be taken back
  // after each test.
  void TearDown() override { TClock::SetNowForTesting(nullptr); }

  // Goes through the setters, so their checks apply: a mobile number passed as AEmail leaves
  // Email() empty, which SetLastUser's test depends on.
  static TUserInfo Account(const QString &AEmail, const QString &APassword, const QString &AToken) {
    TUserInfo user;
    user.SetEmail(AEmail);
    user.SetPassword(APassword);
    user.SetToken(AToken);
    return user;
  }
  // Keeps the list's own order, so comparing the result checks positions as well as membership.
  static QStringList Emails(const TUserProfile &AProfile) {
    QStringList out;
    for (const auto &user : AProfile.UserList())
      out << user->Email();
    return out;
  }
  // A file as the program writes it, with the given save date.
  void WriteProfile(const TJson &AUsers, const QString &ALastUser, const std::string &ASaveDate = "2019-10-18") {
    TJson doc{{"version", "1.0"}, {"lastSaveDate", ASaveDate}, {"users", AUsers}};
    // A null string leaves the member out altogether, while an empty but non-null one would still
    // be written as an encrypted empty text.
    if (!ALastUser.isNull())
      doc["lastUser"] = Field(ALastUser).toStdString();
    WriteDocument(FFile, doc);
  }

  QString FDir;
  // Must match the name the profile builds from its folder, or planted files would never be read.
  QString FFile;
};
} // namespace

TEST_F(UserProfile, FirstStartCreatesFolderAndEmptyProfile) {
  // Several missing levels, so creating only the last folder would not be enough.
  const QString dir = FDir + QStringLiteral("/not/yet/there");
  TUserProfile profile(dir);
  EXPECT_TRUE(profile.UserList().empty());
  EXPECT_EQ(profile.LastUser(), nullptr);
  const QString file = dir + QStringLiteral("/BrioForAxure.dat");
  EXPECT_EQ(profile.GetFileName(), file);
  ASSERT_TRUE(QFileInfo::exists(file));
  // Compares the decrypted text byte for byte: two-space indentation, no line break at the end,
  // and no "lastUser" while there is none.
  EXPECT_EQ(DecryptFile(file),
            QByteArray("{\n  \"version\": \"1.0\",\n  \"lastSaveDate\": \"2019-10-18\",\n  \"users\": []\n}"));
#ifndef _WIN32 // on Windows the user's own profile folder keeps the file to them; there are no such bits
  EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
#endif
  // Only the profile: no temporary file is left beside it.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("BrioForAxure.dat")});
}

TEST_F(UserProfile, RoundTripThroughTheFile) {
  {
    TUserProfile profile(FDir);
    const TUserInfo ann =
        Account(QStringLiteral("ann@example.com"), QStringLiteral("pw-ann"), QStringLiteral("tok-ann"));
    const TUserInfo bob = Account(QStringLiteral("bob@example.com"), QStringLiteral("12345678"), QString());
    // Each call puts its account at the front, so saving ann and then bob must give bob, ann.
    profile.SetLastUser(&ann);
    profile.SetLastUser(&bob);
    profile.Save();
  }
  // The layout on disk: members in order, every value encrypted on its own.
  const TJson doc = ReadDocument(FFile);
  // Stops here if the document is no object, since the lookups below need one.
  ASSERT_TRUE(doc.is_object());
  std::vector<std::string> keys;
  for (const auto &item : doc.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "lastSaveDate", "users", "lastUser"}));
  EXPECT_EQ(doc["version"], "1.0");
  EXPECT_EQ(doc["lastSaveDate"], "2019-10-18");
  ASSERT_EQ(doc["users"].size(), 2u);
  const TJson &first = doc["users"][0];
  // Walks the iterator instead of looking up names, because a lookup would pass whatever order the
  // members were written in.
  EXPECT_EQ(first.begin().key(), "email");
  EXPECT_EQ(std::next(first.begin()).key(), "password");
  EXPECT_EQ(std::next(first.begin(), 2).key(), "token");
  // Comparing with a fresh Field result works only because the same text always encrypts to the
  // same value.
  EXPECT_EQ(first["email"], Field(QStringLiteral("bob@example.com")).toStdString());
  // Two hex digits make a byte, so 32 digits are 16 bytes: eight characters fill one 8-byte block
  // and padding adds another. An empty text is padding alone, 8 bytes or 16 digits.
  EXPECT_EQ(first["password"].get<std::string>().size(), 32u); // 8 characters: two blocks
  EXPECT_EQ(first["token"].get<std::string>().size(), 16u);    // empty: one block
  EXPECT_EQ(Unfield(doc["lastUser"]), QStringLiteral("bob@example.com"));
  // With the outer layer removed, the addresses must still be unreadable, which proves the values
  // carry their own encryption.
  EXPECT_FALSE(DecryptFile(FFile).contains("example"));

  TUserProfile again(FDir);
  EXPECT_EQ(Emails(again), (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("ann@example.com")}));
  ASSERT_NE(again.LastUser(), nullptr);
  // Compares addresses, not contents: the last user is the list's front entry itself, not a second
  // copy that could drift from it.
  EXPECT_EQ(again.LastUser(), again.UserList().front().get());
  EXPECT_EQ(again.UserList()[0]->Password(), QStringLiteral("12345678"));
  EXPECT_EQ(again.UserList()[1]->Password(), QStringLiteral("pw-ann"));
  EXPECT_EQ(again.UserList()[1]->Token(), QStringLiteral("tok-ann"));
}

TEST_F(UserProfile, SetLastUser) {
  TUserProfile profile(FDir);
  TUserInfo ann = Account(QStringLiteral("ann@example.com"), QStringLiteral("a1"), QStringLiteral("t1"));
  const TUserInfo bob = Account(QStringLiteral("bob@example.com"), QStringLiteral("b1"), QStringLiteral("t2"));
  profile.SetLastUser(&ann);
  profile.SetLastUser(&bob);
  // The same e-mail replaces its entry and moves it to the front.
  ann.SetToken(QStringLiteral("t3"));
  // ann sits at index 1 by now; the list must stay at two entries, with her new token in front.
  profile.SetLastUser(&ann);
  EXPECT_EQ(Emails(profile), (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}));
  EXPECT_EQ(profile.LastUser()->Token(), QStringLiteral("t3"));
  // It keeps a copy.
  ann.SetToken(QStringLiteral("changed"));
  EXPECT_EQ(profile.LastUser()->Token(), QStringLiteral("t3"));
  EXPECT_NE(profile.LastUser(), &ann);
  // Passing the stored entry itself is safe.
  profile.SetLastUser(profile.UserList()[1].get());
  // The argument was the very entry being moved, so its data has to survive the rearranging; the
  // password check below confirms that it did.
  EXPECT_EQ(Emails(profile), (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("ann@example.com")}));
  EXPECT_EQ(profile.LastUser()->Password(), QStringLiteral("b1"));
  // Accounts without e-mail address (a mobile number) change nothing.
  const TUserInfo mobile = Account(QStringLiteral("13800000000"), QStringLiteral("pw"), QStringLiteral("tok"));
  // Guards the premise: if the number were accepted as an address, the checks below would test
  // something else.
  ASSERT_TRUE(mobile.Email().isEmpty());
  profile.SetLastUser(&mobile);
  EXPECT_EQ(profile.UserList().size(), 2u);
  EXPECT_EQ(profile.LastUser()->Email(), QStringLiteral("bob@example.com"));
  // None forgets the last account but keeps the list; the file then has no
  // "lastUser".
  profile.SetLastUser(nullptr);
  EXPECT_EQ(profile.LastUser(), nullptr);
  EXPECT_EQ(profile.UserList().size(), 2u);
  profile.Save();
  EXPECT_FALSE(ReadDocument(FFile).contains("lastUser"));
  // A missing "lastUser" must load as no last account, without costing the stored list.
  TUserProfile again(FDir);
  EXPECT_EQ(again.UserList().size(), 2u);
  EXPECT_EQ(again.LastUser(), nullptr);
}

TEST_F(UserProfile, FailingValueCipherNeverReplacesAGoodProfile) {
  const QString logs = FDir + QStringLiteral("/Logs");
  TLogger::ResetForTesting();
  TLogger::SetLogFolderForTesting(logs);
  // A destructor does the clean-up because a failed ASSERT returns early; otherwise the failing
  // cipher would leak into later tests.
  struct TRestore {
    ~TRestore() {
      SetValueCipherFailureForTest(false);
      TLogger::ResetForTesting();
    }
  } restore;
  const TUserInfo ann = Account(QStringLiteral("ann@example.com"), QStringLiteral("pw-ann"), QStringLiteral("tok-ann"));
  const TUserInfo bob = Account(QStringLiteral("bob@example.com"), QStringLiteral("pw-bob"), QStringLiteral("tok-bob"));
  {
    TUserProfile profile(FDir);
    profile.SetLastUser(&ann);
    profile.Save();
  }
  // The raw encrypted bytes, so even a rewrite with equal content but another layout would be
  // noticed.
  const QByteArray good = TestSupport::ReadAll(FFile);

  // The cipher fails while reading: nothing is known, and nothing is written
  // over the file for the rest of the run, whatever is saved.
  SetValueCipherFailureForTest(true);
  {
    TUserProfile profile(FDir);
    EXPECT_TRUE(profile.UserList().empty());
    // The cipher works again before the save, so only the profile's memory of the failed read can
    // keep the file from being overwritten.
    SetValueCipherFailureForTest(false);
    profile.SetLastUser(&bob);
    profile.Save();
  }
  EXPECT_EQ(TestSupport::ReadAll(FFile), good);

  // The cipher fails while saving: the file and the accounts in memory stay.
  {
    TUserProfile profile(FDir);
    ASSERT_EQ(Emails(profile), QStringList{QStringLiteral("ann@example.com")});
    SetValueCipherFailureForTest(true);
    profile.SetLastUser(&bob);
    profile.Save();
    // The second failing save is there for the log count at the end: it must not add another line.
    profile.Save();
    // Memory and disk part here: bob is in the list although the file still holds only ann.
    EXPECT_EQ(Emails(profile), (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("ann@example.com")}));
    SetValueCipherFailureForTest(false);
  }
  EXPECT_EQ(TestSupport::ReadAll(FFile), good);
  TUserProfile again(FDir);
  ASSERT_NE(again.LastUser(), nullptr);
  EXPECT_EQ(again.LastUser()->Password(), QStringLiteral("pw-ann"));

  // Logged once per run (each profile above stands for one run).
  QString log;
  for (const QString &name : QDir(logs).entryList({QStringLiteral("*.log")}))
    log += QString::fromUtf8(TestSupport::ReadAll(logs + QLatin1Char('/') + name));
  // One line from the run that failed to read and one from the run that failed to save twice; the
  // runs with a working cipher add none.
  EXPECT_EQ(log.count(QStringLiteral("the value cipher failed")), 2) << log.toStdString();
}

TEST_F(UserProfile, SaveDateAfterTodayForgetsEveryAccount) {
  struct Row {
    std::string SaveDate;
    bool Kept;
  };
  const Row rows[] = {
      {"2019-10-19", false}, // tomorrow: the clock was set back
      {"2020-01-01", false}, {"2019-10-18", true}, {"2019-10-17", true}, {"", true},
      {"18/10/2019", true}, // unreadable dates count as now
      {"2019-13-45", true},
  };
  // Each round overwrites the file, so a row's outcome does not depend on the one before.
  for (const Row &r : rows) {
    WriteProfile(
        TJson::array({StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p"), QStringLiteral("t"))}),
        QStringLiteral("ann@example.com"), r.SaveDate);
    TUserProfile profile(FDir);
    // The limit is strict: with today at 2019-10-18, that same date keeps the account and
    // 2019-10-19 drops it.
    EXPECT_EQ(profile.UserList().size(), r.Kept ? 1u : 0u) << r.SaveDate;
    EXPECT_EQ(profile.LastUser() != nullptr, r.Kept) << r.SaveDate;
  }
  // A save date of another kind counts as now, too.
  WriteDocument(FFile, TJson{{"lastSaveDate", 20991018},
                             {"users", TJson::array({StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p"),
                                                                QStringLiteral("t"))})}});
  // The number 20991018 would lie far in the future if it were taken as a date, so the surviving
  // account shows that it was not.
  TUserProfile profile(FDir);
  EXPECT_EQ(profile.UserList().size(), 1u);
}

TEST_F(UserProfile, LastUserMustNameAStoredAccount) {
  const TJson users =
      TJson::array({StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p"), QStringLiteral("t"))});
  WriteProfile(users, QStringLiteral("nobody@example.com"));
  {
    TUserProfile profile(FDir);
    // An unknown last user costs only the last-user pointer; the accounts stay.
    EXPECT_EQ(profile.UserList().size(), 1u);
    EXPECT_EQ(profile.LastUser(), nullptr);
  }
  // The comparison is exact, letter case included.
  WriteProfile(users, QStringLiteral("Ann@example.com"));
  {
    TUserProfile profile(FDir);
    EXPECT_EQ(profile.LastUser(), nullptr);
  }
}

TEST_F(UserProfile, DuplicatesInTheFile) {
  WriteProfile(
      TJson::array({StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p1"), QStringLiteral("first")),
                    StoredUser(QStringLiteral("bob@example.com"), QStringLiteral("p2"), QStringLiteral("t2")),
                    StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p3"), QStringLiteral("second"))}),
      QStringLiteral("ann@example.com"));
  TUserProfile profile(FDir);
  // Loading does not merge equal addresses, so all three entries are there.
  ASSERT_EQ(profile.UserList().size(), 3u);
  // The first match wins, index 0 and not index 2.
  EXPECT_EQ(profile.LastUser(), profile.UserList()[0].get());
  EXPECT_EQ(profile.LastUser()->Token(), QStringLiteral("first"));
  const TUserInfo again = Account(QStringLiteral("ann@example.com"), QStringLiteral("p4"), QStringLiteral("third"));
  profile.SetLastUser(&again);
  // Only the first match is replaced: "first" gives way to "third" at index 0, while "second"
  // stays at index 2.
  ASSERT_EQ(profile.UserList().size(), 3u);
  EXPECT_EQ(profile.UserList()[0]->Token(), QStringLiteral("third"));
  EXPECT_EQ(profile.UserList()[1]->Email(), QStringLiteral("bob@example.com"));
  EXPECT_EQ(profile.UserList()[2]->Token(), QStringLiteral("second"));
}

TEST_F(UserProfile, DamagedValuesReadAsEmpty) {
  TJson badPassword = StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p"), QStringLiteral("tok"));
  badPassword["password"] = "not hex";
  TJson lowerCase = StoredUser(QStringLiteral("bob@example.com"), QStringLiteral("pw"), QStringLiteral("tk"));
  // Changes only the letter case of the hex digits, so the value still decrypts to bob's address.
  lowerCase["email"] = QString::fromStdString(lowerCase["email"].get<std::string>()).toLower().toStdString();
  TJson wrongKind = StoredUser(QStringLiteral("cat@example.com"), QStringLiteral("pw"), QStringLiteral("tk"));
  wrongKind["token"] = 42;
  // Encrypted correctly, but the decrypted text is no e-mail address; only that member is lost.
  TJson invalidEmail = StoredUser(QStringLiteral("no-at-sign"), QStringLiteral("pw"), QStringLiteral("tk"));
  WriteProfile(TJson::array({badPassword, lowerCase, wrongKind, invalidEmail, "not an object"}),
               QStringLiteral("bob@example.com"));

  TUserProfile profile(FDir);
  const auto &list = profile.UserList();
  // Every array element yields an entry, even the plain string, so positions match the file.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]->Email(), QStringLiteral("ann@example.com"));
  // A string that cannot be decrypted empties just its own member; the token beside it survives.
  EXPECT_EQ(list[0]->Password(), QString());
  EXPECT_EQ(list[0]->Token(), QStringLiteral("tok"));
  EXPECT_EQ(list[1]->Email(), QStringLiteral("bob@example.com"));
  EXPECT_EQ(profile.LastUser(), list[1].get());
  // A member of the wrong kind keeps only the e-mail address.
  EXPECT_EQ(list[2]->Email(), QStringLiteral("cat@example.com"));
  EXPECT_EQ(list[2]->Token(), QString());
  // Unlike ann's case, a valid password is lost here because the token beside it is a number.
  EXPECT_EQ(list[2]->Password(), QString());
  EXPECT_EQ(list[3]->Email(), QString());
  EXPECT_EQ(list[3]->Password(), QStringLiteral("pw"));
  EXPECT_EQ(list[4]->Email(), QString());
}

TEST_F(UserProfile, DamagedFilesAreKeptBesideAndGiveAnEmptyProfile) {
  // A folder of its own, since FDir is deleted in every round and the log must last through all of
  // them.
  const QString logs = TestSupport::MakeTempDir(QStringLiteral("logs"));
  TLogger::ResetForTesting();
  TLogger::SetLogFolderForTesting(logs);
  const TJson ann = StoredUser(QStringLiteral("ann@example.com"), QStringLiteral("p"), QStringLiteral("t"));
  struct Row {
    const char *Name;
    std::function<void()> Write;
    // The method named in the log line, which tells the layer that rejected the file: the document
    // as a whole, or the profile's members within it.
    const char *Logged;
  };
  const Row rows[] = {
      {"no cipher text", [&] { TestSupport::WriteAll(FFile, "garbage that is no cipher text at all......."); },
       "TSecurityOptionBase.Open"},
      {"empty file", [&] { TestSupport::WriteAll(FFile, QByteArray()); }, "TSecurityOptionBase.Open"},
      // A truncated file: the cipher's last block is gone.
      {"truncated",
       [&] {
         WriteProfile(TJson::array({ann}), QStringLiteral("ann@example.com"));
         const QByteArray whole = TestSupport::ReadAll(FFile);
         TestSupport::WriteAll(FFile, whole.left(whole.size() - 5));
       },
       "TSecurityOptionBase.Open"},
      {"not an object", [&] { WriteDocument(FFile, QByteArray("[\"ann@example.com\"]")); },
       "TSecurityOptionBase.Open"},
      {"users not an array",
       [&] {
         // A proper JSON object that decrypts and parses, so the damage shows only when the
         // profile reads "users".
         WriteDocument(FFile, TJson{{"users", {{"a", ann}}},
                                    {"lastUser", Field(QStringLiteral("ann@example.com")).toStdString()}});
       },
       "TUserProfile.Open"},
      {"lastUser not a string", [&] { WriteDocument(FFile, TJson{{"users", TJson::array({ann})}, {"lastUser", 7}}); },
       "TUserProfile.Open"},
  };
  const TUserInfo bob = Account(QStringLiteral("bob@example.com"), QStringLiteral("pw"), QStringLiteral("tk"));
  QStringList kept;
  for (const Row &r : rows) {
    // Clears the previous round's profile and its kept copy, which would have the same name
    // because the date never changes.
    QDir(FDir).removeRecursively();
    r.Write();
    // Taken before the profile opens, as opening moves the damaged file aside.
    const QByteArray damaged = TestSupport::ReadAll(FFile);
    {
      TUserProfile profile(FDir);
      EXPECT_TRUE(profile.UserList().empty()) << r.Name;
      EXPECT_EQ(profile.LastUser(), nullptr) << r.Name;
      // Signing in afterwards saves the profile: the damaged file stays beside.
      profile.SetLastUser(&bob);
      profile.Save();
    }
    EXPECT_EQ(TestSupport::ReadAll(FFile + QStringLiteral(".unreadable-2019-10-18")), damaged) << r.Name;
    // The temporary profile lives until the end of the full expression, long enough for the
    // pointer from LastUser to be used.
    EXPECT_EQ(TUserProfile(FDir).LastUser()->Email(), QStringLiteral("bob@example.com")) << r.Name;
    const QStringList lines = TestSupport::LogLines(logs, QDate(2019, 10, 18));
    // last() needs a list that is not empty, so the test stops here if nothing was logged.
    ASSERT_FALSE(lines.isEmpty()) << r.Name;
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("2019-10-18 12:30:00 Error: ") + QLatin1String(r.Logged) +
                                        QLatin1Char(' ') + FFile + QStringLiteral("  ")))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" Kept as BrioForAxure.dat.unreadable-2019-10-18; the defaults are used.")))
        << lines.last().toStdString();
    kept << lines.last();
  }
  // One line per damaged file.
  EXPECT_EQ(TestSupport::LogLines(logs, QDate(2019, 10, 18)), kept);
  TLogger::ResetForTesting();
}
