/*
 * Turns parsed JSON replies into plain records and renders those records back as JSON text. The
 * JsonRead helpers sit at the bottom: they look up a member, check its kind and fall back to a
 * neutral value. ReadBrioEnvelope splits a raw reply into code, message and payload, moving the
 * payload out rather than copying it. TBrioOlProject then fills itself from an element, recursing
 * through nested app sets, while the AsJSON methods pass their AsJSONObject result to a shared
 * renderer.
 */
#include "UBrioTypes.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Validate.h"

#include <limits>

namespace JsonRead {
namespace {
// The result points into AObject, so it is usable only while that value lives unchanged. The
// object check comes first because a reply may hold an array or null where an object is expected.
const nlohmann::json *Member(const nlohmann::json &AObject, const char *AName) {
  if (!AObject.is_object())
    return nullptr;
  const auto it = AObject.find(AName);
  return it == AObject.end() ? nullptr : &*it;
}
} // namespace

QString Text(const nlohmann::json &AObject, const char *AName) {
  const nlohmann::json *m = Member(AObject, AName);
  if (!m || !m->is_string())
    return QString();
  return QString::fromStdString(m->get_ref<const std::string &>());
}

int32_t Int(const nlohmann::json &AObject, const char *AName) {
  const nlohmann::json *m = Member(AObject, AName);
  if (!m)
    return 0;
  if (m->is_number_integer()) {
    // Unsigned values are capped before the cast. Without the cap, 18446744073709551615 would turn
    // into -1 and pass the range check below; capped, it stays far above the 32-bit limit and
    // reads as 0.
    const int64_t v =
        m->is_number_unsigned()
            ? static_cast<int64_t>(std::min<uint64_t>(m->get<uint64_t>(), std::numeric_limits<int64_t>::max()))
            : m->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return 0;
    return static_cast<int32_t>(v);
  }
  return 0;
}

bool Bool(const nlohmann::json &AObject, const char *AName) {
  const nlohmann::json *m = Member(AObject, AName);
  return m && m->is_boolean() && m->get<bool>();
}

const nlohmann::json &Object(const nlohmann::json &AObject, const char *AName) {
  // The fallback is static because the function returns a reference, which must stay valid after
  // the call.
  static const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json *m = Member(AObject, AName);
  return m && m->is_object() ? *m : empty;
}

const nlohmann::json &Array(const nlohmann::json &AObject, const char *AName) {
  static const nlohmann::json empty = nlohmann::json::array();
  const nlohmann::json *m = Member(AObject, AName);
  return m && m->is_array() ? *m : empty;
}
} // namespace JsonRead

namespace {
// dump() throws on text that is not valid UTF-8, so strings enter the JSON objects through this
// conversion.
std::string Utf8(const QString &AText) { return AText.toStdString(); }

QString Render(const nlohmann::json &AObject, bool AIndent) {
  return QString::fromStdString(AIndent ? AObject.dump(2) : AObject.dump());
}
} // namespace

std::optional<TBrioEnvelope> ReadBrioEnvelope(const QString &AReply) {
  // With exceptions turned off, unparsable text yields a discarded value. That is not an object,
  // so it leaves by the same exit as a valid reply of the wrong kind.
  nlohmann::json reply = nlohmann::json::parse(AReply.toStdString(), nullptr, false);
  if (!reply.is_object())
    return std::nullopt;
  TBrioEnvelope envelope;
  const auto code = reply.find("code");
  if (code != reply.end()) {
    if (code->is_number_unsigned()) {
      // A code too large for int64_t is skipped, leaving the envelope's initial Code in place
      // instead of a wrapped negative number.
      if (code->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        envelope.Code = static_cast<int64_t>(code->get<uint64_t>());
    } else if (code->is_number_integer()) {
      envelope.Code = code->get<int64_t>();
    }
  }
  envelope.Message = JsonRead::Text(reply, "message");
  const auto payload = reply.find("payload");
  if (payload != reply.end())
    envelope.Payload = std::move(*payload);
  return envelope;
}

void TBrioOlProject::ParseFromJson(const nlohmann::json &AObject) { ParseFromJson(AObject, 0); }

void TBrioOlProject::ParseFromJson(const nlohmann::json &AObject, int ADepth) {
  Name = JsonRead::Text(AObject, "name");
  ID = JsonRead::Text(AObject, "_id");
  IsAppSet = JsonRead::Bool(AObject, "isAppSet");
  if (!IsAppSet)
    return;
  if (!AObject.is_object())
    return;
  const auto it = AObject.find("appSets");
  if (it == AObject.end() || !it->is_array())
    return;
  // The outermost element has depth 0 and each nesting adds 1. At the limit a plain project is
  // still read, but an app set that lists children is refused, even if the list is empty. The
  // check precedes the clear, so this record's own children are untouched at that point.
  if (ADepth >= MaxAppSetDepth)
    RaiseSystemError(QStringLiteral("App sets are nested too deeply."));
  FAppSets.clear();
  for (const nlohmann::json &element : *it) {
    auto child = std::make_unique<TBrioOlProject>();
    child->ParseFromJson(element, ADepth + 1);
    FAppSets.push_back(std::move(child));
  }
}

// The keys differ from those ParseFromJson reads ("Name" and "ID" here, "name" and "_id" there),
// so this output cannot be fed back to it.
nlohmann::json TBrioOlProject::AsJSONObject() const {
  nlohmann::json sets = nlohmann::json::array();
  for (const auto &p : FAppSets)
    sets.push_back(p->AsJSONObject());
  return {{"Name", Utf8(Name)}, {"ID", Utf8(ID)}, {"IsAppSet", IsAppSet}, {"AppSets", sets}, {"Collapse", Collapse}};
}

// The second argument is ignored, since the record holds no times.
QString TBrioOlProject::AsJSON(bool AIndent, bool) const { return Render(AsJSONObject(), AIndent); }

void TUserInfo::SetEmail(const QString &AValue) { FEmail = IsValidEmail(AValue) ? AValue : QString(); }

void TUserInfo::Clear() {
  FEmail.clear();
  FPassword.clear();
  FToken.clear();
}

void TUserInfo::ClearKeepEmail() {
  FPassword.clear();
  FToken.clear();
}

void TUserInfo::Assign(const TUserInfo &AOther) {
  FEmail = AOther.FEmail;
  FPassword = AOther.FPassword;
  FToken = AOther.FToken;
}

// The password is never part of a rendered record.
nlohmann::json TUserInfo::AsJSONObject() const { return {{"Token", Utf8(FToken)}, {"Email", Utf8(FEmail)}}; }

QString TUserInfo::AsJSON(bool AIndent, bool) const { return Render(AsJSONObject(), AIndent); }

nlohmann::json TBrioUserInfo::AsJSONObject() const {
  return {{"ID", ID}, {"Token", Utf8(Token)}, {"DefaultBrioTeamID", Utf8(DefaultBrioTeamID)}};
}

QString TBrioUserInfo::AsJSON(bool AIndent, bool) const { return Render(AsJSONObject(), AIndent); }
