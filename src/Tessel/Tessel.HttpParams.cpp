/*
 * Keeps ordered lists of name-value pairs and writes them as percent-encoded text. Both ways of
 * adding trim the name and then share one append step, which drops an earlier pair of that name.
 * Lookups and removal compare the name as given, untrimmed. Values are stored raw and encoded only
 * when the text is built.
 */
#include "Tessel.HttpParams.h"

#include "Tessel.Exceptions.h"

#include <algorithm>

namespace {
bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

bool IsKept(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
         C == '_' || C == '~';
}

QString TrimName(const QString &AName) {
  qsizetype first = 0;
  qsizetype last = AName.size();
  while (first < last && AName.at(first).unicode() < 33)
    ++first;
  while (last > first && AName.at(last - 1).unicode() < 33)
    --last;
  return AName.mid(first, last - first);
}
} // namespace

QString EncodeParamValue(const QString &AValue, bool ASpaceAsPlus) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = AValue.toUtf8();
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes.at(i));
    // The bound keeps both digit reads inside the bytes. "a%2fb%" becomes "a%2fb%25": the first
    // "%" has its two digits, the last has none and is encoded.
    if (c == '%' && i + 2 < bytes.size() && IsHexDigit(bytes.at(i + 1)) && IsHexDigit(bytes.at(i + 2))) {
      // Already encoded: keep it, so nothing is encoded twice.
      out.append(bytes.constData() + i, 3);
      i += 2;
    } else if (IsKept(c)) {
      out.append(static_cast<char>(c));
    } else if (c == ' ' && ASpaceAsPlus) {
      out.append('+');
    } else {
      out.append('%');
      // High half first: "é" is the UTF-8 bytes C3 A9 and becomes "%C3%A9".
      out.append(hex[c >> 4]);
      out.append(hex[c & 0x0F]);
    }
  }
  return QString::fromLatin1(out);
}

// Only the value is encoded; the name goes out as stored.
QString TParamPair::ToValue(const QString &ADelimiter) const { return Header + ADelimiter + EncodeParamValue(Value); }

void TParamHeaders::Append(std::unique_ptr<TParamPair> APair) {
  // The new pair goes to the end, not to the old place: a=1, b=2, then a=3 gives "b=2&a=3".
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const auto &p) { return p->Header == APair->Header; });
  if (found != FList.end())
    FList.erase(found);
  FList.push_back(std::move(APair));
}

void TParamHeaders::Add(const QString &AName, const QString &AValue) {
  Append(std::make_unique<TParamPair>(TrimName(AName), AValue));
}

void TParamHeaders::AddFormHeader(const QString &AName, const QString &AValue, TFormHeaderType AType) {
  Append(std::make_unique<TFormHeaderPair>(TrimName(AName), AValue, AType));
}

void TParamHeaders::Assign(const TParamHeaders &AOther) {
  // Clearing below would otherwise empty the source as well.
  if (&AOther == this)
    return;
  FList.clear();
  // Add makes plain pairs, so the kind of a form field is not carried over.
  for (const auto &pair : AOther.FList)
    Add(pair->Header, pair->Value);
}

void TParamHeaders::Remove(const QString &AName) {
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const auto &p) { return p->Header == AName; });
  if (found != FList.end())
    FList.erase(found);
}

QString TParamHeaders::ToURL() const {
  QString out;
  bool first = true;
  for (const auto &pair : FList) {
    if (!first)
      out += QLatin1Char('&');
    first = false;
    out += pair->ToValue(QStringLiteral("="));
  }
  return out;
}

TParamPair *TParamHeaders::Pairs(int AIndex) const {
  // Tested as a signed number, before the cast would turn a negative index into a huge one.
  if (AIndex < 0 || AIndex >= Count())
    RaiseGeneralError();
  return FList[static_cast<size_t>(AIndex)].get();
}

// A pair with an empty value gives the same result as no pair; Contains tells them apart.
QString TParamHeaders::Values(const QString &AName) const {
  for (const auto &pair : FList)
    if (pair->Header == AName)
      return pair->Value;
  return {};
}

bool TParamHeaders::Contains(const QString &AName) const {
  return std::any_of(FList.begin(), FList.end(), [&](const auto &p) { return p->Header == AName; });
}
