// Signed JSON replies: the flattening of a reply into its signature source,
// the signature check, and the typed reading of reply members.
#include "FuzzSupport.h"

#include "Tessel.Exceptions.h"
#include "Tessel.HttpSignature.h"
#include "UBrioTypes.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = FuzzSupport::Bytes(data, size);
  const QString text = QString::fromUtf8(bytes);

  TSortSignatureSource source;
  QString signCode;
  try {
    (void)source.SortJsonSource(text, signCode);
  } catch (const Exception &) {
    // Not a JSON object or array: the documented general error.
  }
  TSignature signature;
  (void)signature.IsValidSignature(text);

  const nlohmann::json reply = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (!reply.is_discarded()) {
    (void)JsonRead::Int(reply, "code");
    (void)JsonRead::Text(reply, "message");
    const nlohmann::json &payload = JsonRead::Object(reply, "payload");
    (void)JsonRead::Text(payload, "token");
    (void)JsonRead::Bool(payload, "isPublic");
    for (const nlohmann::json &item : JsonRead::Array(reply, "payload")) {
      (void)JsonRead::Text(item, "id");
      (void)JsonRead::Int(item, "id");
    }
  }
  return 0;
}
