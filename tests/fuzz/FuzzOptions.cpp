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
    // What was read writes out, reads back, and writes out the same again.
    const QByteArray saved = options->ToJson();
    const std::unique_ptr<TAppOptions> reread = JsonSerializerOf<TAppOptions>().Deserialize<TAppOptions>(saved);
    if (!reread || reread->ToJson() != saved)
      __builtin_trap();
    (void)options->BrioData()->GetLastSelectProjectID(options->Team()->TeamID);
  }
  return 0;
}
