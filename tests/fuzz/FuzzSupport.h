// Shared by every fuzz target: the entry points libFuzzer calls, and the
// sandbox they run in.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Sets up a throw-away HOME, XDG folders and TMPDIR (never the real home
// folder) and a QCoreApplication on the offscreen platform. Safe to call
// more than once.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace FuzzSupport {
// The sandbox root made by LLVMFuzzerInitialize.
QString SandboxRoot();
inline QByteArray Bytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
} // namespace FuzzSupport
