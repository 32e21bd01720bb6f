// The options file: its bytes deserialised into the options, which must
// then write out again.
#include "FuzzSupport.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Serial.Json.h"
#include "UAppOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<TAppOptions> options;
  try {
    options = JsonSerializerOf<TAppOptions>().Deserialize<TAppOptions>(FuzzSupport::Bytes(data, size));
  } catch (const Exception &) {
    return 0; // malformed options are refused with the documented error
  }
  if (options) {
    const QByteArray again = options->ToJson();
    (void)JsonSerializerOf<TAppOptions>().Deserialize<TAppOptions>(again);
    (void)options->BrioData()->GetLastSelectProjectID(options->Team()->TeamID);
  }
  return 0;
}
