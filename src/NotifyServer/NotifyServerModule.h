// The notify server lives in a module of its own, loaded when the program
// starts it (after the window's first frame), and with it the server that
// hands an export folder to the capture (loaded when one is uploaded; what
// it serves is decided by the capture library's handler): the HTTP server library brings
// TLS and compression libraries with it that would otherwise be loaded
// before main. The module speaks plain C across its edge, so that the
// program and the module need not share a C++ library build.
#pragma once

#ifdef _WIN32
#define BRIO_NOTIFY_EXPORT extern "C" __declspec(dllexport)
#else
#define BRIO_NOTIFY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

struct TBrioNotifyServer;

// Called on a connection thread of the server, once per request received.
typedef void (*TBrioNotifyHandler)(void *AContext);

// Binds 127.0.0.1:APort (0: a free port, written to *ABoundPort) with the
// port taken exclusively, and serves on a thread of its own: every request,
// whatever its method or path, calls AHandler(AContext) and is answered
// with an empty success reply. Null when the port cannot be bound.
typedef TBrioNotifyServer *(*TBrioNotifyServerStart)(int APort, TBrioNotifyHandler AHandler, void *AContext,
                                                      int *ABoundPort);
// Stops serving, waits for the requests in flight, and frees the server.
typedef void (*TBrioNotifyServerStop)(TBrioNotifyServer *AServer);

// The reply a serve handler fills: status, content type and body, which stay
// valid until the module calls Release(Owner) (when Release is set).
struct TBrioServeReply {
  int Status;
  const char *ContentType;
  const char *Body;
  unsigned long long Size;
  void *Owner;
  void (*Release)(void *AOwner);
};
// Called on a connection thread of the server for every GET or HEAD, with
// the request's path percent-decoded, without its query, in UTF-8.
typedef void (*TBrioServeHandler)(void *AContext, const char *APath, TBrioServeReply *AReply);
// Binds 127.0.0.1 at a free port (written to *ABoundPort) and serves on
// threads of its own, each request answered by AHandler; any other method
// is refused. Null when no port can be bound. Stopped and freed by
// TBrioNotifyServerStop.
typedef TBrioNotifyServer *(*TBrioServeStart)(TBrioServeHandler AHandler, void *AContext, int *ABoundPort);
}

// The module's file name without prefix and suffix, and its entry points.
#define BRIO_NOTIFY_MODULE_NAME "BrioNotifyServer"
#define BRIO_NOTIFY_SERVER_START "BrioNotifyServerStart"
#define BRIO_NOTIFY_SERVER_STOP "BrioNotifyServerStop"
#define BRIO_SERVE_START "BrioServeStart"
