// An Axure export given as a folder, or as a zip of one, uploaded by the
// very capture that uploads a running preview: the folder is served on
// 127.0.0.1 at a port of its own, as Axure's preview serves it, so the
// fingerprint, the completeness pass and the archive are the preview's.
//
// A folder holds an export when it has "data/document.js" and "start.html"
// or "index.html". A zip holds one at its root or in its one top folder; it
// is unpacked into a temporary folder first, within limits, and the folder
// is removed with the source.
#pragma once

#include "Tessel.Exceptions.h"
#include "UMessageID.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// A source that cannot be uploaded. Text() gives the person's words in the
// language in effect (read it on the interface thread); the message, for
// the log, adds what the libraries said.
class EAxureSourceError : public ETesselError {
public:
  EAxureSourceError(TOrcaMessageID AID, QStringList AArgs, const QString &ADetail);
  TOrcaMessageID ID() const { return FID; }
  QString Text() const;

private:
  TOrcaMessageID FID;
  QStringList FArgs;
};

namespace AxureSource {
// Bounds of what a zip may unpack to.
struct TZipLimits {
  qint64 MaxBytes = qint64(4) << 30;
  qint64 MaxEntries = 200000;
};

bool IsZipPath(const QString &APath);
// Raises EAxureSourceError unless APath is a folder holding an export or a
// zip that holds one (the zip's listing is read, nothing is unpacked).
void Check(const QString &APath, const TZipLimits &ALimits = {});
// What a folder lacks of an export, in the person's words ("data/document.js",
// "start.html / index.html"); empty when it holds one.
QStringList MissingFiles(const QString &AFolder);
} // namespace AxureSource

// The files of one folder over HTTP on 127.0.0.1, at a free port: GET and
// HEAD of files inside the folder, "/" for "start.html"; 404 for anything
// else, a path that climbs out or a link that leads out included. Runs on
// threads of its own until it is freed.
class TAxureFolderServer {
public:
  // Raises ETesselError when the folder is missing or no port can be bound.
  explicit TAxureFolderServer(const QString &AFolder);
  ~TAxureFolderServer();
  TAxureFolderServer(const TAxureFolderServer &) = delete;
  TAxureFolderServer &operator=(const TAxureFolderServer &) = delete;

  int Port() const;
  // "http://127.0.0.1:" + port, without a trailing slash.
  QString RootAddress() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A folder or zip made ready for the capture: checked, unpacked when a zip,
// and served. Freeing it stops the server and removes what was unpacked.
class TAxureSource {
public:
  // Raises EAxureSourceError when the source holds no export or the zip
  // cannot be unpacked; ETesselError when the run was cancelled (AAbort).
  explicit TAxureSource(const QString &APath, const AxureSource::TZipLimits &ALimits = {},
                        const std::atomic<bool> *AAbort = nullptr);
  ~TAxureSource();
  TAxureSource(const TAxureSource &) = delete;
  TAxureSource &operator=(const TAxureSource &) = delete;

  QString RootAddress() const;
  // The folder served: the given one, or the export inside the unpacked zip.
  QString ExportFolder() const;
  // The unpacked zip's temporary folder; empty for a folder.
  QString UnpackedFolder() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
