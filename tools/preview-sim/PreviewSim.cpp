/*
 * Serves a folder over HTTP from a thread of its own and injects faults per path. The constructor
 * starts that thread and waits until its event loop and server object exist; later calls either
 * run a step on the server thread and wait for its result, or change the mutex-guarded state both
 * sides share. On the server thread, arriving bytes are gathered per connection, parsed into one
 * request at a time, recorded, matched against the faults and then answered from disk. Sockets are
 * touched on the server thread only, and the destructor ends the loop before joining.
 */
#include "PreviewSim.h"

#include "Tessel.HandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <future>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace PreviewSim {

namespace {

// Unlisted codes still give a well-formed status line: 418 is sent as "HTTP/1.1 418 Status".
QByteArray ReasonPhrase(int AStatus) {
  switch (AStatus) {
  case 200:
    return "OK";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 500:
    return "Internal Server Error";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  default:
    return "Status";
  }
}

// Closing with a zero linger time makes the system answer with RST instead
// of the orderly FIN, which clients report as a reset connection.
void SetZeroLinger(qintptr ASocket) {
  linger value{};
  value.l_onoff = 1;
  value.l_linger = 0;
#ifdef _WIN32
  setsockopt(static_cast<SOCKET>(ASocket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&value), sizeof value);
#else
  setsockopt(static_cast<int>(ASocket), SOL_SOCKET, SO_LINGER, &value, sizeof value);
#endif
}

struct TRequest {
  QByteArray Method;
  QString Path; // decoded, without query
  bool KeepAlive = true;
};

} // namespace

// Shared between the caller's thread and the server thread.
struct TSharedState {
  // Guards the fields below once the server thread runs. It is held just long enough to copy or
  // change a value, never while a socket is written or OnRequest is called.
  mutable std::mutex Lock;
  QHash<QString, TFault> Faults;
  QStringList Requested;
  int Connections = 0;
  QString Root;
  std::function<void(const QString &)> OnRequest;
};

// Lives on the server thread.
class TServer : public QObject {
public:
  explicit TServer(TSharedState *AState) : FState(AState), FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, &TServer::Accept);
  }

  // When already listening, it returns the port in use and ignores APort. The port is read back
  // from the socket because APort 0 lets the system choose one.
  int Listen(int APort) {
    if (FServer->isListening())
      return FPort;
    if (!FServer->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(APort)))
      return 0;
    FPort = FServer->serverPort();
    return FPort;
  }
  // Closes the listening socket alone; connections already accepted go on being served.
  void Close() { FServer->close(); }
  // A server that goes away drops its open connections too, kept-alive ones
  // included, as a real preview server does when Axure closes it.
  void Shutdown() {
    FServer->close();
    // Works on a copy of the keys, because abort emits disconnected, whose handler removes the
    // socket from FConnections while this loop runs.
    const QList<QTcpSocket *> sockets = FConnections.keys();
    for (QTcpSocket *socket : sockets)
      socket->abort();
  }
  // Uses the port remembered from the last successful Listen, so clients find the server at the
  // same address. Fails if there never was one.
  bool Reopen() {
    return FPort != 0 && FServer->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(FPort));
  }
  bool IsListening() const { return FServer->isListening(); }

private:
  struct TConnection {
    QByteArray Buffer;
    bool Busy = false; // a reply is pending (delay)
  };

  void Accept() {
    // One newConnection signal may stand for several waiting sockets, so all of them are fetched.
    while (QTcpSocket *socket = FServer->nextPendingConnection()) {
      socket->setParent(this);
      // A reply is written as head and body; without this, Nagle's rule
      // holds a small body back until the client's delayed acknowledgement,
      // about 40 ms per request on a kept-alive connection.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      FConnections.insert(socket, {});
      {
        std::lock_guard guard(FState->Lock);
        ++FState->Connections;
      }
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Feed(socket); });
      connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        FConnections.remove(socket);
        // deleteLater, since this runs inside a signal of the socket itself and the object must
        // outlive the call.
        socket->deleteLater();
      });
    }
  }

  // A request may arrive in pieces or several at once, so bytes are only collected here and
  // ProcessBuffer decides what is complete.
  void Feed(QTcpSocket *ASocket) {
    auto it = FConnections.find(ASocket);
    if (it == FConnections.end())
      return;
    it->Buffer += ASocket->readAll();
    ProcessBuffer(ASocket);
  }

  // Handles every complete request in the buffer, one at a time.
  void ProcessBuffer(QTcpSocket *ASocket) {
    auto it = FConnections.find(ASocket);
    // While a delayed or stalled reply is pending, later requests stay in the buffer, which keeps
    // the replies in request order.
    if (it == FConnections.end() || it->Busy)
      return;
    QByteArray &buffer = it->Buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
      return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype bodyLength = 0;
    TRequest request;
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    request.Method = parts.value(0);
    const QByteArray version = parts.value(2);
    // HTTP/1.1 keeps connections open by default and HTTP/1.0 closes them; a Connection header
    // below overrides either.
    request.KeepAlive = version != "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon < 0)
        continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-length")
        bodyLength = value.toLongLong();
      else if (name == "connection")
        request.KeepAlive = value.toLower() != "close";
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd at 40 and a body of 5 bytes, 49 bytes
    // must be there. Nothing has been removed yet, so the next Feed parses the headers again from
    // the start.
    if (buffer.size() < headerEnd + 4 + bodyLength)
      return; // wait for the rest of the body
    // Removed before the request is handled, because Reply calls ProcessBuffer again and must find
    // the next request at the front.
    buffer.remove(0, headerEnd + 4 + bodyLength);

    QByteArray target = parts.value(1);
    const qsizetype cut = target.indexOf('?');
    if (cut >= 0)
      target.truncate(cut);
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0)
      target.truncate(hash);
    // Decoded after the cuts, so an encoded "%3F" in a file name is not mistaken for the start of
    // the query.
    request.Path = QUrl::fromPercentEncoding(target);

    TFault fault;
    std::function<void(const QString &)> onRequest;
    {
      std::lock_guard guard(FState->Lock);
      // Recorded before any fault applies, so requests that get no reply are counted too.
      FState->Requested.append(request.Path);
      fault = FState->Faults.value(request.Path);
      onRequest = FState->OnRequest;
    }
    // Called on a copy and outside the lock: a callback that asks for RequestCount would otherwise
    // wait forever on the non-recursive mutex.
    if (onRequest)
      onRequest(request.Path);
    switch (fault.Kind) {
    case TFaultKind::Close:
      ASocket->abort();
      return;
    case TFaultKind::Reset:
      // Must come before abort, after which the socket has no descriptor to set the option on.
      SetZeroLinger(ASocket->socketDescriptor());
      ASocket->abort();
      return;
    case TFaultKind::Status:
      Reply(ASocket, request, fault.Value, "text/html; charset=utf-8",
            "<html><body><h1>" + QByteArray::number(fault.Value) + ' ' + ReasonPhrase(fault.Value) +
                "</h1></body></html>");
      return;
    case TFaultKind::Stall:
      // The head promises a body that never comes; the connection is only
      // dropped by the client or when the server stops.
      it->Busy = true;
      ASocket->write("HTTP/1.1 200 OK\r\nContent-Type: " + TPreviewSim::ContentTypeFor(request.Path).toLatin1() +
                     "\r\nContent-Length: 100000\r\n\r\n");
      return;
    case TFaultKind::Delay: {
      it->Busy = true;
      // The client may hang up during the delay. The guarded pointer turns null once the socket is
      // deleted, and the lookup below catches one that is disconnected but not yet deleted.
      QPointer<QTcpSocket> guard(ASocket);
      QTimer::singleShot(fault.Value, this, [this, guard, request] {
        if (!guard)
          return;
        auto found = FConnections.find(guard.data());
        if (found == FConnections.end())
          return;
        found->Busy = false;
        // Goes straight to Serve, so the fault is not looked up again and the request is not
        // delayed or recorded twice.
        Serve(guard.data(), request);
      });
      return;
    }
    case TFaultKind::None:
      break;
    }
    Serve(ASocket, request);
  }

  void Serve(QTcpSocket *ASocket, const TRequest &ARequest) {
    if (ARequest.Method != "GET" && ARequest.Method != "HEAD") {
      Reply(ASocket, ARequest, 405, "text/plain", "Method Not Allowed");
      return;
    }
    // The faults were matched against the requested path, so a fault set for "/start.html" does
    // not affect a request for "/".
    QString path = ARequest.Path;
    if (path == QStringLiteral("/"))
      path = QStringLiteral("/start.html");
    // Never leave the served folder.
    const QStringList segments = path.split(QLatin1Char('/'));
    // Tested on the decoded path, so "/%2e%2e/x" is seen as "/../x" and answered with 404. The
    // leading slash is also what separates root from path when they are joined below.
    if (!path.startsWith(QLatin1Char('/')) || segments.contains(QStringLiteral("..")) ||
        path.contains(QLatin1Char('\\'))) {
      Reply(ASocket, ARequest, 404, "text/html; charset=utf-8", "<html><body><h1>404 Not Found</h1></body></html>");
      return;
    }
    QString root;
    {
      std::lock_guard guard(FState->Lock);
      root = FState->Root;
    }
    QFile file(root + path);
    // isFile makes a folder's path a 404, like a missing file.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
      Reply(ASocket, ARequest, 404, "text/html; charset=utf-8", "<html><body><h1>404 Not Found</h1></body></html>");
      return;
    }
    Reply(ASocket, ARequest, 200, TPreviewSim::ContentTypeFor(path).toLatin1(), file.readAll());
  }

  void Reply(QTcpSocket *ASocket, const TRequest &ARequest, int AStatus, const QByteArray &AContentType,
             const QByteArray &ABody) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + ReasonPhrase(AStatus) + "\r\n";
    head += "Content-Type: " + AContentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(ABody.size()) + "\r\n";
    head += "Cache-Control: no-cache\r\n";
    head += ARequest.KeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    ASocket->write(head);
    // A HEAD reply states the length of the body it leaves out, as the protocol expects.
    if (ARequest.Method != "HEAD")
      ASocket->write(ABody);
    if (!ARequest.KeepAlive) {
      // Unlike abort, this sends what is still queued before closing, so the client gets the whole
      // reply.
      ASocket->disconnectFromHost();
      return;
    }
    // Pipelined requests may already wait in the buffer.
    ProcessBuffer(ASocket);
  }

  // Points into TImpl, which outlives the server because the destructor joins the thread first.
  TSharedState *FState;
  QTcpServer *FServer;
  // Holds an entry from Accept until the socket disconnects. A socket without an entry counts as
  // gone, which is why the handlers look it up anew.
  QHash<QTcpSocket *, TConnection> FConnections;
  // Kept after closing, so that Reopen can take the same port.
  int FPort = 0;
};

struct TPreviewSim::TImpl {
  TSharedState State;
  // The server's thread runs a Qt event loop of its own. A plain thread,
  // joined at the end, so that thread checkers see every step of it end
  // before the simulator is gone.
  std::thread Thread;
  TServer *Server = nullptr; // lives on Thread
  QEventLoop *Loop = nullptr;
  int Port = 0;

  // The body of the server thread. The objects are locals so that they are created and destroyed
  // on this thread, the server before the loop. AReady lives on the constructor's stack and must
  // not be touched after set_value.
  void Run(std::promise<void> *AReady) {
    QEventLoop loop;
    THandOverReceiver handOvers; // steps of the caller's thread arrive here
    TServer server(&State);
    Server = &server;
    Loop = &loop;
    AReady->set_value();
    loop.exec();
    // The server and its connections go here, on their own thread.
  }

  // Runs AStep on the server thread and blocks until its result is back, which is why the step and
  // the promise can be captured by reference. The step has to return a value; those with nothing
  // to report return true.
  template <typename F> auto OnServerThread(F AStep) {
    std::promise<decltype(AStep())> result;
    PostToThreadOf(Server, [&] { result.set_value(AStep()); });
    return result.get_future().get();
  }
};

TPreviewSim::TPreviewSim(const QString &ARootDir) : FImpl(std::make_unique<TImpl>()) {
  // Made absolute once, so a later change of the working directory does not move the served
  // folder. No lock is needed, as the thread does not exist yet.
  FImpl->State.Root = QDir(ARootDir).absolutePath();
  std::promise<void> ready;
  FImpl->Thread = std::thread([this, &ready] { FImpl->Run(&ready); });
  // Without this wait, a following call could use Server while it is still null.
  ready.get_future().wait();
}

TPreviewSim::~TPreviewSim() {
  // quit is called on the loop's own thread. Run then returns and destroys the server, and only
  // after that does join let State go.
  FImpl->OnServerThread([this] {
    FImpl->Loop->quit();
    return true;
  });
  FImpl->Thread.join();
}

int TPreviewSim::Start(int APort) {
  FImpl->Port = FImpl->OnServerThread([this, APort] { return FImpl->Server->Listen(APort); });
  return FImpl->Port;
}

void TPreviewSim::Stop() {
  FImpl->OnServerThread([this] {
    FImpl->Server->Shutdown();
    return true;
  });
}

int TPreviewSim::Port() const { return FImpl->Port; }

QString TPreviewSim::BaseURL() const { return QStringLiteral("http://127.0.0.1:") + QString::number(FImpl->Port); }

void TPreviewSim::SetFault(const QString &APath, TFault AFault) {
  std::lock_guard guard(FImpl->State.Lock);
  // Storing no entry for None keeps the table to real faults; a path without one reads back as a
  // default TFault, which is None as well.
  if (AFault.Kind == TFaultKind::None)
    FImpl->State.Faults.remove(APath);
  else
    FImpl->State.Faults.insert(APath, AFault);
}

void TPreviewSim::ClearFaults() {
  std::lock_guard guard(FImpl->State.Lock);
  FImpl->State.Faults.clear();
}

bool TPreviewSim::SetRefusing(bool ARefusing) {
  return FImpl->OnServerThread([this, ARefusing] {
    if (ARefusing) {
      FImpl->Server->Close();
      return true;
    }
    // Ending a refusal that never began succeeds without touching the socket. After Stop it starts
    // listening again on the old port.
    return FImpl->Server->IsListening() || FImpl->Server->Reopen();
  });
}

void TPreviewSim::SetOnRequest(std::function<void(const QString &)> AProc) {
  std::lock_guard guard(FImpl->State.Lock);
  FImpl->State.OnRequest = std::move(AProc);
}

QStringList TPreviewSim::RequestedPaths() const {
  std::lock_guard guard(FImpl->State.Lock);
  return FImpl->State.Requested;
}

int TPreviewSim::RequestCount(const QString &APath) const {
  std::lock_guard guard(FImpl->State.Lock);
  return static_cast<int>(FImpl->State.Requested.count(APath));
}

int TPreviewSim::ConnectionCount() const {
  std::lock_guard guard(FImpl->State.Lock);
  return FImpl->State.Connections;
}

QString TPreviewSim::ContentTypeFor(const QString &AFileName) {
  static const QHash<QString, QString> types = {
      {QStringLiteral("html"), QStringLiteral("text/html; charset=utf-8")},
      {QStringLiteral("htm"), QStringLiteral("text/html; charset=utf-8")},
      {QStringLiteral("js"), QStringLiteral("application/javascript; charset=utf-8")},
      {QStringLiteral("css"), QStringLiteral("text/css; charset=utf-8")},
      {QStringLiteral("json"), QStringLiteral("application/json")},
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
      {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
      {QStringLiteral("woff"), QStringLiteral("font/woff")},
      {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
      {QStringLiteral("ttf"), QStringLiteral("font/ttf")},
      {QStringLiteral("txt"), QStringLiteral("text/plain; charset=utf-8")},
      {QStringLiteral("xml"), QStringLiteral("application/xml")},
  };
  // Only the part after the last dot counts, in lower case: "lib.min.JS" gives "js". Names with an
  // unknown extension or none get the general binary type.
  return types.value(QFileInfo(AFileName).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace PreviewSim
