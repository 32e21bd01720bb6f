#include "Tessel.Tasks.h"

#include "Tessel.HandOver.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

void TAutoResetEvent::Signal() {
  {
    std::lock_guard g(FLock);
    FSignaled = true;
  }
  FCond.notify_one();
}

void TAutoResetEvent::Wait() {
  std::unique_lock g(FLock);
  FCond.wait(g, [this] { return FSignaled; });
  FSignaled = false;
}

bool TAutoResetEvent::WaitFor(int AMilliseconds) {
  std::unique_lock g(FLock);
  if (!FCond.wait_for(g, std::chrono::milliseconds(AMilliseconds), [this] { return FSignaled; }))
    return false;
  FSignaled = false;
  return true;
}

struct TTaskThreadPool::TState {
  std::atomic<bool> FIsQuit{false};
  std::deque<ITaskPtr> FTaskQueue;
  std::mutex FWorkerGuard;
  TAutoResetEvent FWorkerEvent;
  // Counts running workers so Stop can wait for them with a bound.
  std::mutex FLiveLock;
  std::condition_variable FLiveCond;
  int FLive = 0;
  std::vector<std::thread::id> FFinished;

  void WorkerLoop();
};

void TTaskThreadPool::TState::WorkerLoop() {
  while (!FIsQuit) {
    FWorkerEvent.Wait();
    if (FIsQuit) {
      FWorkerEvent.Signal(); // wake the next worker so it ends too
      break;
    }
    for (;;) {
      ITaskPtr task;
      {
        std::lock_guard g(FWorkerGuard);
        if (FTaskQueue.empty())
          break;
        task = FTaskQueue.front();
        FTaskQueue.pop_front();
        if (!FTaskQueue.empty())
          FWorkerEvent.Signal(); // let another worker join in
      }
      try {
        task->InnerRunning();
      } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TTaskThreadPool ") + ExceptionMessage(e));
      } catch (...) {
        TLogger::GetInstance()->Error(QStringLiteral("TTaskThreadPool ") + GeneralErrorMessage());
      }
      if (FIsQuit)
        break;
    }
  }
  std::lock_guard g(FLiveLock);
  --FLive;
  FFinished.push_back(std::this_thread::get_id());
  FLiveCond.notify_all();
}

TTaskThreadPool::TTaskThreadPool(int AWorkerCount) : FState(std::make_shared<TState>()) {
  FState->FLive = AWorkerCount;
  for (int i = 0; i < AWorkerCount; ++i)
    FWorkers.emplace_back([state = FState] { state->WorkerLoop(); });
}

TTaskThreadPool::~TTaskThreadPool() {
  // Freeing a running pool would leave its workers behind.
  if (!FStopped)
    Stop();
}

void TTaskThreadPool::AddTask(std::function<void()> ATaskProc) {
  {
    std::lock_guard g(FState->FWorkerGuard);
    FState->FTaskQueue.push_back(std::make_shared<TPoolTask>(std::move(ATaskProc)));
  }
  FState->FWorkerEvent.Signal();
}

void TTaskThreadPool::AddTasks(const std::vector<ITaskPtr> *AList) {
  {
    std::lock_guard g(FState->FWorkerGuard);
    if (AList)
      for (const auto &task : *AList)
        if (task)
          FState->FTaskQueue.push_back(task);
  }
  FState->FWorkerEvent.Signal();
}

void TTaskThreadPool::Stop() {
  if (FStopped)
    return;
  FStopped = true;
  FState->FIsQuit = true;
  {
    std::lock_guard g(FState->FWorkerGuard);
    FState->FTaskQueue.clear();
  }
  FState->FWorkerEvent.Signal();
  std::vector<std::thread::id> finished;
  {
    std::unique_lock g(FState->FLiveLock);
    FState->FLiveCond.wait_for(g, std::chrono::milliseconds(1000), [this] { return FState->FLive == 0; });
    finished = FState->FFinished;
  }
  for (auto &worker : FWorkers) {
    const bool done = std::find(finished.begin(), finished.end(), worker.get_id()) != finished.end();
    if (done)
      worker.join();
    else
      worker.detach(); // still inside a task; it holds the state alive itself
  }
  FWorkers.clear();
}

bool TTaskThreadPool::IsStopped() const { return FStopped; }

int TTaskThreadPool::LiveWorkers() const {
  std::lock_guard g(FState->FLiveLock);
  return FState->FLive;
}

namespace {
std::unique_ptr<TTaskThreadPool> GTaskPool;
QPointer<QObject> GDeferredOwner;
} // namespace

TTaskThreadPool *TaskPool() { return GTaskPool.get(); }

void InitTaskPool() {
  if (!GTaskPool)
    GTaskPool = std::make_unique<TTaskThreadPool>(4);
}

void FinalizeTaskPool() {
  if (GTaskPool) {
    GTaskPool->Stop();
    GTaskPool.reset();
  }
}

// ---------------------------------------------------------------- deferred call

TOrcaTimer::TOrcaTimer(QObject *AOwner) : QTimer(AOwner) {
  setSingleShot(false);
  connect(this, &QTimer::timeout, this, &TOrcaTimer::DoTick);
}

void TOrcaTimer::SetNotifyOwner(QObject *AOwner) {
  FNotifyOwner = AOwner;
  if (AOwner)
    connect(AOwner, &QObject::destroyed, this, [this] {
      // The watched component is going: forget it and go away unfired.
      FNotifyOwner = nullptr;
      FTimerProc = nullptr;
      stop();
      deleteLater();
    });
}

void TOrcaTimer::DoTick() {
  if (!FTimerProc)
    return;
  const std::function<void()> proc = FTimerProc;
  proc();
}

void SetDeferredCallOwner(QObject *AOwner) { GDeferredOwner = AOwner; }

void CallByTimeOut(int ATimeOut, std::function<void()> AProc, QObject *AWatch) {
  if (ATimeOut == 0) {
    if (AProc)
      AProc();
    return;
  }
  QObject *owner = GDeferredOwner ? GDeferredOwner.data() : QCoreApplication::instance();
  auto *timer = new TOrcaTimer(owner);
  timer->setInterval(ATimeOut);
  timer->SetNotifyOwner(AWatch);
  QPointer<TOrcaTimer> guard(timer);
  timer->SetTimerProc([guard, proc = std::move(AProc)] {
    if (!guard)
      return;
    guard->setInterval(0);
    guard->stop();
    guard->SetTimerProc(nullptr);
    // Released on the next turn of the loop, never inside its own tick.
    guard->deleteLater();
    if (proc) {
      // A deferred step is an event handler of its own: what it raises goes
      // to the application's error handler, as an escaped event would.
      QString error;
      try {
        proc();
        return;
      } catch (const std::exception &e) {
        error = ExceptionMessage(e);
      } catch (...) {
        error = GeneralErrorMessage();
      }
      TLogger::GetInstance()->Error(QStringLiteral("CallByTimeOut ") + error);
      HandleApplicationError(error);
    }
  });
  timer->start();
}

// ---------------------------------------------------------------- interface thread

bool IsInterfaceThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

namespace {
void RunGuarded(const std::function<void()> &AStep) {
  try {
    AStep();
  } catch (const std::exception &e) {
    TLogger::GetInstance()->Error(QStringLiteral("Synchronize ") + ExceptionMessage(e));
  } catch (...) {
    TLogger::GetInstance()->Error(QStringLiteral("Synchronize ") + GeneralErrorMessage());
  }
}
} // namespace

void Synchronize(const std::function<void()> &AStep) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || IsInterfaceThread()) {
    RunGuarded(AStep);
    return;
  }
  // A queued call and a wait of our own rather than a blocking queued
  // connection: the same hand-over, with a synchronisation that thread
  // checkers see. The call's closure signals when it goes away, after it ran
  // or when the event is dropped without running, so the wait always ends.
  struct TDone {
    std::mutex Lock;
    std::condition_variable Cond;
    bool Done = false;
  };
  struct TSignalDone {
    explicit TSignalDone(std::shared_ptr<TDone> AState) : State(std::move(AState)) {}
    TSignalDone(const TSignalDone &) = delete;
    TSignalDone &operator=(const TSignalDone &) = delete;
    std::shared_ptr<TDone> State;
    ~TSignalDone() {
      std::lock_guard guard(State->Lock);
      State->Done = true;
      State->Cond.notify_all();
    }
  };
  auto done = std::make_shared<TDone>();
  auto signal = std::make_shared<TSignalDone>(done);
  PostToThreadOf(app, [&AStep, signal] { RunGuarded(AStep); });
  signal.reset(); // the queued call holds the last reference
  std::unique_lock guard(done->Lock);
  done->Cond.wait(guard, [&] { return done->Done; });
}

void Queue(std::function<void()> AStep) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    RunGuarded(AStep);
    return;
  }
  PostToThreadOf(app, [step = std::move(AStep)] { RunGuarded(step); });
}
