// A fixed pool of background workers with a task queue, and one-shot
// deferred calls on the interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ITask {
public:
  virtual ~ITask() = default;
  virtual void InnerRunning() = 0;
  virtual void Run() = 0;
};
using ITaskPtr = std::shared_ptr<ITask>;

// An automatic-reset event: each Signal releases at most one waiter.
class TAutoResetEvent {
public:
  void Signal();
  void Wait();
  // True when signalled within the time-out.
  bool WaitFor(int AMilliseconds);

private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FSignaled = false;
};

class TTaskThreadPool {
public:
  class TPoolTask : public ITask {
  public:
    explicit TPoolTask(std::function<void()> AProc) : FProc(std::move(AProc)) {}
    void InnerRunning() override { Run(); }
    void Run() override {
      if (FProc)
        FProc();
    }
    const std::function<void()> &Proc() const { return FProc; }

  private:
    std::function<void()> FProc;
  };

  explicit TTaskThreadPool(int AWorkerCount = 4);
  ~TTaskThreadPool();
  TTaskThreadPool(const TTaskThreadPool &) = delete;
  TTaskThreadPool &operator=(const TTaskThreadPool &) = delete;

  void AddTask(std::function<void()> ATaskProc);
  void AddTasks(const std::vector<ITaskPtr> *AList);
  // Discards queued tasks, wakes every worker and waits up to about one
  // second for them to end; workers that finished are joined.
  void Stop();
  bool IsStopped() const;
  int LiveWorkers() const;

private:
  // The state lives apart from the pool so that a worker still busy with a
  // task when Stop gives up waiting never touches freed memory.
  struct TState;
  std::shared_ptr<TState> FState;
  std::vector<std::thread> FWorkers;
  bool FStopped = false;
};

// The process's pool, created at start-up and stopped and freed at shutdown.
TTaskThreadPool *TaskPool();
void InitTaskPool();
void FinalizeTaskPool();

// Interface-thread timer that runs FTimerProc on each tick and frees itself
// when the component it watches goes away.
class TOrcaTimer : public QTimer {
  Q_OBJECT
public:
  explicit TOrcaTimer(QObject *AOwner);
  void SetTimerProc(std::function<void()> AProc) { FTimerProc = std::move(AProc); }
  void SetNotifyOwner(QObject *AOwner);
  QObject *NotifyOwner() const { return FNotifyOwner.data(); }

private:
  void DoTick();
  std::function<void()> FTimerProc;
  QPointer<QObject> FNotifyOwner;
};

// Runs AProc after ATimeOut milliseconds on the interface thread (at once
// when ATimeOut is 0). When AWatch is given and destroyed first, AProc never
// runs and the timer is gone. Must be called on the interface thread.
void CallByTimeOut(int ATimeOut, std::function<void()> AProc, QObject *AWatch = nullptr);
// The object that owns deferred-call timers (normally the main window);
// the application object when none is set.
void SetDeferredCallOwner(QObject *AOwner);

// Runs the step on the interface thread and waits until it has run (at once
// when already there). Never call it while holding a lock the interface
// thread may need. Exceptions of the step are caught and logged there.
void Synchronize(const std::function<void()> &AStep);
// Queues the step to run on the interface thread and returns at once.
void Queue(std::function<void()> AStep);
bool IsInterfaceThread();
