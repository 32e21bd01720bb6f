/*
 * Decides whether a request gets a planned answer instead of the route's own. Apply first lets it
 * wait in a matching hold, then walks the fault list: a delay moves on to the next match, while
 * the other kinds write the reply and return true. False tells the caller to do its own work, also
 * when the server is stopping. One mutex guards all state, and one condition variable wakes both
 * holds and delays.
 */
#include "DevFaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>

using nlohmann::json;

namespace BrioDev {

void TDevFaults::Add(const TFault &AFault) {
  std::lock_guard g(FLock);
  FFaults.push_back(AFault);
}

void TDevFaults::Clear() {
  std::lock_guard g(FLock);
  FFaults.clear();
}

void TDevFaults::Hold(const std::string &APathContains, int ACount) {
  // A count of 0 would drop to -1 in WaitInHold, miss the test for zero and never be removed.
  if (ACount <= 0)
    return;
  std::lock_guard g(FLock);
  FHolds.push_back(THold{APathContains, ACount});
}

void TDevFaults::ReleaseHeld() {
  {
    std::lock_guard g(FLock);
    // Holds not yet used up go too, so later requests are not caught by them.
    FHolds.clear();
    ++FReleases;
  }
  FStopSignal.notify_all();
}

std::size_t TDevFaults::HeldCount() const {
  std::lock_guard g(FLock);
  return FHeld;
}

bool TDevFaults::WaitInHold(const httplib::Request &AReq) {
  std::unique_lock g(FLock);
  const auto hold = std::find_if(FHolds.begin(), FHolds.end(), [&AReq](const THold &AHold) {
    return AHold.PathContains.empty() || AReq.path.find(AHold.PathContains) != std::string::npos;
  });
  if (hold == FHolds.end())
    return true;
  // The place is spent on entry, not on release: a hold with a count of 2 catches two requests and
  // lets the third pass.
  if (--hold->Count == 0)
    FHolds.erase(hold);
  // A counter rather than a flag, so that each release frees only those already waiting. A request
  // that enters at 4 leaves at 5; one entering after that waits for 6.
  const std::uint64_t release = FReleases;
  ++FHeld;
  FStopSignal.wait(g, [&] { return FStopping || FReleases != release; });
  --FHeld;
  return !FStopping;
}

void TDevFaults::Stop() {
  {
    std::lock_guard g(FLock);
    // Set under the lock, so a waiter between its test and its sleep cannot miss the signal.
    FStopping = true;
  }
  FStopSignal.notify_all();
}

void TDevFaults::Resume() {
  std::lock_guard g(FLock);
  FStopping = false;
}

bool TDevFaults::Apply(const httplib::Request &AReq, httplib::Response &ARes) {
  if (!WaitInHold(AReq))
    return false;
  // Where the next search starts, so that one delay is not applied twice to the same request.
  std::size_t from = 0;
  for (;;) {
    std::optional<TFault> hit;
    {
      std::lock_guard g(FLock);
      for (std::size_t i = from; i < FFaults.size(); ++i) {
        TFault &f = FFaults[i];
        if (!f.PathContains.empty() && AReq.path.find(f.PathContains) == std::string::npos)
          continue;
        // A copy, because the entry may be erased below and the lock is released before the fault
        // is carried out.
        hit = f;
        // A count of 0 or less never runs out. Erasing entry 0 moves the next fault to index 0, so
        // the search resumes there; if the entry stays, it resumes at 1.
        if (f.Count > 0 && --f.Count == 0)
          FFaults.erase(FFaults.begin() + static_cast<std::ptrdiff_t>(i));
        else
          ++i;
        from = i;
        break;
      }
    }
    if (!hit)
      return false;
    const TFault &f = *hit;
    switch (f.Kind) {
    case TFaultKind::Delay: {
      std::unique_lock g(FLock);
      // A release also wakes this wait, but the condition sends it back to sleep until the time is
      // up or the server stops.
      if (FStopSignal.wait_for(g, std::chrono::milliseconds(f.Value), [this] { return FStopping; }))
        return false;
      continue;
    }
    case TFaultKind::NonJson:
      ARes.status = 200;
      ARes.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
      return true;
    case TFaultKind::Body:
      ARes.status = 200;
      ARes.set_content(f.Message, "application/json");
      return true;
    case TFaultKind::NotObject:
      ARes.status = 200;
      ARes.set_content("[1,2,3]", "application/json");
      return true;
    case TFaultKind::Code:
    case TFaultKind::Status:
      // The same envelope either way; Status sends it with that HTTP status.
      ARes.status = f.Kind == TFaultKind::Status ? f.Value : 200;
      ARes.set_content(json{{"code", f.Value}, {"message", f.Message}, {"payload", json::object()}}.dump(),
                       "application/json");
      return true;
    case TFaultKind::Drop:
      // Headers promise a body that never comes: the client sees the
      // connection close in the middle of the reply.
      ARes.status = 200;
      ARes.set_content_provider(4096, "application/json",
                                [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
      return true;
    }
    return false;
  }
}

} // namespace BrioDev
