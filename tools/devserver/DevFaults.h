// Fault injection: tests tell the stand-in to answer chosen requests with a
// reply that is not JSON, an error code or status, a delay or a dropped
// connection (see TFault in DevServer.h), or to wait in a hold until the
// test lets them go. Every route but the administrative one passes through
// Apply before doing its own work. Thread-safe.
#pragma once

#include "DevServer.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace BrioDev {

class TDevFaults {
public:
  void Add(const TFault &AFault);
  void Clear();
  // Applies the faults that match the request, in order: delays wait and go
  // on to the next matching fault. True when the response is complete.
  bool Apply(const httplib::Request &AReq, httplib::Response &ARes);
  // Holds come before every fault (see TDevServer::HoldRequests).
  void Hold(const std::string &APathContains, int ACount);
  void ReleaseHeld();
  std::size_t HeldCount() const;
  // Stop ends every delay and hold at once (the server is stopping) until
  // Resume.
  void Stop();
  void Resume();

private:
  struct THold {
    std::string PathContains;
    int Count = 0;
  };
  // Waits in the hold that matches the request, if any; false when the
  // server is stopping.
  bool WaitInHold(const httplib::Request &AReq);

  mutable std::mutex FLock;
  std::condition_variable FStopSignal; // also told of releases
  bool FStopping = false;
  std::vector<TFault> FFaults;
  std::vector<THold> FHolds;
  std::size_t FHeld = 0;
  std::uint64_t FReleases = 0; // a held request waits until this changes
};

} // namespace BrioDev
