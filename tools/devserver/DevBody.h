// Request bodies as the routes read them. Whatever a client sends, only a
// bounded part is held in memory: text beyond a cap is counted and dropped,
// and the file parts of an upload stream into a folder on disk.
#pragma once

#include "DevServer.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace BrioDev {

// A file part of a request body, streamed to disk when the route stores files.
struct TBodyFile {
  std::string Field;
  std::string FileName;
  std::string ContentType;
  std::filesystem::path Path; // empty when the part was not stored
  std::uint64_t Size = 0;
  std::string Head; // the first bytes, for the capture
};

// A request body as read by a handler. Stored parts that nobody took over are
// removed with it.
struct TBody {
  std::uint64_t Size = 0;
  bool Complete = true; // read to its end
  bool TooLarge = false;
  bool WriteFailed = false;
  std::string TooLargeMessage = "the request is too large";
  std::string Text; // the whole body, unless multipart
  TPairs Fields;    // multipart text parts
  std::vector<TBodyFile> Files;

  TBody() = default;
  TBody(const TBody &) = delete;
  TBody &operator=(const TBody &) = delete;
  ~TBody();
};

// The limits of one read.
struct TBodyLimits {
  std::size_t TextCap = 0;        // bytes of text (and part names) held in memory
  std::filesystem::path StoreDir; // where file parts go; empty: they are counted, not stored
  std::uint64_t FileCap = 0;      // bytes of one stored file part
  std::size_t HeadCap = 0;        // first bytes of each file part kept for the capture
};

// Reads the whole body, whatever its size, within the limits. A body over a
// limit is still read to its end, so the client gets the refusal as a proper
// reply; the response status is left for the route to set.
void ReadBody(const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader,
              const TBodyLimits &ALimits, TBody &AOut);

} // namespace BrioDev
