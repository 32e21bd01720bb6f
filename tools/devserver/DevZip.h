// Safe unpacking of an uploaded prototype archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace BrioDev {

struct TUnzipLimits {
  std::size_t MaxEntries = 20000;
  std::uint64_t MaxTotalBytes = 512ull * 1024u * 1024u;
};

enum class TUnzipResult { Ok, NotZip, UnsafeName, TooLarge, Failed };

// True when an entry name stays inside the folder it is unpacked into: a
// relative path of plain segments, no "..", no backslashes, no drive letters,
// no control characters.
bool IsSafeEntryName(const std::string &AName);

// Unpacks the archive bytes into ATarget (created; must not exist yet). Every
// name is checked before anything is written, and the sizes are counted while
// reading rather than trusted from the directory. On failure ATarget is
// removed again and AError says why.
TUnzipResult UnpackArchive(const std::string &ABytes, const std::filesystem::path &ATarget, const TUnzipLimits &ALimits,
                           std::string &AError, std::size_t &AFileCount);
// The same for an archive file on disk, read as it is unpacked.
TUnzipResult UnpackArchiveFile(const std::filesystem::path &AArchive, const std::filesystem::path &ATarget,
                               const TUnzipLimits &ALimits, std::string &AError, std::size_t &AFileCount);

} // namespace BrioDev
