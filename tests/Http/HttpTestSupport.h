// Helpers of the HTTP tests: readable QString output in failures and a
// cpp-httplib server on an ephemeral loopback port.
#pragma once

#include <QString>

#include <httplib.h>

#include <memory>
#include <ostream>
#include <thread>

inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

// A server on 127.0.0.1 with a port of the system's choice; stopped and
// joined when it goes away.
class TLocalServer {
public:
  TLocalServer() = default;
  ~TLocalServer() { Stop(); }
  httplib::Server &Http() { return FServer; }
  // Binds and starts listening; returns once the server accepts requests.
  void Start();
  void Stop();
  int Port() const { return FPort; }
  QString Url(const char *APath) const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(FPort) + QString::fromUtf8(APath);
  }

private:
  httplib::Server FServer;
  std::thread FThread;
  int FPort = 0;
};
