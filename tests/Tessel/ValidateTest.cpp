/*
 * Runs one table of inputs through the email, mobile number, digit and password checks. A row
 * names its check by a word, RunCheck() turns the word into the call, and one loop compares the
 * result with the expected answer. Several rows sit on both sides of a limit, such as 50 and 51
 * characters for an email or 5 and 6 for a password, so moving a limit means changing its pair of
 * rows.
 */
#include "Tessel.Validate.h"

#include <gtest/gtest.h>

namespace {
struct TCheckCase {
  const char *Check;
  QString Text;
  bool Expected;
};

// A word other than the first three ends in the password check, so a new check needs its own
// branch here before rows can name it. The word is copied to a std::string because == on two char
// pointers would compare addresses.
bool RunCheck(const char *ACheck, const QString &AText) {
  const std::string c = ACheck;
  if (c == "email")
    return IsValidEmail(AText);
  if (c == "mobile")
    return IsValidMobile(AText);
  if (c == "digit")
    return HasDigit(AText);
  return IsValidPassword(AText);
}

// local@domain of exactly ALength characters.
QString EmailOfLength(int ALength) {
  const QString domain = QStringLiteral("@example.com");
  // ALength must be at least 12, the length of the domain part. For 50 this gives 38 letters and
  // the 12 characters of "@example.com".
  return QString(ALength - domain.length(), QLatin1Char('a')) + domain;
}
} // namespace

TEST(Validate, InputChecks) {
  const TCheckCase cases[] = {
      {"email", QStringLiteral("demo@example.com"), true},
      {"email", QStringLiteral("first.last@mail.example.co"), true},
      {"email", QStringLiteral("user@[192.168.0.1]"), true},
      {"email", QStringLiteral("\"quoted name\"@example.com"), true},
      {"email", EmailOfLength(50), true},
      {"email", EmailOfLength(51), false},
      {"email", QStringLiteral("user@localhost"), false},
      {"email", QStringLiteral("user@example.c"), false},
      {"email", QStringLiteral("no-at-sign.example.com"), false},
      {"email", QStringLiteral("two@@example.com"), false},
      {"email", QStringLiteral("a b@example.com"), false},
      {"email", QStringLiteral(" demo@example.com"), false},
      {"email", QString(), false},
      {"mobile", QStringLiteral("13800000000"), true},
      {"mobile", QStringLiteral("23800000000"), false},
      {"mobile", QStringLiteral("1380000000"), false},
      {"mobile", QStringLiteral("138000000000"), false},
      {"mobile", QStringLiteral("1380000000a"), false},
      {"mobile", QString(), false},
      {"digit", QStringLiteral("80a"), true},
      {"digit", QStringLiteral("a8"), true},
      {"digit", QStringLiteral("32767"), true},
      {"digit", QStringLiteral("abc"), false},
      {"digit", QString(), false},
      // Only ASCII digits count: an Arabic-Indic five is no port.
      {"digit", QStringLiteral("\u0665"), false},
      {"password", QStringLiteral("123456"), true},
      {"password", QStringLiteral("12345"), false},
      {"password", QString(), false},
  };
  // All rows share one assertion, so the failure text has to name the check and the input.
  for (const TCheckCase &c : cases)
    EXPECT_EQ(RunCheck(c.Check, c.Text), c.Expected) << c.Check << " '" << c.Text.toStdString() << "'";
}
