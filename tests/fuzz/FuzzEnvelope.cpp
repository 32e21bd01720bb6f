// Replies of the service: the envelope reader, then the records read from
// its payload the way the model reads them (teams, projects with app sets,
// the sign-in result). Nothing may crash, however deep or odd the reply.
#include "FuzzSupport.h"

#include "Tessel.Exceptions.h"
#include "UBrioTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::optional<TBrioEnvelope> envelope =
      ReadBrioEnvelope(QString::fromUtf8(FuzzSupport::Bytes(data, size)));
  if (!envelope)
    return 0;
  (void)envelope->FailureText(QStringLiteral("fallback"));
  const nlohmann::json &payload = envelope->Payload;
  if (payload.is_array()) {
    for (const nlohmann::json &element : payload) {
      TTeam team{JsonRead::Text(element, "name"), JsonRead::Text(element, "id")};
      (void)team;
      TBrioOlProject project;
      try {
        project.ParseFromJson(element);
      } catch (const ETesselError &) {
        continue; // nested beyond the bound: an unreadable reply
      }
      for (const auto &member : project.AppSets())
        (void)member->ID;
    }
  }
  const nlohmann::json &user = JsonRead::Object(payload, "user");
  (void)JsonRead::Int(user, "id");
  (void)JsonRead::Text(user, "defaultBrioTeamID");
  (void)JsonRead::Bool(payload, "shouldUpdate");
  (void)JsonRead::Int(payload, "wxCode");
  return 0;
}
