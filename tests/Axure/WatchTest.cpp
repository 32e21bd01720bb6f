// The watch behind the upload on every preview: when a changed prototype
// counts as changed, and what a check costs it.
#include "PreviewSim.h"
#include "TestSupport.h"
#include "UAxureWatch.h"
#include "UAxureWorker.h"
#include "WorkerSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace AxureTest;

namespace {
class WatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFolder = CopySample();
    FSim = std::make_unique<PreviewSim::TPreviewSim>(FFolder);
    ASSERT_GT(FSim->Start(), 0);
    FWatch = std::make_unique<TPreviewChangeWatch>();
    FWatch->SetRootAddress(FSim->BaseURL());
    FWatch->SetOnChanged([this](const QString &AFingerprint) { FChanges << AFingerprint; });
  }
  void TearDown() override {
    FWatch.reset();
    FSim.reset();
  }

  // The fingerprint an upload run would find now.
  QString Fingerprint() {
    TAxureWorker worker;
    worker.SetRootAddress(FSim->BaseURL());
    return worker.CalcProjectMD5();
  }
  // One poll with the preview there, and the check it starts, through.
  void PollAndCheck() {
    const int before = FWatch->ChecksDone();
    // A dropped check may still be ending: polls start none until it has.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
      FWatch->CheckSoon();
      FWatch->Poll(true);
      return FWatch->IsChecking();
    }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FWatch->ChecksDone() == before + 1; }));
  }
  void ChangePage(const char *AText) {
    const QString file = FFolder + QStringLiteral("/files/Contact/data.js");
    TestSupport::WriteAll(file, TestSupport::ReadAll(file) + "\n// " + AText + "\n");
  }

  QString FFolder;
  std::unique_ptr<PreviewSim::TPreviewSim> FSim;
  std::unique_ptr<TPreviewChangeWatch> FWatch;
  QStringList FChanges;
};
} // namespace

TEST(PreviewChangeWatchPacing, ACheckIsFollowedByAThousandTimesItsLengthAtMostAMinute) {
  const struct {
    qint64 CheckMs, PauseMs;
  } cases[] = {{0, 0}, {3, 3000}, {12, 12000}, {60, 60000}, {61, 60000}, {5000, 60000}};
  for (const auto &c : cases)
    EXPECT_EQ(TPreviewChangeWatch::PauseAfter(c.CheckMs), c.PauseMs) << c.CheckMs;
}

TEST_F(WatchTest, AChangeCountsOnceTwoChecksInARowFoundIt) {
  const QString start = Fingerprint();
  FWatch->SetBaseline(start);
  PollAndCheck();
  PollAndCheck();
  EXPECT_TRUE(FChanges.isEmpty()); // the baseline itself

  // Changed, then changed again before the next check: Axure still writing.
  ChangePage("one");
  PollAndCheck();
  EXPECT_TRUE(FChanges.isEmpty());
  ChangePage("two");
  PollAndCheck();
  EXPECT_TRUE(FChanges.isEmpty());
  PollAndCheck();
  ASSERT_EQ(FChanges.size(), 1);
  EXPECT_EQ(FChanges[0], Fingerprint()); // the upload's own fingerprint
  EXPECT_NE(FChanges[0], start);

  // Not acted on (the baseline stays): found again, after two more checks.
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 1);
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 2);

  // Acted on: nothing more until it changes once more.
  FWatch->SetBaseline(FChanges.last());
  PollAndCheck();
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 2);

  // Changed, and back before it was confirmed: nothing.
  const QByteArray kept = TestSupport::ReadAll(FFolder + QStringLiteral("/files/Contact/data.js"));
  ChangePage("three");
  PollAndCheck();
  TestSupport::WriteAll(FFolder + QStringLiteral("/files/Contact/data.js"), kept);
  PollAndCheck();
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 2);
}

TEST_F(WatchTest, WithoutABaselineThePrototypeCountsAsChangedAndAFailedCheckAsNothing) {
  FSim->SetFault(QStringLiteral("/data/document.js"), {PreviewSim::TFaultKind::Close, 0});
  PollAndCheck();
  PollAndCheck();
  EXPECT_TRUE(FChanges.isEmpty()); // no fingerprint without the document index
  FSim->ClearFaults();
  PollAndCheck();
  PollAndCheck();
  EXPECT_EQ(FChanges, QStringList{Fingerprint()});
  // A poll without the preview forgets a change seen once.
  ChangePage("one");
  PollAndCheck();
  FWatch->Poll(false);
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 1);
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 2);
}

TEST_F(WatchTest, ChecksArePacedByWhatTheyCostAndHeldWhileARunIsUnderWay) {
  // A check of at least 20 ms rests at least 20 s: the next polls do not
  // check, unless asked to.
  FWatch->SetBaseline(Fingerprint());
  FSim->SetDelay(QStringLiteral("/files/Home/data.js"), 20);
  FWatch->Poll(true);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FWatch->ChecksDone() == 1; }));
  for (int i = 0; i < 3; ++i)
    FWatch->Poll(true);
  EXPECT_FALSE(FWatch->IsChecking());
  FWatch->CheckSoon();
  FWatch->Poll(true);
  EXPECT_TRUE(FWatch->IsChecking());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FWatch->ChecksDone() == 2; }));
  EXPECT_TRUE(FChanges.isEmpty());
  // The same baseline again changes nothing; a new one (another project
  // chosen) is compared with at the next poll.
  FWatch->SetBaseline(FWatch->Baseline());
  FWatch->Poll(true);
  EXPECT_FALSE(FWatch->IsChecking());
  FWatch->SetBaseline(QStringLiteral("another project's"));
  FWatch->Poll(true);
  EXPECT_TRUE(FWatch->IsChecking());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FWatch->ChecksDone() == 3; }));

  // Held: no check starts; released, the next poll checks at once however
  // recent the last check was (a change made during a run).
  FWatch->SetBaseline(QString());
  PollAndCheck();
  FWatch->SetHeld(true);
  FWatch->Poll(true);
  EXPECT_FALSE(FWatch->IsChecking());
  FWatch->SetHeld(false);
  FWatch->Poll(true);
  EXPECT_TRUE(FWatch->IsChecking());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FWatch->ChecksDone() == 5; }));
  PollAndCheck();
  EXPECT_EQ(FChanges.size(), 1);

  // A check in flight when the hold comes is dropped, and the interface
  // thread never waits for it: until it has ended, polls start none.
  const QString held = QStringLiteral("/files/Home/data.js");
  const int asked = FSim->RequestCount(held);
  FSim->SetDelay(held, 600000); // until the fetch gives up or is stopped
  FWatch->CheckSoon();
  FWatch->Poll(true);
  ASSERT_TRUE(FWatch->IsChecking());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FSim->RequestCount(held) > asked; }));
  FWatch->SetHeld(true);
  EXPECT_FALSE(FWatch->IsChecking());
  FWatch->SetHeld(false);
  FWatch->Poll(true);
  EXPECT_FALSE(FWatch->IsChecking());
  EXPECT_EQ(FWatch->ChecksDone(), 6);
  EXPECT_EQ(FChanges.size(), 1);
}

TEST_F(WatchTest, GoingAwayDuringACheckIsQuickAndReportsNothing) {
  FSim->SetFault(QStringLiteral("/files/Home/data.js"), {PreviewSim::TFaultKind::Stall, 0});
  FWatch->Poll(true);
  ASSERT_TRUE(FWatch->IsChecking());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FSim->RequestCount(QStringLiteral("/files/Home/data.js")) > 0; }));
  FWatch.reset(); // the stalled fetch is ended, not waited for
  QTest::qWait(50);
  EXPECT_TRUE(FChanges.isEmpty());
}
