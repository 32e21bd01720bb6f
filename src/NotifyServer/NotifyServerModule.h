// The notify server lives in a module of its own, loaded when the program
// starts it (after the window's first frame): the HTTP server library brings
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
}

// The module's file name without prefix and suffix, and its entry points.
#define BRIO_NOTIFY_MODULE_NAME "BrioNotifyServer"
#define BRIO_NOTIFY_SERVER_START "BrioNotifyServerStart"
#define BRIO_NOTIFY_SERVER_STOP "BrioNotifyServerStop"
