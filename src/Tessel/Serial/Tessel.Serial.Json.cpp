/*
 * Turns objects into JSON text and back by walking the member tree held in FMapping. Writing
 * appends to QString buffers, with WriteObject and WriteList calling each other and WritePlain
 * handling the leaves, so the output follows mapping order. Reading parses the whole text first;
 * FillObject and FillList then look up the mapped names in the parsed document, and ReadPlain
 * converts each leaf to the kind its member expects. Failures are raised as errors, and while
 * reading, an object not yet handed over is destroyed before the error leaves.
 */
#include "Tessel.Serial.Json.h"

#include "Tessel.Exceptions.h"

#include <QLocale>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::ordered_json;

namespace {
[[noreturn]] void NotSupported(const TRttiType *AType) {
  RaiseSystemError(QStringLiteral("Type not Supported, yet...") + TypeKindName(AType->Kind));
}

// For a list, AMap.Type is the element type, so the message names that type even when the list
// value itself has the wrong shape.
[[noreturn]] void ConvertError(const TMemberMap &AMap, const ordered_json &AValue) {
  RaiseSystemError(QStringLiteral("Cannot convert %1 to %2 for member %3")
                       .arg(QString::fromStdString(std::string(AValue.type_name())), AMap.Type->Name, AMap.NodeName));
}

bool IsPlainText(TTypeKind AKind) {
  return AKind == TTypeKind::tkString || AKind == TTypeKind::tkLString || AKind == TTypeKind::tkWString ||
         AKind == TTypeKind::tkUString;
}

bool IsCharacter(TTypeKind AKind) { return AKind == TTypeKind::tkChar || AKind == TTypeKind::tkWChar; }

// ---- writing ----

void WritePlain(QString &AOut, const TRttiType *AType, const QVariant &AValue) {
  switch (AType->Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64:
    AOut += QString::number(AValue.toLongLong());
    return;
  case TTypeKind::tkFloat: {
    const double d = AValue.toDouble();
    // JSON has no notation for NaN or infinity, so they are refused before any text is appended.
    if (!std::isfinite(d))
      RaiseSystemError(QStringLiteral("Invalid floating-point value"));
    // The shortest digits that read back as the same double: 0.1 is written as 0.1, not with
    // seventeen digits.
    AOut += QString::number(d, 'g', QLocale::FloatingPointShortest);
    return;
  }
  case TTypeKind::tkEnumeration: {
    const int ordinal = AValue.toInt();
    // EnumNames is indexed by ordinal, so with three names only 0 to 2 pass; the check must come
    // before at().
    if (ordinal < 0 || ordinal >= AType->EnumNames.size())
      RaiseSystemError(QStringLiteral("Invalid enumeration value ") + QString::number(ordinal));
    AppendJsonString(AOut, AType->EnumNames.at(ordinal));
    return;
  }
  case TTypeKind::tkSet:
    AppendJsonString(AOut, AValue.toString());
    return;
  default:
    if (IsPlainText(AType->Kind)) {
      AppendJsonString(AOut, AValue.toString());
      return;
    }
    if (IsCharacter(AType->Kind)) {
      AppendJsonString(AOut, QString(AValue.value<QChar>()));
      return;
    }
    NotSupported(AType);
  }
}

void WriteObject(QString &AOut, const TMemberMap &AMap, const void *AObject);

// AMap describes the list and its items at once: ListType gives access to the container, while
// Type and the member tree describe one element.
void WriteList(QString &AOut, const TMemberMap &AMap, const void *AList) {
  const TRttiType *listType = AMap.ListType;
  AOut += QLatin1Char('[');
  const int count = listType->Count(AList);
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      AOut += QLatin1Char(',');
    if (AMap.HasMembers()) {
      const void *item = listType->ObjectAt(AList, i);
      // A null item is written as null, so the items after it keep their index.
      if (item)
        WriteObject(AOut, AMap, item);
      else
        AOut += QStringLiteral("null");
    } else {
      WritePlain(AOut, AMap.Type, listType->ValueAt(AList, i));
    }
  }
  AOut += QLatin1Char(']');
}

void WriteObject(QString &AOut, const TMemberMap &AMap, const void *AObject) {
  AOut += QLatin1Char('{');
  bool first = true;
  for (const TMemberMap &child : AMap.List) {
    if (child.NodeType == TMemberNodeType::ntNone)
      continue;
    const TRttiMember &member = *child.Member;
    // The value is built apart and joined with its comma and name below, so a member that is
    // skipped leaves no trace in AOut.
    QString value;
    if (child.isList || child.HasMembers()) {
      const void *object = member.GetObject(AObject);
      if (!object)
        continue; // an empty reference is left out
      if (child.isList)
        WriteList(value, child, object);
      else
        WriteObject(value, child, object);
    } else {
      WritePlain(value, child.Type, member.GetValue(AObject));
    }
    // The flag drops only when a member is really written, so if the first member is left out the
    // second still starts without a comma.
    if (!first)
      AOut += QLatin1Char(',');
    first = false;
    AppendJsonString(AOut, child.NodeName);
    AOut += QLatin1Char(':');
    AOut += value;
  }
  AOut += QLatin1Char('}');
}

// ---- reading ----

QString JsonText(const TMemberMap &AMap, const ordered_json &AValue) {
  if (AValue.is_string())
    return QString::fromStdString(AValue.get<std::string>());
  // Numbers and Booleans are taken in the library's own spelling, so 1.50 becomes 1.5 and true can
  // match an enumeration name True. Null, arrays and objects are refused.
  if (AValue.is_number() || AValue.is_boolean())
    return QString::fromStdString(AValue.dump());
  ConvertError(AMap, AValue);
}

QVariant ReadPlain(const TMemberMap &AMap, const ordered_json &AValue) {
  const TRttiType *type = AMap.Type;
  switch (type->Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64: {
    qint64 v = 0;
    // The library counts unsigned numbers as integers too, hence the second test. Parsing gives an
    // unsigned value for 5 and a signed one for -5; the next branch can then refuse
    // 9223372036854775808, which does not fit a qint64.
    if (AValue.is_number_integer() && !AValue.is_number_unsigned()) {
      v = AValue.get<std::int64_t>();
    } else if (AValue.is_number_unsigned()) {
      const auto u = AValue.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
        ConvertError(AMap, AValue);
      v = qint64(u);
    } else if (AValue.is_string()) {
      bool ok = false;
      v = QString::fromStdString(AValue.get<std::string>()).trimmed().toLongLong(&ok);
      if (!ok)
        ConvertError(AMap, AValue);
    } else {
      ConvertError(AMap, AValue);
    }
    // Checked after all accepted forms, so 2147483648 is refused for tkInteger whether it came as
    // a number or as a string. The variant holds a qint64 for both kinds.
    if (type->Kind == TTypeKind::tkInteger &&
        (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
      ConvertError(AMap, AValue);
    return QVariant(v);
  }
  case TTypeKind::tkFloat: {
    if (AValue.is_number())
      return QVariant(AValue.get<double>());
    if (AValue.is_string()) {
      bool ok = false;
      const double d = QString::fromStdString(AValue.get<std::string>()).trimmed().toDouble(&ok);
      if (ok)
        return QVariant(d);
    }
    ConvertError(AMap, AValue);
  }
  case TTypeKind::tkEnumeration: {
    const QString name = JsonText(AMap, AValue);
    // The result is the index of the first name that matches, ignoring case. A number is not taken
    // as an ordinal: 1 passes only if some name is spelled 1.
    for (int i = 0; i < type->EnumNames.size(); ++i)
      if (type->EnumNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
        return QVariant(i);
    ConvertError(AMap, AValue);
  }
  case TTypeKind::tkSet: {
    const QString text = JsonText(AMap, AValue);
    (void)RttiDetail::SetFromText(text, type->EnumNames); // every name must be a member's
    return QVariant(text);
  }
  default:
    if (IsPlainText(type->Kind))
      return QVariant(JsonText(AMap, AValue));
    if (IsCharacter(type->Kind)) {
      const QString text = JsonText(AMap, AValue);
      // at(0) needs at least one character. Longer text is accepted and only its first character
      // is used, so "abc" gives a.
      if (text.isEmpty())
        ConvertError(AMap, AValue);
      return QVariant::fromValue(text.at(0));
    }
    NotSupported(type);
  }
}

int FillObject(const TMemberMap &AMap, void *AObject, const ordered_json &AJson);

void FillList(const TMemberMap &AMap, void *AList, const ordered_json &AJson) {
  if (!AJson.is_array())
    ConvertError(AMap, AJson);
  const TRttiType *listType = AMap.ListType;
  // The shape is checked before this, so a value that is not an array leaves the list untouched. A
  // bad element found later leaves it cleared and partly refilled.
  listType->Clear(AList);
  for (const ordered_json &element : AJson) {
    if (AMap.HasMembers()) {
      if (!element.is_object())
        ConvertError(AMap, element);
      // The item belongs to this function until it is passed to AddObject, so a failure while
      // filling it must destroy it here.
      void *item = AMap.Type->Create();
      try {
        FillObject(AMap, item, element);
      } catch (...) {
        AMap.Type->Destroy(item);
        throw;
      }
      listType->AddObject(AList, item);
    } else {
      listType->AddValue(AList, ReadPlain(AMap, element));
    }
  }
}

// Fills the object's members from the JSON object; returns how many were found.
int FillObject(const TMemberMap &AMap, void *AObject, const ordered_json &AJson) {
  if (!AJson.is_object())
    ConvertError(AMap, AJson);
  int found = 0;
  for (const TMemberMap &child : AMap.List) {
    if (child.NodeType == TMemberNodeType::ntNone)
      continue;
    const auto it = AJson.find(child.NodeName.toStdString());
    if (it == AJson.end())
      continue; // keeps the constructor's value
    // Counted as soon as the name is found, so a member that turns out not to be settable below
    // still counts.
    ++found;
    const TRttiMember &member = *child.Member;
    if (child.isList || child.HasMembers()) {
      // For a list, child.Type is the element type, so creating, counting and destroying must go
      // through the member's own type.
      const TRttiType *ownType = member.Type;
      void *object = member.GetObject(AObject);
      // An object the owner already holds is filled in place. This lets read-only object members
      // be read, and keeps values inside it that the JSON does not mention.
      if (object) {
        if (child.isList)
          FillList(child, object, *it);
        else
          FillObject(child, object, *it);
        continue;
      }
      // There is no object to fill and no way to attach one, so the value is skipped without being
      // checked.
      if (!member.IsWritable || !member.SetObject)
        continue;
      void *created = ownType->Create();
      int read = 0;
      try {
        if (child.isList) {
          FillList(child, created, *it);
          read = ownType->Count(created);
        } else {
          read = FillObject(child, created, *it);
        }
      } catch (...) {
        ownType->Destroy(created);
        throw;
      }
      // The count is the number of items for a list and of matched names for an object. So [], {}
      // and an object with only unknown names all leave the member null.
      if (read == 0) {
        ownType->Destroy(created); // nothing read: leave the member empty
        member.SetObject(AObject, nullptr);
      } else {
        member.SetObject(AObject, created);
      }
    } else {
      member.SetValue(AObject, ReadPlain(child, *it));
    }
  }
  return found;
}
} // namespace

void AppendJsonString(QString &AOut, const QString &AText) {
  static const char hex[] = "0123456789ABCDEF";
  AOut += QLatin1Char('"');
  // The loop works on UTF-16 units, so a character beyond U+FFFF comes out as two escapes, one for
  // each surrogate.
  for (const QChar ch : AText) {
    const char16_t c = ch.unicode();
    switch (c) {
    case u'"':
      AOut += QStringLiteral("\\\"");
      break;
    case u'\\':
      AOut += QStringLiteral("\\\\");
      break;
    case u'/':
      AOut += QStringLiteral("\\/");
      break;
    case u'\b':
      AOut += QStringLiteral("\\b");
      break;
    case u'\t':
      AOut += QStringLiteral("\\t");
      break;
    case u'\n':
      AOut += QStringLiteral("\\n");
      break;
    case u'\f':
      AOut += QStringLiteral("\\f");
      break;
    case u'\r':
      AOut += QStringLiteral("\\r");
      break;
    default:
      if (c < 32 || c > 127) {
        AOut += QStringLiteral("\\u");
        // Four hex digits, highest first: for U+00E9 the shifts give 0, 0, E and 9.
        AOut += QLatin1Char(hex[(c >> 12) & 0xF]);
        AOut += QLatin1Char(hex[(c >> 8) & 0xF]);
        AOut += QLatin1Char(hex[(c >> 4) & 0xF]);
        AOut += QLatin1Char(hex[c & 0xF]);
      } else {
        AOut += ch;
      }
    }
  }
  AOut += QLatin1Char('"');
}

TJsonSerializer::TJsonSerializer(const TRttiType *AType) : TAbstractSerializer(AType) {}

QByteArray TJsonSerializer::SerializeObject(const void *AObject) const {
  TesselAssert(AObject != nullptr, QStringLiteral("Nothing to Serialize"));
  const TMemberMap &root = FMapping.Root();
  QString out;
  // A list of structured items also answers true to HasMembers, so the list test must come first.
  if (root.isList)
    WriteList(out, root, AObject);
  else if (root.HasMembers())
    WriteObject(out, root, AObject);
  else
    NotSupported(FMapping.Type());
  return out.toLatin1(); // only ASCII remains after escaping
}

void *TJsonSerializer::DeserializeObject(const QByteArray &AText) const {
  const TRttiType *type = FMapping.Type();
  if (!type->IsStructured())
    RaiseSystemError(QStringLiteral("Expecting a structured type to Deserialize"));
  ordered_json doc;
  try {
    doc = ordered_json::parse(AText.constData(), AText.constData() + AText.size());
  } catch (const ordered_json::exception &E) {
    RaiseSystemError(QString::fromUtf8(E.what()));
  }
  // Created only after parsing has succeeded, so a syntax error leaves nothing to destroy.
  void *object = type->Create();
  try {
    if (FMapping.Root().isList)
      FillList(FMapping.Root(), object, doc);
    else
      FillObject(FMapping.Root(), object, doc);
  } catch (const ordered_json::exception &E) {
    // Both handlers destroy the half-filled object first; the library's exceptions are then turned
    // into system errors, while others pass on unchanged.
    type->Destroy(object);
    RaiseSystemError(QString::fromUtf8(E.what()));
  } catch (...) {
    type->Destroy(object);
    throw;
  }
  return object;
}
