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
  for (int i = 0; i < properties.Count(); ++i)
    if (reread.Item(i).Name != properties.Item(i).Name || reread.Item(i).Value != properties.Item(i).Value)
      __builtin_trap();
  return 0;
}
