// A small forward HTTP proxy on 127.0.0.1 (ephemeral port) for tests: it
// takes requests in absolute form ("GET http://host:port/path HTTP/1.1"),
// records them, and relays them to 127.0.0.1 at the address's port whatever
// the host name, so a test can give a service a name that only the proxy
// knows. Header-only, Linux.
#pragma once

#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// Accepts connections on one thread and serves each on a thread of its own, one request per
// connection. Serve reads the head, records the request line, rewrites the request for the server
// and then copies bytes both ways until one side ends the exchange. FLock guards the request list
// and the connection threads, which the caller's thread shares with them. FStopping ends the
// waits, which last at most 200 ms a turn, so Stop can join every thread. An object serves for one
// Start and Stop, as the flag stays set.
class TTestProxy {
public:
  TTestProxy() = default;
  ~TTestProxy() { Stop(); }
  TTestProxy(const TTestProxy &) = delete;
  TTestProxy &operator=(const TTestProxy &) = delete;

  // Listens and returns the port, 0 on failure.
  int Start() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, so the system picks a free one, and getsockname reads back
    // which.
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(FListen, 16) != 0 || getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return 0;
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
    return FPort;
  }

  void Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (FListen < 0)
      return;
    FStopping = true;
    // Wakes the acceptor out of its blocking accept. The socket is closed only after the join, so
    // its number can't be reused while that thread still holds it.
    shutdown(FListen, SHUT_RDWR);
    if (FAcceptor.joinable())
      FAcceptor.join();
    close(FListen);
    FListen = -1;
    std::vector<std::thread> connections;
    {
      std::lock_guard guard(FLock);
      // Joined outside the lock, because Serve takes the same lock to record its request and would
      // otherwise never finish.
      connections.swap(FConnections);
    }
    for (std::thread &connection : connections)
      connection.join();
  }

  int Port() const { return FPort; }
  QString Address() const { return QStringLiteral("http://127.0.0.1:") + QString::number(FPort); }

  // Every request line received, "METHOD target", in order of arrival.
  QStringList Requests() const {
    std::lock_guard guard(FLock);
    return FRequests;
  }

private:
  void Accept() {
    while (!FStopping) {
      const int client = accept(FListen, nullptr, nullptr);
      if (client < 0)
        break;
      std::lock_guard guard(FLock);
      FConnections.emplace_back([this, client] { Serve(client); });
    }
  }

  // Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
  // error return instead of a signal that would end the test process.
  static bool SendAll(int ASocket, const char *AData, size_t ASize) {
    while (ASize > 0) {
      const ssize_t n = send(ASocket, AData, ASize, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      AData += n;
      ASize -= static_cast<size_t>(n);
    }
    return true;
  }

  void Serve(int AClient) {
    std::string head;
    char buffer[65536];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd wait{AClient, POLLIN, 0};
      if (poll(&wait, 1, 200) <= 0) {
        if (FStopping) {
          close(AClient);
          return;
        }
        continue;
      }
      const ssize_t n = recv(AClient, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        close(AClient);
        return;
      }
      head.append(buffer, static_cast<size_t>(n));
    }
    const size_t headEnd = head.find("\r\n\r\n") + 4;
    // Body bytes that arrived together with the head; they are sent on behind the new head.
    std::string rest = head.substr(headEnd);
    head.resize(headEnd);
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.rfind(' ');
    const std::string method = line.substr(0, space1);
    const std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    {
      std::lock_guard guard(FLock);
      // Recorded before the check below, so refused requests appear in the list too.
      FRequests << QString::fromStdString(method + ' ' + target);
    }
    // Only plain-HTTP forwarding; anything else is refused.
    const std::string prefix = "http://";
    if (target.compare(0, prefix.size(), prefix) != 0) {
      const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(AClient, refusal, sizeof(refusal) - 1);
      close(AClient);
      return;
    }
    const size_t pathStart = target.find('/', prefix.size());
    const std::string authority = target.substr(prefix.size(), pathStart - prefix.size());
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    const size_t colon = authority.rfind(':');
    const int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));

    // The request in origin form, its other header lines as they came,
    // without the proxy's own and with the connection closed after it.
    std::string forward = method + ' ' + path + line.substr(space2) + "\r\n";
    size_t at = lineEnd + 2;
    // The last two bytes of the head are the blank line, which must not be copied as a header.
    while (at < headEnd - 2) {
      const size_t next = head.find("\r\n", at);
      const std::string header = head.substr(at, next - at);
      at = next + 2;
      std::string name = header.substr(0, header.find(':'));
      // Header names are case-insensitive, so they are compared in lower case.
      for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (name != "proxy-connection" && name != "connection" && name != "keep-alive")
        forward += header + "\r\n";
    }
    // Asking the server to close makes the end of its answer visible to the loop below, which
    // doesn't parse lengths.
    forward += "Connection: close\r\n\r\n" + rest;

    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (upstream < 0 || connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        !SendAll(upstream, forward.data(), forward.size())) {
      const char failure[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(AClient, failure, sizeof(failure) - 1);
      if (upstream >= 0)
        close(upstream);
      close(AClient);
      return;
    }
    // Both ways until the server has answered and closed.
    bool clientOpen = true;
    while (!FStopping) {
      // poll skips a negative descriptor. Without that, a client that has finished sending would
      // count as readable on every turn and the loop would spin.
      pollfd fds[2] = {{upstream, POLLIN, 0}, {clientOpen ? AClient : -1, POLLIN, 0}};
      if (poll(fds, 2, 200) < 0)
        break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = recv(upstream, buffer, sizeof(buffer), 0);
        if (n <= 0 || !SendAll(AClient, buffer, static_cast<size_t>(n)))
          break;
      }
      if (clientOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = recv(AClient, buffer, sizeof(buffer), 0);
        if (n <= 0) {
          clientOpen = false;
          // Passes the client's end of sending on to the server, while the answer can still flow
          // back.
          shutdown(upstream, SHUT_WR);
        } else if (!SendAll(upstream, buffer, static_cast<size_t>(n))) {
          break;
        }
      }
    }
    close(upstream);
    close(AClient);
  }

  // Negative means not listening, which is what Stop tests.
  int FListen = -1;
  int FPort = 0;
  // Atomic because the threads read it without taking FLock.
  std::atomic<bool> FStopping{false};
  std::thread FAcceptor;
  mutable std::mutex FLock;
  std::vector<std::thread> FConnections;
  QStringList FRequests;
};

} // namespace TestSupport
