#include "Tessel.LoadGate.h"

#include <QObject>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

// Steps that wait for the start's first frame run once loads are let go,
// or once the time given runs out, or not at all if their owner went.
TEST(LoadGate, StepsWaitForTheReleaseOrTheTimeLimit) {
  QObject context;
  int runs = 0;

  LoadGate::WhenReleased(&context, [&runs] { ++runs; });
  EXPECT_EQ(runs, 1) << "nothing held back: the step runs at once";

  LoadGate::HoldBack(60000);
  EXPECT_TRUE(LoadGate::IsHeld());
  LoadGate::WhenReleased(&context, [&runs] { ++runs; });
  auto gone = std::make_unique<QObject>();
  LoadGate::WhenReleased(gone.get(), [&runs] { runs += 100; });
  gone.reset();
  QTest::qWait(20);
  EXPECT_EQ(runs, 1) << "held back";
  LoadGate::Release();
  EXPECT_FALSE(LoadGate::IsHeld());
  EXPECT_TRUE(QTest::qWaitFor([&runs] { return runs == 2; }, 2000));
  QTest::qWait(20);
  EXPECT_EQ(runs, 2) << "run once, and never for an owner that is gone";

  // No release: the time limit lets it go, once.
  LoadGate::HoldBack(50);
  LoadGate::WhenReleased(&context, [&runs] { ++runs; });
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(QTest::qWaitFor([&runs] { return runs == 3; }, 2000));
  LoadGate::Release();
  QTest::qWait(20);
  EXPECT_EQ(runs, 3);
}
