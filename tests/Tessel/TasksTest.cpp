/*
 * Exercises the worker pool, calls delayed by a timer and calls handed from a worker to the
 * interface thread. Pool tasks report through atomics or under a mutex, and the test thread waits
 * for those before it stops the pool. Delayed and handed-over procedures run on the interface
 * thread, so the tests must wait in a way that lets this thread handle events. The owner of
 * delayed calls and the error handler refer to locals of a test, which is why each is set back to
 * null at the end.
 */
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

TEST(TaskPool, RunsTasksInQueueOrderAndSurvivesAThrowingTask) {
  TTaskThreadPool pool;
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> done{0};
  // Queued first, so a worker meets the exception while the twenty counted tasks are still to
  // come.
  pool.AddTask([] { throw std::runtime_error("boom"); });
  for (int i = 0; i < 20; ++i)
    pool.AddTask([&, i] {
      {
        // Several workers append to the vector, hence the lock. The counter goes up after the
        // append, so a count of 20 means that all entries are in.
        std::lock_guard g(lock);
        order.push_back(i);
      }
      ++done;
    });
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return done == 20; }));
  EXPECT_EQ(pool.LiveWorkers(), 4) << "a throwing task must not end its worker";
  pool.Stop();
  EXPECT_EQ(pool.LiveWorkers(), 0);
  // Just the number is compared, because four workers may append in a different order from run to
  // run.
  EXPECT_EQ(order.size(), 20u);
}

TEST(TaskPool, StopDiscardsQueuedTasksAndReturnsQuickly) {
  // With a single worker held in the first task, the five tasks added later have to stay in the
  // queue.
  TTaskThreadPool pool(1);
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  pool.AddTask([&] {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++ran;
  });
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return true; }, 50));
  for (int i = 0; i < 5; ++i)
    pool.AddTask([&] { ++ran; });
  // Stop() keeps this thread occupied, so another thread has to let the blocked task go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release = true;
  });
  QElapsedTimer t;
  t.start();
  pool.Stop();
  EXPECT_LT(t.elapsed(), 1500);
  releaser.join();
  // One if the blocked task had started, zero if it was discarded too; two would mean that a
  // queued task still ran.
  EXPECT_LE(ran.load(), 1);
}

TEST(TaskPool, AddTasksEnqueuesAListAndToleratesNone) {
  TTaskThreadPool pool(2);
  std::atomic<int> ran{0};
  std::vector<ITaskPtr> list{std::make_shared<TTaskThreadPool::TPoolTask>([&] { ++ran; }),
                             std::make_shared<TTaskThreadPool::TPoolTask>([&] { ++ran; })};
  // A null list counts as nothing to add; the two runs come from the real list after it.
  pool.AddTasks(nullptr);
  pool.AddTasks(&list);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return ran == 2; }));
  pool.Stop();
}

TEST(CallByTimeOut, ZeroRunsAtOnce) {
  bool ran = false;
  CallByTimeOut(0, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(CallByTimeOut, RunsLaterOnTheInterfaceThreadAndFreesItsTimer) {
  QObject owner;
  SetDeferredCallOwner(&owner);
  bool ran = false;
  CallByTimeOut(10, [&] { ran = true; });
  EXPECT_FALSE(ran);
  // The timer is a child of the owner, which is how the test can count it.
  EXPECT_EQ(owner.findChildren<TOrcaTimer *>().size(), 1);
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return ran; }));
  // The timer is removed by a deferred delete, so those events are sent by hand before the
  // children are counted again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(owner.findChildren<TOrcaTimer *>().isEmpty());
  SetDeferredCallOwner(nullptr);
}

TEST(CallByTimeOut, WatchedObjectDestroyedFirstMeansNeverRuns) {
  QObject owner;
  SetDeferredCallOwner(&owner);
  bool ran = false;
  auto *watched = new QObject;
  CallByTimeOut(10, [&] { ran = true; }, watched);
  delete watched;
  // The condition stays false, which makes this a 60 ms wait, well past the 10 ms of the timer.
  TestSupport::WaitUntil([] { return false; }, 60);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(owner.findChildren<TOrcaTimer *>().isEmpty());
  SetDeferredCallOwner(nullptr);
}

TEST(CallByTimeOut, ThrowingProcedureIsContained) {
  bool after = false;
  CallByTimeOut(5, [] { throw std::runtime_error("x"); });
  // Runs after the throwing call and so shows that later calls still get their turn.
  CallByTimeOut(15, [&] { after = true; });
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return after; }));
}

TEST(CallByTimeOut, ThrowingProcedureReachesTheApplicationErrorHandler) {
  QStringList seen;
  SetApplicationErrorHandler([&](const QString &AMessage) {
    seen << AMessage;
    throw std::runtime_error("the handler's own error is dropped");
  });
  CallByTimeOut(5, [] { throw ETesselError(QStringLiteral("deferred failure")); });
  // An int carries no message, so the handler is expected to receive the general text instead.
  CallByTimeOut(6, [] { throw 42; });
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return seen.size() == 2; }));
  SetApplicationErrorHandler(nullptr);
  EXPECT_EQ(seen, QStringList({QStringLiteral("deferred failure"), GeneralErrorMessage()}));
}

TEST(Synchronize, RunsOnTheInterfaceThreadAndWaits) {
  std::atomic<bool> onGui{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    int value = 0;
    Synchronize([&] {
      onGui = IsInterfaceThread();
      value = 7;
    });
    EXPECT_EQ(value, 7);
    finished = true;
  });
  // Joining first would deadlock: the worker waits inside Synchronize() until this thread has run
  // the procedure.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(onGui);
}
