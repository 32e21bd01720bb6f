/*
 * Supplies the non-template half of the run-time type descriptions: names for type kinds, one
 * shared description per plain type, and the text form of sets. The header's RttiTypeOf hands out
 * the shared descriptions, while its ToVariant and FromVariant pass sets through SetToText and
 * SetFromText as ordinals. The position of a name in its list is its ordinal throughout.
 */
#include "Tessel.RttiUtils.h"

#include "Tessel.Exceptions.h"

#include <algorithm>
#include <array>

QString TypeKindName(TTypeKind AKind) {
  // Indexed by the enum's value, so the order must follow TTypeKind exactly; a kind added there
  // needs its name at the same place here.
  static const std::array<const char *, 22> names = {
      "tkUnknown", "tkInteger",  "tkChar",    "tkEnumeration", "tkFloat",   "tkString",   "tkSet",    "tkClass",
      "tkMethod",  "tkWChar",    "tkLString", "tkWString",     "tkVariant", "tkArray",    "tkRecord", "tkInterface",
      "tkInt64",   "tkDynArray", "tkUString", "tkClassRef",    "tkPointer", "tkProcedure"};
  const auto index = std::size_t(AKind);
  return index < names.size() ? QLatin1String(names[index]) : QStringLiteral("tkUnknown");
}

namespace RttiDetail {
namespace {
TRttiType MakePlain(const char *AName, TTypeKind AKind) {
  TRttiType t;
  t.Name = QLatin1String(AName);
  t.Kind = AKind;
  return t;
}
} // namespace

const TRttiType *BooleanType() {
  // Built on the first call and then shared, so the returned pointer stays valid and is the same
  // each time.
  static const TRttiType type = [] {
    TRttiType t = MakePlain("Boolean", TTypeKind::tkEnumeration);
    t.EnumNames = {QStringLiteral("False"), QStringLiteral("True")};
    return t;
  }();
  return &type;
}

const TRttiType *IntegerType() {
  static const TRttiType type = MakePlain("Integer", TTypeKind::tkInteger);
  return &type;
}

const TRttiType *Int64Type() {
  static const TRttiType type = MakePlain("Int64", TTypeKind::tkInt64);
  return &type;
}

const TRttiType *FloatType() {
  static const TRttiType type = MakePlain("Double", TTypeKind::tkFloat);
  return &type;
}

const TRttiType *StringType() {
  static const TRttiType type = MakePlain("string", TTypeKind::tkUString);
  return &type;
}

const TRttiType *CharType() {
  static const TRttiType type = MakePlain("Char", TTypeKind::tkWChar);
  return &type;
}
} // namespace RttiDetail

namespace RttiDetail {
QString SetToText(const std::vector<int> &AOrdinals, const QStringList &ANames) {
  QStringList members;
  // Walking the names, not the ordinals, gives declaration order and drops repeats: {2, 0} with
  // names A, B, C gives "[A,C]".
  for (int i = 0; i < ANames.size(); ++i)
    if (std::find(AOrdinals.begin(), AOrdinals.end(), i) != AOrdinals.end())
      members << ANames.at(i);
  return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

std::vector<int> SetFromText(const QString &AText, const QStringList &ANames) {
  QString inner = AText.trimmed();
  if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
    inner = inner.mid(1, inner.size() - 2);
  std::vector<int> ordinals;
  for (const QString &piece : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString name = piece.trimmed();
    if (name.isEmpty())
      continue;
    int found = -1;
    for (int i = 0; i < ANames.size() && found < 0; ++i)
      if (ANames.at(i).compare(name, Qt::CaseInsensitive) == 0)
        found = i;
    if (found < 0)
      RaiseSystemError(QStringLiteral("Invalid set member ") + name);
    // Text order and repeats are kept; FromVariant's std::set removes them.
    ordinals.push_back(found);
  }
  return ordinals;
}
} // namespace RttiDetail
