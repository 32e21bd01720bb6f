// Fault injection: tests tell the stand-in to answer chosen requests with a
// reply that is not JSON, an error code or status, a delay or a dropped
// connection (see TFault in DevServer.h). Every route but the administrative
// one passes through Apply before doing its own work. Thread-safe.
#pragma once

#include "DevServer.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace BrioDev {

class TDevFaults {
public:
  void Add(const TFault &AFault);
  void Clear();
  // Applies the faults that match the request, in order: delays wait and go
  // on to the next matching fault. True when the response is complete.
  bool Apply(const httplib::Request &AReq, httplib::Response &ARes);
  // Stop ends every delay at once (the server is stopping) until Resume.
  void Stop();
  void Resume();

private:
  std::mutex FLock;
  std::condition_variable FStopSignal;
  bool FStopping = false;
  std::vector<TFault> FFaults;
};

} // namespace BrioDev
