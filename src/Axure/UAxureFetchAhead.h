#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class TFetchSession;

// Fetches from the preview server ahead of the one who reads the files, on
// a few connections of its own, so that reading, scanning and packing one
// file overlaps the transfer of the next ones: over loopback a fetch is
// mostly waiting for the other side.
//
// Addresses are announced with Add in the order they will be taken; the
// reader takes each announced address at most once with Take, which gives
// the body or raises what the fetch raised, exactly as if the reader had
// fetched it at that moment. An address nobody has started yet is fetched by
// the reader itself, so a reader never waits for work that is not under way,
// and what is held ahead is bounded (a few files, a few megabytes).
class TFetchAhead {
public:
  enum class TKind {
    Text, // TFetchSession::Fetch: the lenient fetch, any reply's body
    File, // TFetchSession::FetchFile: only a 2xx reply's body
  };

  // ALanes connections (threads). AAbort, when given, ends every fetch as
  // it does for a single fetch (a cancelled run).
  TFetchAhead(int ALanes, TKind AKind, const std::atomic<bool> *AAbort);
  // Stops the lanes: fetches under way are ended, held bodies dropped.
  ~TFetchAhead();
  TFetchAhead(const TFetchAhead &) = delete;
  TFetchAhead &operator=(const TFetchAhead &) = delete;

  // Announces an address; an address announced before is ignored.
  // Later addresses (ALater) are only fetched ahead when no earlier one is
  // waiting: they are taken after everything announced without it.
  // AAfter, when given, must have been fetched before this one starts (a
  // page before the data its viewer reads).
  void Add(const QString &AURL, bool ALater = false, const QString &AAfter = QString());
  // The body of an announced address; one that no lane has started (or
  // that was never announced) is fetched here on AOwn, the reader's own
  // connection. Raises the fetch's own exception.
  QByteArray Take(const QString &AURL, TFetchSession &AOwn);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
