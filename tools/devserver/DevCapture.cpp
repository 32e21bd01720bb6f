/*
 * Turns each request and its body into a plain record, holds recent records in a queue and adds
 * one log entry per request. Describe builds the record once the body has been read, and Remember
 * stores a copy and drops old ones from the front. NoteBody leaves a note under the request's
 * address, which LogRequest later takes away, so the note must come first. One mutex guards the
 * queue, its byte count, the log and the notes.
 */
#include "DevCapture.h"

#include "DevText.h"

#include <cstdlib>
#include <iostream>

namespace BrioDev {

namespace {
constexpr std::size_t MaxLogEntries = 500;

// Rough memory held by a captured request.
std::size_t Footprint(const TCapturedRequest &AReq) {
  // Remember adds this figure when a record goes in and subtracts it when the record leaves, so a
  // stored record must not change in between, or FCapturedBytes would drift.
  std::size_t n = sizeof AReq + AReq.Method.size() + AReq.Path.size() + AReq.Target.size() + AReq.RawQuery.size() +
                  AReq.Body.size();
  for (const TPairs *list : {&AReq.Headers, &AReq.QueryParams, &AReq.FormFields})
    for (const auto &[name, value] : *list)
      n += name.size() + value.size() + 64;
  for (const auto &f : AReq.Files)
    n += f.Field.size() + f.FileName.size() + f.ContentType.size() + f.Content.size() + 128;
  return n;
}
} // namespace

std::string TCapturedRequest::Header(const std::string &AName) const { return Lookup(Headers, AName, true); }
bool TCapturedRequest::HasHeader(const std::string &AName) const { return Contains(Headers, AName, true); }
std::string TCapturedRequest::Query(const std::string &AName) const { return Lookup(QueryParams, AName); }
bool TCapturedRequest::HasQuery(const std::string &AName) const { return Contains(QueryParams, AName); }
std::string TCapturedRequest::Form(const std::string &AName) const { return Lookup(FormFields, AName); }
bool TCapturedRequest::HasForm(const std::string &AName) const { return Contains(FormFields, AName); }

TCapturedRequest TDevCapture::Describe(const httplib::Request &AReq, const TBody &ABody) const {
  TCapturedRequest c;
  c.Method = AReq.method;
  c.Path = AReq.path;
  c.Target = AReq.target;
  // For a target of "/a?x=1&y=2" the raw query is "x=1&y=2"; without a question mark it stays
  // empty.
  const std::size_t q = AReq.target.find('?');
  if (q != std::string::npos)
    c.RawQuery = AReq.target.substr(q + 1);
  c.QueryParams = ParseUrlEncoded(c.RawQuery);
  for (const auto &[name, value] : AReq.headers)
    c.Headers.emplace_back(name, value);
  c.BodySize = ABody.Size;
  if (AReq.is_multipart_form_data()) {
    c.FormFields = ABody.Fields;
    for (const TBodyFile &f : ABody.Files) {
      TCapturedRequest::TFilePart part{f.Field, f.FileName, f.ContentType, std::string(), f.Size};
      // Content is either the whole part or empty, never a cut-off beginning. With a limit of 100,
      // a 100-byte file is kept; one of 101 bytes fails the first test even though its head may be
      // complete.
      if (f.Size <= FOptions.CaptureContentBytes && f.Head.size() == f.Size)
        part.Content = f.Head;
      c.Files.push_back(std::move(part));
    }
  } else if (!ABody.TooLarge) {
    // A body over the limit leaves Body empty, while BodySize still tells how much was counted.
    c.Body = ABody.Text;
    // A prefix test on the lowered value, so a "; charset=utf-8" after the type still counts as a
    // form.
    if (LowerAscii(AReq.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
      c.FormFields = ParseUrlEncoded(ABody.Text);
  }
  return c;
}

void TDevCapture::Remember(const TCapturedRequest &ASeen) {
  std::lock_guard g(FLock);
  // Counted before the early return, so Total works even when nothing is kept.
  ++FCapturedTotal;
  if (FOptions.CaptureCount == 0)
    return;
  // The trimming below touches this copy only; the caller's record keeps its full body for the
  // handler.
  TCapturedRequest kept = ASeen;
  if (kept.Body.size() > FOptions.CaptureContentBytes)
    kept.Body.clear();
  FCapturedBytes += Footprint(kept);
  FCaptured.push_back(std::move(kept));
  // The newest record stays even when it alone exceeds the budget. With a budget of 1000, records
  // of 600 and 700 lose the 600; a single one of 1500 remains.
  while (!FCaptured.empty() && (FCaptured.size() > FOptions.CaptureCount ||
                                (FCapturedBytes > FOptions.CaptureBudgetBytes && FCaptured.size() > 1))) {
    FCapturedBytes -= Footprint(FCaptured.front());
    FCaptured.pop_front();
  }
}

std::string TRequestLogEntry::Line() const {
  std::string line = Method + ' ' + Path + " -> ";
  // Every road refuses a body that did not all come.
  if (EndedEarly)
    return line + "ended early after " + std::to_string(Received) + " of " + std::to_string(Size) +
           " bytes: refused, nothing stored";
  return line + std::to_string(Status) + " (" + std::to_string(Size) + " bytes)";
}

void TDevCapture::NoteBody(const httplib::Request &AReq, const TBody &ABody) {
  std::lock_guard g(FLock);
  // Assignment replaces any stale note left under the same address.
  FBodies[&AReq] = TBodyNote{AReq.path, ABody.Size, ABody.Complete};
}

void TDevCapture::LogRequest(const httplib::Request &AReq, const httplib::Response &ARes, std::int64_t ANow) {
  TRequestLogEntry e{AReq.method, AReq.path, ARes.status};
  if (AReq.has_header("Content-Length"))
    e.Size = std::strtoull(AReq.get_header_value("Content-Length").c_str(), nullptr, 10);
  // Taken as fully received unless a note below says otherwise; without a Content-Length both
  // figures are 0.
  e.Received = e.Size;
  e.Time = ANow;
  {
    // The lock ends with this block: the mutex is not recursive, so holding it until the second
    // lock below would hang, and printing needs no lock.
    std::lock_guard g(FLock);
    const auto note = FBodies.find(&AReq);
    // The next request on the same thread may reuse the object: a note
    // counts only for the path it was made for, and goes either way.
    if (note != FBodies.end()) {
      if (note->second.Path == AReq.path && !note->second.Complete) {
        e.EndedEarly = true;
        e.Received = note->second.Received;
      }
      FBodies.erase(note);
    }
  }
  if (FOptions.LogRequests)
    std::cout << e.Line() << std::endl;
  std::lock_guard g(FLock);
  FLog.push_back(std::move(e));
  while (FLog.size() > MaxLogEntries)
    FLog.pop_front();
}

std::optional<TCapturedRequest> TDevCapture::Last() const {
  std::lock_guard g(FLock);
  if (FCaptured.empty())
    return std::nullopt;
  // Returned as a copy, which stays valid when the queue drops the record.
  return FCaptured.back();
}

std::vector<TCapturedRequest> TDevCapture::All() const {
  std::lock_guard g(FLock);
  return {FCaptured.begin(), FCaptured.end()};
}

std::size_t TDevCapture::Total() const {
  std::lock_guard g(FLock);
  return FCapturedTotal;
}

// Resets the captures and their counters together; the request log and pending body notes stay.
void TDevCapture::Clear() {
  std::lock_guard g(FLock);
  FCaptured.clear();
  FCapturedBytes = 0;
  FCapturedTotal = 0;
}

std::vector<TRequestLogEntry> TDevCapture::RecentLog() const {
  std::lock_guard g(FLock);
  return {FLog.begin(), FLog.end()};
}

} // namespace BrioDev
