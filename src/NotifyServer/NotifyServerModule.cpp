#include "NotifyServerModule.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

struct TBrioNotifyServer {
  httplib::Server Server;
  std::thread Thread;
  std::atomic<bool> Ended{false}; // the listening loop returned

  ~TBrioNotifyServer() {
    if (Thread.joinable()) {
      // stop() is lost until the server runs: one stopped right after its
      // start waits for that first (briefly; not at every start).
      for (int i = 0; i < 2000 && !Server.is_running() && !Ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Server.stop();
      Thread.join(); // waits for the handlers in flight as well
    }
  }
};

namespace {

// A taken port must fail to bind rather than be shared.
void ExclusiveSocketOptions(socket_t ASocket) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(ASocket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
#else
  setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

// Binds the server on 127.0.0.1 (APort, or any free port for 0) and
// listens on a thread of its own; the server, or nothing when the port
// cannot be had.
TBrioNotifyServer *Listen(std::unique_ptr<TBrioNotifyServer> AServer, int APort, int *ABoundPort) {
  int port = APort;
  if (APort == 0) {
    port = AServer->Server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
      return nullptr;
  } else if (!AServer->Server.bind_to_port("127.0.0.1", APort)) {
    return nullptr;
  }
  httplib::Server *raw = &AServer->Server;
  // The socket listens already: requests wait in its queue until the
  // thread accepts them.
  AServer->Thread = std::thread([raw, ended = &AServer->Ended] {
    raw->listen_after_bind();
    *ended = true;
  });
  if (ABoundPort)
    *ABoundPort = port;
  return AServer.release();
}

} // namespace

BRIO_NOTIFY_EXPORT TBrioNotifyServer *BrioNotifyServerStart(int APort, TBrioNotifyHandler AHandler, void *AContext,
                                                             int *ABoundPort) {
  // Nothing may leave across the C edge.
  try {
    auto server = std::make_unique<TBrioNotifyServer>();
    server->Server.set_pre_routing_handler([AHandler, AContext](const httplib::Request &, httplib::Response &) {
      if (AHandler)
        AHandler(AContext);
      return httplib::Server::HandlerResponse::Handled;
    });
    server->Server.set_socket_options(ExclusiveSocketOptions);
    // Notify requests are rare and tiny: two workers, not the library's
    // default of one per core (at least eight), each started with the server.
    server->Server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    // One request per connection and short waits, so that stopping is quick.
    server->Server.set_keep_alive_max_count(1);
    server->Server.set_read_timeout(2, 0);
    server->Server.set_write_timeout(2, 0);
    return Listen(std::move(server), APort, ABoundPort);
  } catch (const std::exception &) {
    return nullptr;
  }
}

BRIO_NOTIFY_EXPORT void BrioNotifyServerStop(TBrioNotifyServer *AServer) { delete AServer; }

BRIO_NOTIFY_EXPORT TBrioNotifyServer *BrioServeStart(TBrioServeHandler AHandler, void *AContext, int *ABoundPort) {
  try {
    auto server = std::make_unique<TBrioNotifyServer>();
    server->Server.Get(".*", [AHandler, AContext](const httplib::Request &ARequest, httplib::Response &AResponse) {
      TBrioServeReply reply{404, "text/plain", "", 0, nullptr, nullptr};
      AHandler(AContext, ARequest.path.c_str(), &reply);
      AResponse.status = reply.Status;
      AResponse.set_header("Cache-Control", "no-cache");
      AResponse.set_content(reply.Body, static_cast<std::size_t>(reply.Size), reply.ContentType);
      if (reply.Release)
        reply.Release(reply.Owner);
    });
    // The capture keeps several connections open at once, each held by a
    // worker of the pool while it lasts: enough workers that a new
    // connection never waits for an idle one to time out, and many requests
    // per connection, as a browser's preview server allows.
    server->Server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server->Server.set_keep_alive_max_count(100000);
    server->Server.set_keep_alive_timeout(2);
    // Head and body leave in separate writes: without this, each small
    // reply would wait for the client's delayed acknowledgement.
    server->Server.set_tcp_nodelay(true);
    return Listen(std::move(server), 0, ABoundPort);
  } catch (const std::exception &) {
    return nullptr;
  }
}
