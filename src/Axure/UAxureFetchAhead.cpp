#include "UAxureFetchAhead.h"

#include "UAxure.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What may wait, fetched and not yet taken: enough to keep the lanes busy
// while the reader scans a large page, little enough to stay out of the way
// of the capture's memory.
constexpr int MaxHeldFiles = 64;
constexpr qint64 MaxHeldBytes = 8 * 1024 * 1024;

} // namespace

struct TFetchAhead::TImpl {
  enum class TState { Queued, Running, Done };
  struct TItem {
    QString URL;
    QString After;
    TState State = TState::Queued;
    QByteArray Body;
    std::exception_ptr Error;
  };

  TKind Kind = TKind::File;
  const std::atomic<bool> *Abort = nullptr;
  std::atomic<bool> Stop{false};

  std::mutex Lock;
  std::condition_variable Cond;
  bool Quit = false;
  // Everything below is guarded by Lock.
  QHash<QString, std::shared_ptr<TItem>> Items; // announced and not yet taken
  QSet<QString> Announced;
  QSet<QString> Finished; // fetched, by a lane or by the reader
  std::deque<std::shared_ptr<TItem>> Queue;
  std::deque<std::shared_ptr<TItem>> LaterQueue;
  int HeldFiles = 0;
  qint64 HeldBytes = 0;
  std::vector<std::thread> Lanes;

  void FetchInto(TFetchSession &ASession, const QString &AURL, QByteArray &ABody) const {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (Kind == TKind::File)
      ASession.FetchFile(AURL, &buffer, Abort, &Stop);
    else
      ASession.Fetch(AURL, &buffer, Abort, &Stop);
    buffer.close();
    ABody.swap(buffer.buffer());
  }

  bool Startable(const TItem &AItem) const { return AItem.After.isEmpty() || Finished.contains(AItem.After); }

  // The first queued item a lane may start now, taken off its queue.
  std::shared_ptr<TItem> NextStartable() {
    if (HeldFiles >= MaxHeldFiles || HeldBytes >= MaxHeldBytes)
      return nullptr;
    for (std::deque<std::shared_ptr<TItem>> *queue : {&Queue, &LaterQueue}) {
      // Only the front few are looked at: an item waits for at most the one
      // just before it.
      const size_t look = std::min<size_t>(queue->size(), 4);
      for (size_t i = 0; i < look; ++i) {
        if (Startable(*(*queue)[i])) {
          std::shared_ptr<TItem> item = (*queue)[i];
          queue->erase(queue->begin() + static_cast<std::ptrdiff_t>(i));
          return item;
        }
      }
      if (!queue->empty())
        return nullptr; // later ones wait while earlier ones wait
    }
    return nullptr;
  }

  void RunLane() {
    TFetchSession session;
    std::unique_lock lock(Lock);
    for (;;) {
      std::shared_ptr<TItem> item;
      Cond.wait(lock, [&] { return Quit || (item = NextStartable()) != nullptr; });
      if (Quit)
        return;
      item->State = TState::Running;
      lock.unlock();
      QByteArray body;
      std::exception_ptr error;
      try {
        FetchInto(session, item->URL, body);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      item->State = TState::Done;
      item->Body.swap(body);
      item->Error = error;
      Finished.insert(item->URL);
      ++HeldFiles;
      HeldBytes += item->Body.size();
      Cond.notify_all();
    }
  }
};

TFetchAhead::TFetchAhead(int ALanes, TKind AKind, const std::atomic<bool> *AAbort) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Kind = AKind;
  FImpl->Abort = AAbort;
  for (int i = 0; i < ALanes; ++i)
    FImpl->Lanes.emplace_back([impl = FImpl.get()] { impl->RunLane(); });
}

TFetchAhead::~TFetchAhead() {
  {
    std::lock_guard guard(FImpl->Lock);
    FImpl->Quit = true;
  }
  FImpl->Stop = true;
  FImpl->Cond.notify_all();
  for (std::thread &lane : FImpl->Lanes)
    lane.join();
}

void TFetchAhead::Add(const QString &AURL, bool ALater, const QString &AAfter) {
  std::lock_guard guard(FImpl->Lock);
  if (FImpl->Announced.contains(AURL))
    return;
  FImpl->Announced.insert(AURL);
  auto item = std::make_shared<TImpl::TItem>();
  item->URL = AURL;
  // Only an address that will be fetched can be waited for.
  if (!AAfter.isEmpty() && FImpl->Announced.contains(AAfter) && !FImpl->Finished.contains(AAfter))
    item->After = AAfter;
  FImpl->Items.insert(AURL, item);
  (ALater ? FImpl->LaterQueue : FImpl->Queue).push_back(std::move(item));
  FImpl->Cond.notify_all();
}

QByteArray TFetchAhead::Take(const QString &AURL, TFetchSession &AOwn) {
  std::unique_lock lock(FImpl->Lock);
  std::shared_ptr<TImpl::TItem> item = FImpl->Items.value(AURL);
  if (item && item->State == TImpl::TState::Queued) {
    // Nobody has started it: the reader fetches it now, on its own
    // connection, instead of waiting for a lane.
    for (std::deque<std::shared_ptr<TImpl::TItem>> *queue : {&FImpl->Queue, &FImpl->LaterQueue}) {
      const auto it = std::find(queue->begin(), queue->end(), item);
      if (it != queue->end()) {
        queue->erase(it);
        break;
      }
    }
    item.reset();
  }
  if (!item) {
    FImpl->Items.remove(AURL);
    lock.unlock();
    QByteArray body;
    // Whatever the outcome, a lane waiting for this address may start.
    struct TFinish {
      TImpl *Impl;
      const QString &URL;
      ~TFinish() {
        {
          std::lock_guard guard(Impl->Lock);
          Impl->Finished.insert(URL);
        }
        Impl->Cond.notify_all();
      }
    } finish{FImpl.get(), AURL};
    FImpl->FetchInto(AOwn, AURL, body);
    return body;
  }
  FImpl->Cond.wait(lock, [&] { return item->State == TImpl::TState::Done; });
  FImpl->Items.remove(AURL);
  --FImpl->HeldFiles;
  FImpl->HeldBytes -= item->Body.size();
  lock.unlock();
  FImpl->Cond.notify_all();
  if (item->Error)
    std::rethrow_exception(item->Error);
  return std::move(item->Body);
}
