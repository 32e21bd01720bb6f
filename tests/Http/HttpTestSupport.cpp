#include "HttpTestSupport.h"

#include "TestSupport.h"

void TLocalServer::Start() {
  FPort = FServer.bind_to_any_port("127.0.0.1");
  FThread = std::thread([this] { FServer.listen_after_bind(); });
  // stop() before the server runs would be lost; wait until it does.
  TestSupport::WaitUntil([this] { return FServer.is_running(); }, 5000);
}

void TLocalServer::Stop() {
  if (FThread.joinable()) {
    FServer.stop();
    FThread.join();
  }
}
