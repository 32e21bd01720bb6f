/*
 * Runs requests, downloads and uploads against a local httplib server and compares what the server
 * received with what the callbacks reported. Handlers run on server threads and record into the
 * fixture under a lock; the test thread waits with WaitUntil, which also lets asynchronous reports
 * arrive. Requests free themselves by default, so the tests look at outcome objects and the
 * network service group after a report, not at the request. Each test ends by releasing held
 * replies and checking that no request is left over.
 */
#include "HttpTestSupport.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "TestSupport.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// What the server saw last. Each recorded request overwrites the texts and maps, but Hits goes on
// counting for the whole test; the upload handler replaces Files alone.
struct TSeen {
  std::string Method, Body, ContentType, Token;
  std::multimap<std::string, std::string> Params;
  httplib::MultipartFormDataMap Files;
  int Hits = 0;
};

// What a request reported, and on which thread.
struct TOutcome {
  // Counters instead of flags, so a request that reports twice shows up as 2.
  std::atomic<int> Successes{0}, Failures{0};
  QString Reply;
  // Starts with a value other than the hEUnKnown the tests expect, so such a check cannot pass on
  // an untouched outcome.
  THttpError Error = THttpError::hEConnectionTimeout;
  QThread *Thread = nullptr;
  bool Reported() const { return Successes + Failures > 0; }
};

// Gives each test its own server with a set of handlers, its own log folder and the state shared
// with the handlers. FServer.Start comes last in SetUp, and TearDown wakes held handlers before it
// stops the server.
class RequestTest : public ::testing::Test {
protected:
  void SetUp() override {
    FLogs = TestSupport::MakeTempDir(QStringLiteral("logs"));
    TLogger::ResetForTesting();
    // Has to be set before a request runs, because Log() looks for the error lines in this folder.
    TLogger::SetLogFolderForTesting(FLogs);
    httplib::Server &http = FServer.Http();
    // Serves every verb of /echo. The status parameter picks the reply code, so /echo?status=404
    // answers 404, and without it the answer is 200. A 204 gets no content, as HTTP allows none
    // there.
    const auto record = [this](const httplib::Request &req, httplib::Response &res) {
      {
        // The lock covers only the copying into FSeen; the reply is built after it is released.
        std::lock_guard guard(FLock);
        FSeen.Method = req.method;
        FSeen.Body = req.body;
        FSeen.ContentType = req.get_header_value("Content-Type");
        FSeen.Token = req.get_header_value("X-Token");
        FSeen.Params = req.params;
        FSeen.Files = req.files;
        ++FSeen.Hits;
      }
      res.set_header("X-Reply", "yes");
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
      if (res.status != 204)
        res.set_content("reply", "text/plain");
    };
    http.Get("/echo", record);
    http.Post("/echo", record);
    http.Put("/echo", record);
    http.Delete("/echo", record);
    // Holds its reply until TearDown sets FReleased, or for ten seconds at most. The arrival is
    // counted before the wait, which tells a test that its request is in flight, and wait_for
    // gives up FLock meanwhile so that the test can read the count.
    const auto slow = [this](const httplib::Request &, httplib::Response &res) {
      std::unique_lock guard(FLock);
      ++FSlowArrived;
      FRelease.wait_for(guard, std::chrono::seconds(10), [this] { return FReleased; });
      res.set_content("late", "text/plain");
    };
    http.Get("/slow", slow);
    // 4194304 bytes, because the download test needs progress reports below 100 and time to cancel
    // partway.
    FBig.assign(4 * 1024 * 1024, 'b');
    http.Get("/big", [this](const httplib::Request &, httplib::Response &res) {
      res.set_content(FBig, "application/octet-stream");
    });
    http.Post("/upload", [this](const httplib::Request &req, httplib::Response &res) {
      {
        std::lock_guard guard(FLock);
        FSeen.Files = req.files;
      }
      res.set_content("{\"code\":0}", "application/json");
    });
    // The handlers are registered before this call, so the server threads never see the handler
    // tables change.
    FServer.Start();
  }
  void TearDown() override {
    {
      std::lock_guard guard(FLock);
      // Changed under the lock, so a handler cannot miss it between testing its condition and
      // going to sleep.
      FReleased = true;
    }
    FRelease.notify_all();
    // Every request of a test has ended and freed itself.
    EXPECT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
    // An ended request that was not taken out of the group shows here, which the thread count
    // alone would not reveal.
    EXPECT_EQ(NetworkServiceGroup()->Count(), 0);
    // Stopping waits for running handlers; as the slow ones were released above, this does not
    // last until their ten-second limit.
    FServer.Stop();
    TLogger::ResetForTesting();
  }

  // Joins all files of the log folder, so tests need not know a file name. They read it right
  // after a report, which relies on the error line being written by then.
  QString Log() const {
    QString text;
    for (const QString &name : QDir(FLogs).entryList(QDir::Files))
      text += QString::fromUtf8(TestSupport::ReadAll(FLogs + QLatin1Char('/') + name));
    return text;
  }

  // Both callbacks keep a reference to the outcome, so it has to live until the request can no
  // longer report.
  static void Observe(THttpRequest *ARequest, TOutcome &AOutcome) {
    ARequest->SetSuccessProc([&AOutcome](const QString &AReply) {
      AOutcome.Reply = AReply;
      AOutcome.Thread = QThread::currentThread();
      // Raised last, because Reported() turns true on this count and the fields above must be
      // filled by then.
      ++AOutcome.Successes;
    });
    ARequest->SetFailProc([&AOutcome](THttpError AError) {
      AOutcome.Error = AError;
      AOutcome.Thread = QThread::currentThread();
      ++AOutcome.Failures;
    });
  }

  // Starts the request asynchronously and waits for its report.
  static void Run(THttpRequest *ARequest, TOutcome &AOutcome) {
    // Comes before Start, since the request may report and free itself at any moment after it.
    Observe(ARequest, AOutcome);
    ARequest->Start();
    // A failed ASSERT leaves only this function, so the calling test goes on to its own checks.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return AOutcome.Reported(); }));
  }

  // Returns a copy, which the test can examine without the lock while server threads go on
  // recording.
  TSeen Seen() {
    std::lock_guard guard(FLock);
    return FSeen;
  }

  TLocalServer FServer;
  QString FLogs;
  // Guards FReleased, FSlowArrived and FSeen, which test and server threads share. FBig needs no
  // lock, as it is filled before the server starts and only read afterwards.
  std::mutex FLock;
  std::condition_variable FRelease;
  bool FReleased = false;
  int FSlowArrived = 0;
  TSeen FSeen;
  std::string FBig;
};
} // namespace

// A query is cut at each & and each piece at its first =. In a=1&&b=2 the empty piece counts as a
// pair and reads back as a lone =, giving three pairs; flag without = becomes a value with an
// empty name; and x=1=2 keeps 1=2 as the value, whose = is then encoded as %3D.
TEST(RequestUrl, SplittingAndRejoining) {
  struct Row {
    const char *Assigned;
    const char *Base;
    int Count;
    const char *Read;
  } rows[] = {
      {"http://h/p?a=1&b=x%20y", "http://h/p", 2, "http://h/p?a=1&b=x%20y"},
      {"http://h/p?a=1&&b=2", "http://h/p", 3, "http://h/p?a=1&=&b=2"},
      {"http://h/p?flag&a=1", "http://h/p", 2, "http://h/p?=flag&a=1"},
      {"http://h/p?", "http://h/p", 0, "http://h/p"},
      {"http://h/p?q=a b", "http://h/p", 1, "http://h/p?q=a%20b"},
      {"http://h/p?x=1=2", "http://h/p", 1, "http://h/p?x=1%3D2"},
  };
  for (const Row &r : rows) {
    THttpRequest request(QString::fromUtf8(r.Assigned));
    EXPECT_EQ(request.GetParameter()->Count(), r.Count) << r.Assigned;
    // Reading rebuilds the address from its pairs: the space in "a b" becomes %20, while x%20y is
    // already encoded and stays.
    EXPECT_EQ(request.URL(), QString::fromUtf8(r.Read)) << r.Assigned;
    request.SetURL(QStringLiteral("http://other/x"));
    EXPECT_EQ(request.GetParameter()->Count(), r.Count) << "an address without a query keeps the parameters";
    EXPECT_TRUE(request.URL().startsWith(QStringLiteral("http://other/x")));
    (void)r.Base;
  }
  THttpRequest request(QStringLiteral("http://h/p?a=1&b=2"));
  // The new a replaces the old one and moves to the end, while b, which the new address does not
  // mention, is kept.
  request.SetURL(QStringLiteral("http://h/p?a=3"));
  EXPECT_EQ(request.URL(), QStringLiteral("http://h/p?b=2&a=3"));
  EXPECT_EQ(request.ReadTimeout(), 180000);
  EXPECT_EQ(request.ConnectTimeout(), 10000);
  // The tests below rely on these defaults: an untouched request is an asynchronous GET that frees
  // itself.
  EXPECT_EQ(request.RequestMode(), TRequestMode::dmAsynchronous);
  EXPECT_TRUE(request.AutoRelease());
  EXPECT_EQ(request.Method(), THttpMethod::HmGET);
  EXPECT_EQ(request.GetBodyType(), TBodyType::btFormData);
}

TEST_F(RequestTest, VerbsAndBodiesSeenByTheServer) {
  {
    auto *request = new THttpRequest(FServer.Url("/echo?q=a b"));
    request->SetMethod(THttpMethod::HmPOST);
    request->SetBodyType(TBodyType::btFormUrlencoded);
    request->AddHeader(QStringLiteral("X-Token"), QStringLiteral("bearer t"));
    request->AddFormHeader(QStringLiteral("name"), QStringLiteral("a b&c"), TFormHeaderType::FhText);
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_EQ(outcome.Reply, QStringLiteral("reply"));
    EXPECT_EQ(outcome.Thread, QThread::currentThread()) << "asynchronous requests report on the interface thread";
    const TSeen seen = Seen();
    EXPECT_EQ(seen.Method, "POST");
    // The form encoding turns the space into + and the ampersand into %26, so the value stays a
    // single field.
    EXPECT_EQ(seen.Body, "name=a+b%26c");
    EXPECT_EQ(seen.ContentType, "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(seen.Token, "bearer t");
    // The address was given with a bare space; it is encoded for sending and httplib decodes it
    // again.
    EXPECT_EQ(seen.Params.find("q")->second, "a b");
  }
  for (THttpMethod method : {THttpMethod::HmPOST, THttpMethod::HmPut}) {
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetMethod(method);
    request->SetBodyType(TBodyType::btRaw);
    // A raw body has to arrive byte for byte, and it goes out as application/json although no
    // content type is set here.
    request->SetStream(QByteArray(R"({"teamId":"7","name":"ä"})"));
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    const TSeen seen = Seen();
    EXPECT_EQ(seen.Method, method == THttpMethod::HmPOST ? "POST" : "PUT");
    EXPECT_EQ(seen.Body, R"({"teamId":"7","name":"ä"})");
    EXPECT_EQ(seen.ContentType, "application/json");
  }
  {
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetMethod(THttpMethod::HmDelete);
    request->AddParameter(QStringLiteral("id"), QStringLiteral("5"));
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_EQ(Seen().Method, "DELETE");
    EXPECT_EQ(Seen().Params.find("id")->second, "5");
  }
  {
    // HEAD reports an empty text; the reply headers are on the request.
    auto *request = new THttpRequest(FServer.Url("/echo"));
    // httplib answers HEAD through the GET handlers, so SetUp needs no handler of its own for it.
    request->SetMethod(THttpMethod::HmHeader);
    // Keeps the request alive after its report so that its reply headers can be read; the test
    // then has to delete it.
    request->SetAutoRelease(false);
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_EQ(outcome.Reply, QString());
    EXPECT_EQ(request->ResponseHeader()->Values(QStringLiteral("X-Reply")), QStringLiteral("yes"));
    // The group and the worker thread may still use the request after the report, so it is deleted
    // only when both are done with it.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !NetworkServiceGroup()->Contains(request); }));
    EXPECT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
    delete request;
  }
}

TEST_F(RequestTest, SignedRequestsVerifyOnThePeer) {
  // Turns the decoded names and values into a list for the peer's check. The multimap yields them
  // by name and not as sent, which does not matter because signing sorts the pairs itself.
  const auto pairsOf = [](const std::multimap<std::string, std::string> &AMap) {
    auto list = std::make_shared<TParamHeaders>();
    for (const auto &[name, value] : AMap)
      list->Add(QString::fromStdString(name), QString::fromStdString(value));
    return list;
  };
  {
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetSignatureMode(TSignatureMode::smSignParameter);
    request->AddParameter(QStringLiteral("source"), QStringLiteral("axure"));
    request->AddParameter(QStringLiteral("text"), QStringLiteral("a b&c"));
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    const auto params = pairsOf(Seen().Params);
    // The test added only source and text; the request supplies the nonce and the signature
    // itself.
    EXPECT_EQ(params->Values(QStringLiteral("nonceStr")).size(), 10);
    EXPECT_TRUE(IsValidRequestSignatureForPeer(*params));
  }
  {
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetMethod(THttpMethod::HmPOST);
    request->SetBodyType(TBodyType::btFormUrlencoded);
    request->SetSignatureMode(TSignatureMode::smSignParameter);
    request->AddFormHeader(QStringLiteral("account"), QStringLiteral("me@x.test"), TFormHeaderType::FhText);
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    const auto fields = pairsOf(Seen().Params); // httplib parses the form body into params
    EXPECT_TRUE(fields->Contains(QStringLiteral("nonceStr")));
    EXPECT_TRUE(IsValidRequestSignatureForPeer(*fields));
  }
  {
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetMethod(THttpMethod::HmHeader);
    // The mode that works for GET and POST above makes a HEAD request fail, and the failure is
    // both reported and logged.
    request->SetSignatureMode(TSignatureMode::smSignParameter);
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
    EXPECT_EQ(outcome.Error, THttpError::hEUnKnown);
    EXPECT_TRUE(Log().contains(QStringLiteral("Error: HttpRequest error. URL = ") + FServer.Url("/echo") +
                               QStringLiteral(" info = UnKnown Error.")))
        << Log().toStdString();
  }
  {
    // A reply without a valid signature fails the content check.
    auto *request = new THttpRequest(FServer.Url("/echo"));
    // The server answers 200 with the plain text "reply", so the failure comes from the content
    // check and not from the status.
    request->SetSignatureMode(TSignatureMode::smSignParameterAndContent);
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
  }
}

TEST_F(RequestTest, StatusesRefusedAndTimedOutRequestsFailAndLog) {
  // Only 200 counts as success; the other 2xx codes 201 and 204 fail like 404 and 500.
  for (int status : {200, 201, 204, 404, 500}) {
    auto *request = new THttpRequest(FServer.Url("/echo?status=") + QString::number(status));
    TOutcome outcome;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, status == 200 ? 1 : 0) << status;
    EXPECT_EQ(outcome.Failures, status == 200 ? 0 : 1) << status;
    if (status != 200) {
      EXPECT_EQ(outcome.Error, THttpError::hEUnKnown);
      // The log grows over the loop, but the address contains the status, so each round finds its
      // own line.
      EXPECT_TRUE(Log().contains(QStringLiteral("HttpRequest error. URL = ") + FServer.Url("/echo?status=") +
                                 QString::number(status) + QStringLiteral(" info = http response code = ") +
                                 QString::number(status)));
    }
  }
  // A server that is started and stopped again leaves a port without a listener, so connecting to
  // it fails.
  TLocalServer closed;
  closed.Start();
  const QString refusedUrl = closed.Url("/x");
  closed.Stop();
  auto *refused = new THttpRequest(refusedUrl);
  TOutcome refusedOutcome;
  Run(refused, refusedOutcome);
  EXPECT_EQ(refusedOutcome.Failures, 1);

  auto *slow = new THttpRequest(FServer.Url("/slow"));
  // Much shorter than the time the handler holds its reply, so the timeout ends the request first.
  slow->SetReadTimeout(1000);
  TOutcome slowOutcome;
  Run(slow, slowOutcome);
  EXPECT_EQ(slowOutcome.Failures, 1);
  // A read timeout is reported as hEUnKnown as well, not as hEConnectionTimeout.
  EXPECT_EQ(slowOutcome.Error, THttpError::hEUnKnown);
}

TEST_F(RequestTest, DestroyedOwnerOrCancelBeforeTheReplyReportsNothing) {
  auto owner = std::make_unique<QObject>();
  auto *request = new THttpRequest(FServer.Url("/slow"));
  TOutcome outcome;
  Observe(request, outcome);
  request->AddFreeNotifySelf(owner.get());
  request->Start();
  // Waits until the handler has been entered, so the cancellation meets a request that is waiting
  // for its reply.
  ASSERT_TRUE(TestSupport::WaitUntil([this] {
    std::lock_guard guard(FLock);
    return FSlowArrived == 1;
  }));
  owner.reset(); // cancels the request
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  // The condition never holds, so this just handles events for a short while; a report still
  // queued would arrive before the check.
  TestSupport::WaitUntil([] { return false; }, 50);
  EXPECT_FALSE(outcome.Reported());

  // Cancel directly, and through the group.
  for (int way = 0; way < 2; ++way) {
    auto *other = new THttpRequest(FServer.Url("/slow"));
    TOutcome otherOutcome;
    Observe(other, otherOutcome);
    other->Start();
    ASSERT_TRUE(TestSupport::WaitUntil([this, way] {
      std::lock_guard guard(FLock);
      // The count includes the first request of this test, so the two rounds wait for 2 and 3.
      return FSlowArrived == 2 + way;
    }));
    if (way == 0) {
      other->Cancel();
      ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
    } else {
      // The shutdown path: cancel everything, then wait with a bound.
      NetworkServiceGroup()->AbortAllRequest();
      ASSERT_TRUE(NetworkServiceGroup()->WaitForThreads(5000));
    }
    EXPECT_FALSE(otherOutcome.Reported());
  }
  EXPECT_FALSE(Log().contains(QStringLiteral("HttpRequest error"))) << "a cancelled request is not an error";
}

TEST_F(RequestTest, OwnerDestroyedWhileTheReplyWaitsForTheInterfaceThread) {
  auto owner = std::make_unique<QObject>();
  auto *request = new THttpRequest(FServer.Url("/echo"));
  TOutcome outcome;
  Observe(request, outcome);
  request->AddFreeNotifySelf(owner.get());
  request->Start();
  // Without handling events, the worker gets its reply and blocks handing
  // the success step over.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls with plain sleeps, because WaitUntil would handle events and deliver the reply too
  // early.
  while (Seen().Hits == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The handler counts the hit before its reply is sent, so the worker gets some more time to
  // receive it and reach the handover.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The waiting step must be dropped and the worker set free: the thread count has to reach zero
  // and no callback may run.
  owner.reset();
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  EXPECT_FALSE(outcome.Reported());
}

TEST_F(RequestTest, SynchronousRequestsReportInTheCallingThread) {
  TOutcome outcome;
  QThread *worker = nullptr;
  std::thread background([&] {
    worker = QThread::currentThread();
    auto *request = new THttpRequest(FServer.Url("/echo"));
    request->SetRequestMode(TRequestMode::dmSynchronize);
    Observe(request, outcome);
    request->Start(); // reports and frees itself before returning
    // Checked without waiting, as the report has to be complete when Start returns.
    EXPECT_EQ(outcome.Successes, 1);
  });
  background.join();
  // Only addresses are compared; the background thread has ended, so its QThread must not be used
  // any more.
  EXPECT_EQ(outcome.Thread, worker);
  EXPECT_NE(outcome.Thread, QThread::currentThread());

  // Starting twice runs once.
  auto *twice = new THttpRequest(FServer.Url("/echo"));
  TOutcome twiceOutcome;
  Observe(twice, twiceOutcome);
  // The background request has already been counted, so the check below is relative to this value.
  const int hits = Seen().Hits;
  twice->Start();
  twice->Start();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return twiceOutcome.Reported(); }));
  // Waiting for the threads as well gives a second run time to show up before the hits are
  // compared.
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  EXPECT_EQ(twiceOutcome.Successes, 1);
  EXPECT_EQ(Seen().Hits, hits + 1);
}

TEST_F(RequestTest, DownloadProgressCompletionAndCancellation) {
  auto *download = new TMemoryDownload(FServer.Url("/big"));
  std::vector<int> percents;
  qsizetype size = -1;
  bool complete = false;
  download->SetOnProgressProc([&](int APercent) { percents.push_back(APercent); });
  // The data is read inside the callback because the download frees itself afterwards. The start
  // value -1 tells a missing call from an empty result.
  download->SetOnComplete([&](TDownloader *ASender) { size = static_cast<TMemoryDownload *>(ASender)->MemoryStream()->data().size(); });
  download->SetOnCompleteProc([&] { complete = true; });
  download->Start();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return complete; }));
  EXPECT_EQ(size, static_cast<qsizetype>(FBig.size()));
  ASSERT_GE(percents.size(), 2u);
  EXPECT_LT(percents.front(), 100);
  EXPECT_EQ(percents.back(), 100);
  // Equal neighbours are allowed; the percentage only must not fall.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

  auto *cancelled = new TMemoryDownload(FServer.Url("/big"));
  bool reported = false;
  int lastPercent = -1;
  cancelled->SetOnProgressProc([&, cancelled](int APercent) {
    lastPercent = APercent;
    // A report of 0 does not cancel, so the last percentage seen must lie strictly between 0 and
    // 100.
    if (APercent > 0)
      cancelled->Cancel();
  });
  cancelled->SetOnCompleteProc([&] { reported = true; });
  cancelled->SetOnFailedProc([&] { reported = true; });
  cancelled->Start();
  // Neither final callback may run after a cancellation, so the end is recognised by the thread
  // count.
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  EXPECT_FALSE(reported);
  EXPECT_GT(lastPercent, 0);
  EXPECT_LT(lastPercent, 100);

  // An empty address must not throw from Start but arrive as a failure through the callback.
  auto *empty = new TMemoryDownload(QString());
  bool failed = false;
  empty->SetOnFailedProc([&] { failed = true; });
  empty->Start();
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return failed; }));
}

TEST_F(RequestTest, UploadProgressResponseAndCancellation) {
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/brio_axure_pack_test_.zip");
  TestSupport::WriteAll(file, QByteArray(6 * 1024 * 1024, 'z'));
  auto *upload = new TFileUploader(FServer.Url("/upload"));
  upload->AddFormHeader(QStringLiteral("projectId"), QStringLiteral("42"), TFormHeaderType::FhText);
  // For a file field the value is a path; the server must receive the 6291456 bytes of the file,
  // while projectId arrives as the text 42.
  upload->AddFormHeader(QStringLiteral("file"), file, TFormHeaderType::FhFile);
  std::vector<int> percents;
  QString response;
  bool complete = false;
  upload->SetOnProgressProc([&](int APercent) { percents.push_back(APercent); });
  upload->SetOnComplete([&](TDownloader *ASender) { response = static_cast<TFileUploader *>(ASender)->Response(); });
  upload->SetOnCompleteProc([&] { complete = true; });
  upload->Start();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return complete; }));
  EXPECT_EQ(response, QStringLiteral("{\"code\":0}"));
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.front(), 0);
  // Looks for 100 anywhere in the reports, not only at the end as the download test does.
  EXPECT_NE(std::find(percents.begin(), percents.end(), 100), percents.end());
  const TSeen seen = Seen();
  EXPECT_EQ(seen.Files.find("file")->second.content.size(), 6u * 1024 * 1024);
  EXPECT_EQ(seen.Files.find("projectId")->second.content, "42");

  auto *cancelled = new TFileUploader(FServer.Url("/upload"));
  cancelled->AddFormHeader(QStringLiteral("file"), file, TFormHeaderType::FhFile);
  bool reported = false;
  int lastPercent = -1;
  // This callback also gets the sender, so the upload can be cancelled without capturing its
  // pointer.
  cancelled->SetOnProgress([&](TDownloader *ASender, int APercent) {
    lastPercent = APercent;
    if (APercent > 0)
      ASender->Cancel();
  });
  cancelled->SetOnCompleteProc([&] { reported = true; });
  cancelled->SetOnFailedProc([&] { reported = true; });
  cancelled->Start();
  ASSERT_TRUE(TestSupport::WaitUntil([] { return NetworkServiceGroup()->RunningThreads() == 0; }));
  EXPECT_FALSE(reported);
  EXPECT_GT(lastPercent, 0);
  EXPECT_LT(lastPercent, 100);
}
