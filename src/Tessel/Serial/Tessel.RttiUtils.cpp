#include "Tessel.RttiUtils.h"

#include <array>

QString TypeKindName(TTypeKind AKind) {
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
