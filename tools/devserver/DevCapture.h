// What the stand-in saw: every request described for tests to inspect (kept
// within a count and a memory budget), and one log line per request.
// Thread-safe.
#pragma once

#include "DevBody.h"
#include "DevServer.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace BrioDev {

class TDevCapture {
public:
  explicit TDevCapture(const TDevServerOptions &AOptions) : FOptions(AOptions) {}

  // The request as a test sees it; file parts longer than the capture keeps
  // are described by their size only.
  TCapturedRequest Describe(const httplib::Request &AReq, const TBody &ABody) const;
  // Keeps the request for inspection, within the count and memory budget.
  void Remember(const TCapturedRequest &ASeen);
  // The first bytes of each file part that Describe can use.
  std::size_t HeadBytes() const { return FOptions.CaptureCount ? FOptions.CaptureContentBytes + 1 : 0; }

  // What came of a request's body, for its log line: the library logs a
  // request whose connection broke off as if its whole body had come.
  void NoteBody(const httplib::Request &AReq, const TBody &ABody);
  void LogRequest(const httplib::Request &AReq, const httplib::Response &ARes, std::int64_t ANow);

  std::optional<TCapturedRequest> Last() const;
  std::vector<TCapturedRequest> All() const;
  std::size_t Total() const;
  void Clear();
  std::vector<TRequestLogEntry> RecentLog() const;

private:
  const TDevServerOptions &FOptions;
  mutable std::mutex FLock;
  std::deque<TCapturedRequest> FCaptured;
  std::size_t FCapturedBytes = 0;
  std::size_t FCapturedTotal = 0;
  std::deque<TRequestLogEntry> FLog;
  struct TBodyNote {
    std::string Path;
    std::uint64_t Received = 0;
    bool Complete = true;
  };
  // By request, from the body's read until the request is logged (the
  // handler and the logger see the same request object).
  std::unordered_map<const httplib::Request *, TBodyNote> FBodies;
};

} // namespace BrioDev
