#include "Tessel.Validate.h"

#include <QRegularExpression>

namespace {
// The patterns match anywhere unless they anchor themselves; QRegularExpression
// keeps \d and \s to ASCII unless asked otherwise, as PCRE does.
bool Matches(const QString &APattern, const QString &AText) {
  const QRegularExpression re(APattern);
  return re.match(AText).hasMatch();
}

constexpr int MaxEmailLength = 50;
} // namespace

bool IsValidEmail(const QString &AText) {
  static const QString pattern = QStringLiteral(
      R"(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)");
  return AText.length() <= MaxEmailLength && Matches(pattern, AText);
}

bool IsValidMobile(const QString &AText) {
  static const QString pattern = QStringLiteral(R"(^1\d{10}$)");
  return Matches(pattern, AText);
}

bool HasDigit(const QString &AText) {
  static const QString pattern = QStringLiteral(R"([\d]+?)");
  return !AText.isEmpty() && Matches(pattern, AText);
}

bool IsValidPassword(const QString &AText) { return AText.length() > 5; }
