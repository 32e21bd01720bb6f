// Property files: the bytes as a file read through a stream.
#include "FuzzSupport.h"

#include "Tessel.Exceptions.h"
#include "Tessel.FileReader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes = FuzzSupport::Bytes(data, size);
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  TProperties properties;
  try {
    properties.LoadFromStream(stream);
  } catch (const Exception &) {
    return 0; // a documented refusal
  }
  // What was read must write out and read back to the same items.
  const QByteArray saved = properties.SaveToBytes();
  QByteArray copy = saved;
  QBuffer again(&copy);
  again.open(QIODevice::ReadOnly);
  TProperties reread;
  reread.LoadFromStream(again);
  if (reread.Count() != properties.Count())
    __builtin_trap();
  for (int i = 0; i < properties.Count(); ++i) {
    const auto &item = properties.Item(i);
    // Text read from a UTF-16 file may carry lone surrogates, which UTF-8
    // cannot hold; everything else must come back exactly.
    if (!item.Name.isValidUtf16() || !item.Value.isValidUtf16())
      continue;
    if (reread.Item(i).Name != item.Name || reread.Item(i).Value != item.Value)
      __builtin_trap();
  }
  return 0;
}
