/*
 * Checks a zip archive held in memory or on disk and unpacks it into a folder. Both entry points
 * test the size and the first two bytes, wrap the data in a libzip source and hand it to
 * UnpackSource. There all names are checked before anything is created, then entries are written
 * one by one while the unpacked bytes are counted. A failure during the writing removes the target
 * folder.
 */
#include "DevZip.h"

#include "DevText.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace BrioDev {

// Goes through the name segment by segment, so ".." is refused wherever it stands, while "a..b"
// passes. "dir/" ends in one empty segment and is accepted; "a//b" is not. Backslash and colon are
// refused because Windows gives them a meaning in paths.
bool IsSafeEntryName(const std::string &AName) {
  if (AName.empty() || AName.size() > 1024)
    return false;
  if (AName.front() == '/')
    return false;
  for (unsigned char c : AName)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':')
      return false;
  std::size_t start = 0;
  while (start <= AName.size()) {
    std::size_t end = AName.find('/', start);
    if (end == std::string::npos)
      end = AName.size();
    const std::string segment = AName.substr(start, end - start);
    // An empty segment is allowed only as the trailing slash of a folder entry.
    if (segment.empty() && end != AName.size())
      return false;
    if (segment == "." || segment == "..")
      return false;
    start = end + 1;
  }
  return true;
}

namespace {
struct TZipCloser {
  void operator()(zip_t *z) const { zip_discard(z); }
};
struct TFileCloser {
  void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// Unpacks an opened archive source; takes ownership of ASource.
TUnzipResult UnpackSource(zip_source_t *ASource, const std::filesystem::path &ATarget, const TUnzipLimits &ALimits,
                          std::string &AError, std::size_t &AFileCount) {
  namespace fs = std::filesystem;
  AFileCount = 0;
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_t, TZipCloser> archive(zip_open_from_source(ASource, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    // A failed open leaves the source with the caller, so it is freed here; after a successful
    // open the archive owns it and zip_discard releases both.
    zip_source_free(ASource);
    AError = "the upload is not a zip archive";
    return TUnzipResult::NotZip;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Negative counts must be caught before the cast below, which would turn them into huge numbers.
  if (count <= 0) {
    AError = "the archive holds no files";
    return TUnzipResult::NotZip;
  }
  if (static_cast<std::size_t>(count) > ALimits.MaxEntries) {
    AError = "the archive holds too many entries";
    return TUnzipResult::TooLarge;
  }
  // First pass: every name must be safe before anything touches the disk.
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Raw names are the stored bytes without conversion, so the check and the paths built later
    // see the same text.
    const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || !IsSafeEntryName(name)) {
      AError = std::string("unsafe entry name in archive: ") + (name ? name : "(none)");
      return TUnzipResult::UnsafeName;
    }
    names.emplace_back(name);
  }

  std::error_code ec;
  fs::create_directories(ATarget, ec);
  if (ec) {
    AError = "cannot create " + Utf8FromPath(ATarget);
    return TUnzipResult::Failed;
  }
  // Deletes all of ATarget, including anything it held before the call, and hands back AResult so
  // that the caller can return it directly.
  auto fail = [&](TUnzipResult AResult, const std::string &AMessage) {
    std::error_code ignored;
    fs::remove_all(ATarget, ignored);
    AError = AMessage;
    AFileCount = 0;
    return AResult;
  };

  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string &name = names[static_cast<std::size_t>(i)];
    const fs::path target = ATarget / PathFromUtf8(name);
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec)
        return fail(TUnzipResult::Failed, "cannot create folder " + name);
      continue;
    }
    // An archive may list a file without any entry for its folder.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      return fail(TUnzipResult::Failed, "cannot create folder for " + name);
    std::unique_ptr<zip_file_t, TFileCloser> in(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in)
      return fail(TUnzipResult::NotZip, "cannot read entry " + name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
      return fail(TUnzipResult::Failed, "cannot write " + name);
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        out.close();
        return fail(TUnzipResult::NotZip, "damaged entry " + name);
      }
      if (n == 0)
        break;
      // Counts bytes as they are unpacked, over all entries together, and tests before writing.
      // With a limit of 100000, a first chunk of 65536 is written and a second, making 131072,
      // ends the run.
      total += static_cast<std::uint64_t>(n);
      if (total > ALimits.MaxTotalBytes) {
        // Closed first: Windows removes no file that is still open, and the
        // half-unpacked folder would stay.
        out.close();
        return fail(TUnzipResult::TooLarge, "the archive unpacks to more than the allowed size");
      }
      out.write(buffer.data(), n);
    }
    out.close();
    // Write errors stick to the stream and closing flushes what is left, so this one test also
    // catches a full disk.
    if (!out)
      return fail(TUnzipResult::Failed, "cannot write " + name);
    ++AFileCount;
  }
  return TUnzipResult::Ok;
}

} // namespace

TUnzipResult UnpackArchive(const std::string &ABytes, const std::filesystem::path &ATarget, const TUnzipLimits &ALimits,
                           std::string &AError, std::size_t &AFileCount) {
  AFileCount = 0;
  if (ABytes.size() < 22 || ABytes.compare(0, 2, "PK") != 0) {
    AError = "the upload is not a zip archive";
    return TUnzipResult::NotZip;
  }
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the bytes with ABytes, which must outlive the source; UnpackSource
  // is done with it before returning.
  zip_source_t *source = zip_source_buffer_create(ABytes.data(), ABytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) {
    AError = "the upload is not a zip archive";
    return TUnzipResult::NotZip;
  }
  return UnpackSource(source, ATarget, ALimits, AError, AFileCount);
}

TUnzipResult UnpackArchiveFile(const std::filesystem::path &AArchive, const std::filesystem::path &ATarget,
                               const TUnzipLimits &ALimits, std::string &AError, std::size_t &AFileCount) {
  AFileCount = 0;
  char magic[2] = {0, 0};
  std::error_code ec;
  const auto size = std::filesystem::file_size(AArchive, ec);
  {
    std::ifstream in(AArchive, std::ios::binary);
    in.read(magic, 2);
  }
  // On error file_size gives the largest value, which would pass the size test, so ec is needed
  // too. A failed read leaves magic at zero and is refused.
  if (ec || size < 22 || magic[0] != 'P' || magic[1] != 'K') {
    AError = "the upload is not a zip archive";
    return TUnzipResult::NotZip;
  }
  zip_error_t error;
  zip_error_init(&error);
  // libzip takes file names as UTF-8 on every system (Windows paths are wide).
  const std::string name = Utf8FromPath(AArchive);
  zip_source_t *source = zip_source_file_create(name.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  if (!source) {
    AError = "the upload cannot be read";
    return TUnzipResult::Failed;
  }
  return UnpackSource(source, ATarget, ALimits, AError, AFileCount);
}

} // namespace BrioDev
