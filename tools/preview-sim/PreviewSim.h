// A stand-in for Axure's preview server: serves the files of one folder on
// 127.0.0.1 with the content types a browser expects, and can be told to
// misbehave per path so tests can see how our side copes.
//
// Usage in a test:
//
//   PreviewSim::TPreviewSim sim(QStringLiteral("samples/prototype"));
//   const int port = sim.Start();                 // ephemeral port
//   sim.SetStatus(QStringLiteral("/data/document.js"), 404);
//   ... FetchURL(sim.BaseURL() + "/data/document.js", ...)
//
// The server runs on a thread of its own, so a test may block its own
// thread on a request. Every function may be called from any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace PreviewSim {

// How one path misbehaves. Paths are compared after decoding, without the
// query string, e.g. "/files/Page 1/data.js".
enum class TFaultKind {
  None,
  Status, // answer with the given status code and a small HTML body
  Close,  // close the connection after reading the request, without reply
  Reset,  // reset the connection (RST) after reading the request
  Delay,  // wait the given milliseconds, then answer normally
  Stall,  // send the reply's head, then nothing more (the connection stays open)
};

struct TFault {
  TFaultKind Kind = TFaultKind::None;
  int Value = 0; // the status for Status, milliseconds for Delay
};

class TPreviewSim {
public:
  // ARootDir: the folder whose files are served ("/" serves "start.html").
  explicit TPreviewSim(const QString &ARootDir);
  // Stops the server and waits for its thread.
  ~TPreviewSim();
  TPreviewSim(const TPreviewSim &) = delete;
  TPreviewSim &operator=(const TPreviewSim &) = delete;

  // Listens on 127.0.0.1:APort (0 picks a free port) and returns the port.
  // Returns 0 when the port cannot be bound.
  int Start(int APort = 0);
  // Stops listening and drops every open connection.
  void Stop();
  int Port() const;
  // "http://127.0.0.1:" + port, without a trailing slash.
  QString BaseURL() const;

  // Per-path faults; a new fault for a path replaces the old one.
  void SetFault(const QString &APath, TFault AFault);
  void SetStatus(const QString &APath, int AStatus) { SetFault(APath, {TFaultKind::Status, AStatus}); }
  void SetDelay(const QString &APath, int AMilliseconds) { SetFault(APath, {TFaultKind::Delay, AMilliseconds}); }
  void ClearFaults();

  // While refusing, the listening socket is closed so that connections are
  // refused; the port is taken up again when refusing ends. Returns false
  // when the port could not be taken up again.
  bool SetRefusing(bool ARefusing);

  // Called on the server thread with the path of every request as it
  // arrives; set it before Start.
  void SetOnRequest(std::function<void(const QString &APath)> AProc);

  // Paths requested so far (decoded, without query), in order of arrival.
  QStringList RequestedPaths() const;
  int RequestCount(const QString &APath) const;
  // Connections accepted so far.
  int ConnectionCount() const;

  // The content type served for a file name, by its extension.
  static QString ContentTypeFor(const QString &AFileName);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

} // namespace PreviewSim
