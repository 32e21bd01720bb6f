/*
 * Keeps one process-wide hold with a deadline, on which other code can block or queue a step.
 * HoldBack starts the hold; Release or the deadline ends it. Blocked threads wake through Changed,
 * while a queued step can get two timers, one from each ending, that share one function object.
 */
#include "Tessel.LoadGate.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TWaiting {
  QPointer<QObject> Context;
  std::shared_ptr<std::function<void()>> Proc; // taken by whichever comes first
};

std::mutex Lock;
std::condition_variable Changed;
bool Held = false;
std::thread::id HoldingThread;
TClock::time_point Deadline;
std::vector<TWaiting> Waiting; // guarded by Lock

bool HeldLocked() { return Held && TClock::now() < Deadline; }

// Runs the step on its context's thread, once.
void Post(const TWaiting &AWaiting) {
  if (!AWaiting.Context)
    return;
  // Both timers run on the context's thread, one after the other; the exchange empties the shared
  // function, so the later one finds nothing to run.
  QTimer::singleShot(0, AWaiting.Context.data(), [proc = AWaiting.Proc] {
    if (auto run = std::exchange(*proc, nullptr))
      run();
  });
}

} // namespace

namespace LoadGate {

void HoldBack(int AMaxWaitMs) {
  std::lock_guard guard(Lock);
  Held = true;
  HoldingThread = std::this_thread::get_id();
  Deadline = TClock::now() + std::chrono::milliseconds(AMaxWaitMs);
}

void Release() {
  std::vector<TWaiting> waiting;
  {
    std::lock_guard guard(Lock);
    Held = false;
    waiting.swap(Waiting);
  }
  Changed.notify_all();
  for (const TWaiting &entry : waiting)
    Post(entry);
}

bool IsHeld() {
  std::lock_guard guard(Lock);
  return HeldLocked();
}

void WaitWhileHeld() {
  std::unique_lock lock(Lock);
  // Held can stay true past the deadline; wait_until then returns at once.
  if (!Held || std::this_thread::get_id() == HoldingThread)
    return;
  Changed.wait_until(lock, Deadline, [] { return !Held; });
}

void WhenReleased(QObject *AContext, std::function<void()> AProc) {
  std::unique_lock lock(Lock);
  if (!HeldLocked()) {
    // The step may call into this gate again, and Lock is not recursive.
    lock.unlock();
    AProc();
    return;
  }
  TWaiting entry{AContext, std::make_shared<std::function<void()>>(std::move(AProc))};
  // The cast drops the fraction: 12.7 ms left gives 12, and the timer asks for 13, past the
  // deadline.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  Waiting.push_back(entry);
  lock.unlock();
  // The time limit holds for this step too, if Release never comes.
  QTimer::singleShot(static_cast<int>(left) + 1, AContext, [proc = entry.Proc] {
    if (auto run = std::exchange(*proc, nullptr))
      run();
  });
}

} // namespace LoadGate
