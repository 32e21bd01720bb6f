// FetchURL's two clients against the preview simulator.
#include "AxureTestSupport.h"
#include "PreviewSim.h"
#include "UAxure.h"
#include "UAxureFetchAhead.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QThread>

#include <gtest/gtest.h>

using PreviewSim::TFault;
using PreviewSim::TFaultKind;

// Checks how fetches turn good replies, error statuses, broken connections and cancellation into
// bodies or exceptions. Each test runs against its own local simulator, which serves the sample
// folder. A test first sets a status, fault or delay for a path, then fetches it, then reads the
// simulator's request counts to see how many attempts were made. Those counts add up over the
// whole test, so later expectations include the requests of earlier steps.
class FetchURLTest : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a simulator that
  // did not start.
  void SetUp() override { ASSERT_GT(FSim.Start(), 0); }
  QString Url(const char *APath) const { return FSim.BaseURL() + QLatin1String(APath); }
  PreviewSim::TPreviewSim FSim{AxureTest::SampleDir()};
};

TEST_F(FetchURLTest, FetchesFilesWithBlanksInTheirNames) {
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  // The address carries a raw blank, and the count below is asked for under the same unescaped
  // path.
  FetchURL(Url("/files/Page 1/data.js"), &body);
  EXPECT_EQ(body.data(), TestSupport::ReadAll(AxureTest::SampleDir() + QStringLiteral("/files/Page 1/data.js")));
  EXPECT_EQ(FSim.RequestCount(QStringLiteral("/files/Page 1/data.js")), 1);
  // Without a stream the body is read and dropped.
  EXPECT_NO_THROW(FetchURL(Url("/data/document.js")));
}

TEST_F(FetchURLTest, ErrorStatusRaisesWithoutStreamAndReachesTheStreamThroughTheSecondClient) {
  FSim.SetStatus(QStringLiteral("/index.html"), 404);
  try {
    FetchURL(Url("/index.html"));
    FAIL() << "a 404 must raise without a target stream";
  } catch (const EHttpStatusError &e) {
    EXPECT_EQ(e.Status(), 404);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("404"))) << e.what();
  }
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  // The old text proves that the reply replaces the stream's content: had the body been appended,
  // the data would not start with the error page.
  body.write("stale bytes that must go");
  // With a stream an error status is not final: the second client asks again, and what it receives
  // becomes the body, even an error page.
  FetchURL(Url("/index.html"), &body);
  EXPECT_TRUE(body.data().startsWith("<html><body><h1>404 Not Found</h1>")) << body.data().constData();
  EXPECT_EQ(FSim.RequestCount(QStringLiteral("/index.html")), 3); // first client twice, second once
}

// The capture's fetch: only a 2xx reply is the file.
TEST_F(FetchURLTest, FetchFileRaisesForEveryErrorStatusEvenWithAStream) {
  TFetchSession session;
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  session.FetchFile(Url("/start.html"), &body);
  EXPECT_EQ(body.data(), TestSupport::ReadAll(AxureTest::SampleDir() + QStringLiteral("/start.html")));
  // Each status may cost one request only, so three passes must end in a count of 3; asking again
  // after a failure would push it higher.
  for (const int status : {404, 500, 503}) {
    FSim.SetStatus(QStringLiteral("/index.html"), status);
    try {
      session.FetchFile(Url("/index.html"), &body);
      // ADD_FAILURE does not leave the test, so the remaining statuses are still tried.
      ADD_FAILURE() << status << " became a file";
    } catch (const EHttpStatusError &e) {
      EXPECT_EQ(e.Status(), status);
    }
  }
  EXPECT_EQ(FSim.RequestCount(QStringLiteral("/index.html")), 3); // no second client
}

// A stream is passed to both faulty paths because that is the case in which an error status brings
// in the second client; a count of 1 shows that a broken connection does not.
TEST_F(FetchURLTest, ConnectionFailuresRaiseSocketErrorsWithoutRetry) {
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  const QString closed = QStringLiteral("http://127.0.0.1:") + QString::number(AxureTest::ClosedPort()) +
                         QStringLiteral("/data/document.js");
  EXPECT_THROW(FetchURL(closed, &body), ESocketError);
  EXPECT_THROW(FetchURL(closed), ESocketError);

  // Reset and close are set on different paths, so each keeps a request count of its own.
  FSim.SetFault(QStringLiteral("/start.html"), TFault{TFaultKind::Reset, 0});
  EXPECT_THROW(FetchURL(Url("/start.html"), &body), ESocketError);
  FSim.SetFault(QStringLiteral("/index.html"), TFault{TFaultKind::Close, 0});
  EXPECT_THROW(FetchURL(Url("/index.html"), &body), ESocketError);
  EXPECT_EQ(FSim.RequestCount(QStringLiteral("/start.html")), 1);
  EXPECT_EQ(FSim.RequestCount(QStringLiteral("/index.html")), 1);
}

TEST_F(FetchURLTest, InvalidAddressesAndCancellationRaise) {
  EXPECT_THROW(FetchURL(QStringLiteral("not a url")), ETesselError);
  EXPECT_THROW(FetchURL(QStringLiteral("ftp://127.0.0.1/x")), ETesselError);
  FSim.SetDelay(QStringLiteral("/start.html"), 5000);
  // The flag is already set when the fetch begins, and the five-second delay keeps a reply from
  // getting in first.
  const std::atomic<bool> abort{true};
  EXPECT_THROW(FetchURL(Url("/start.html"), nullptr, &abort), ESocketError);
}

// Fetching ahead gives each body (or each failure) as a fetch of one's own
// would.
TEST_F(FetchURLTest, FetchAheadKeepsBodiesAndFailures) {
  const QString page = Url("/start.html");
  const QString data = Url("/files/Page 1/data.js");
  FSim.SetStatus(QStringLiteral("/index.html"), 404);
  TFetchSession own;
  for (const TFetchAhead::TKind kind : {TFetchAhead::TKind::Text, TFetchAhead::TKind::File}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The simulator's request log runs on through both passes, so the order check must look only
    // at entries from this index on.
    const int before = static_cast<int>(FSim.RequestedPaths().size());
    TFetchAhead ahead(2, kind, nullptr);
    ahead.Add(page);
    // The third argument names the page that has to be served before this address is asked for.
    ahead.Add(data, false, page);
    ahead.Add(Url("/index.html"), true);
    EXPECT_EQ(ahead.Take(page, own), TestSupport::ReadAll(AxureTest::SampleDir() + QStringLiteral("/start.html")));
    EXPECT_EQ(ahead.Take(data, own),
              TestSupport::ReadAll(AxureTest::SampleDir() + QStringLiteral("/files/Page 1/data.js")));
    // The kinds part ways on an error status: File raises, as FetchFile does, while Text hands
    // over the error page, as FetchURL does with a stream.
    if (kind == TFetchAhead::TKind::File) {
      EXPECT_THROW(ahead.Take(Url("/index.html"), own), EHttpStatusError);
    } else {
      EXPECT_TRUE(ahead.Take(Url("/index.html"), own).contains("404"));
    }
    // An address nobody announced is fetched on the reader's connection.
    EXPECT_EQ(ahead.Take(Url("/data/document.js"), own),
              TestSupport::ReadAll(AxureTest::SampleDir() + QStringLiteral("/data/document.js")));
    const QStringList requested = FSim.RequestedPaths().mid(before);
    // indexOf gives -1 for a path that was not requested, which would pass as the smaller side;
    // the count of 1 below rules that out for the page.
    EXPECT_LT(requested.indexOf(QStringLiteral("/start.html")), requested.indexOf(QStringLiteral("/files/Page 1/data.js")))
        << requested.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(requested.count(QStringLiteral("/start.html")), 1);
  }
}

// A page's data is asked for only once the page itself was served. A
// preview that falls silent with fetches under way does not hold the run:
// leaving ends them (as a cancelled run does), and a cancelled run's reader
// gets the cancellation, not a body.
TEST_F(FetchURLTest, FetchAheadWaitsForPagesAndEndsFetchesUnderWayWhenLeftOrCancelled) {
  FSim.SetFault(QStringLiteral("/start.html"), TFault{TFaultKind::Stall, 0});
  FSim.SetFault(QStringLiteral("/index.html"), TFault{TFaultKind::Stall, 0});
  {
    // Two addresses stall and occupy two of the three lanes. The third stays free, so the data
    // request can be missing only because its page was not served.
    TFetchAhead ahead(3, TFetchAhead::TKind::File, nullptr);
    ahead.Add(Url("/start.html"));
    ahead.Add(Url("/files/Page 1/data.js"), false, Url("/start.html"));
    ahead.Add(Url("/index.html"));
    while (FSim.RequestedPaths().size() < 2)
      QThread::msleep(10);
    QThread::msleep(300); // a free lane had the time to ask for the data
    QStringList requested = FSim.RequestedPaths();
    // The lanes work side by side, so the two requests may arrive in either order.
    requested.sort();
    EXPECT_EQ(requested, (QStringList{QStringLiteral("/index.html"), QStringLiteral("/start.html")}));
  } // returns once every lane has stopped
  std::atomic<bool> abort{false};
  TFetchAhead ahead(1, TFetchAhead::TKind::File, &abort);
  ahead.Add(Url("/start.html"));
  // The block above left two requests in the log, so the third is this object's own, and it stalls
  // because the fault is still set.
  while (FSim.RequestedPaths().size() < 3)
    QThread::msleep(10);
  // Setting the flag only now cancels a fetch that is really under way, not one that has yet to
  // begin.
  abort = true;
  TFetchSession own;
  EXPECT_THROW(ahead.Take(Url("/start.html"), own), ESocketError);
}

TEST(PreviewSimulator, ServesContentTypesAndRefusesOnRequest) {
  PreviewSim::TPreviewSim sim(AxureTest::SampleDir());
  ASSERT_GT(sim.Start(), 0);
  // The type follows the extension, and upper case makes no difference: x.JPG is still a JPEG.
  EXPECT_EQ(PreviewSim::TPreviewSim::ContentTypeFor(QStringLiteral("a/b.svg")), QStringLiteral("image/svg+xml"));
  EXPECT_EQ(PreviewSim::TPreviewSim::ContentTypeFor(QStringLiteral("x.JPG")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(AxureTest::Request(sim.BaseURL() + QStringLiteral("/images/details/spinner.gif")), 200);
  EXPECT_EQ(AxureTest::Request(sim.BaseURL() + QStringLiteral("/../etc/passwd")), 404);
  EXPECT_EQ(AxureTest::Request(sim.BaseURL() + QStringLiteral("/missing.html")), 404);
  // While the simulator refuses, Request yields 0 in place of an HTTP status; the 200 after
  // switching back shows that refusing can be undone.
  ASSERT_TRUE(sim.SetRefusing(true));
  EXPECT_EQ(AxureTest::Request(sim.BaseURL() + QStringLiteral("/start.html")), 0);
  ASSERT_TRUE(sim.SetRefusing(false));
  EXPECT_EQ(AxureTest::Request(sim.BaseURL() + QStringLiteral("/start.html")), 200);
}
