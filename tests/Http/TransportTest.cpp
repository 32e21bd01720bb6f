/*
 * Runs the transports that NewClientRequest returns against real peers on the local machine, and
 * checks both what went over the wire and what came back. A plain request object supplies address,
 * lists and body type; MakeRequest prepares the transport from it, and only then may a verb such
 * as Get or Post be called. The fixture's server copies what it received into a shared record
 * under a mutex, and the test reads the record under the same lock. Tests for refusal, TLS and
 * proxies bring their own peers, among them a small SOCKS 5 server on its own thread.
 */
#include "HttpTestSupport.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HttpTransport.h"
#include "TestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>

namespace {
// The request side a transport reads: address, lists and body type.
struct TPlainRequest : IRequest {
  QString Url;
  TParamHeaders Parameter, Header, Form;
  // The multipart test and the plain GET tests leave this default in place; only the text body
  // test sets other types.
  TBodyType Body = TBodyType::btFormData;
  QString GetURL() const override { return Url; }
  // The lists are handed out by pointer, so preparing a request can change the test's own object:
  // the Content-Type that a test finds in Header after Make was put there that way.
  TParamHeaders *GetParameter() override { return &Parameter; }
  TParamHeaders *GetHeader() override { return &Header; }
  TParamHeaders *GetFormHeader() override { return &Form; }
  TBodyType GetBodyType() const override { return Body; }
};

// What the server saw of the last request.
struct TSeen {
  // The route handler fills the record on a server thread while the test body reads it, so both
  // sides take this lock.
  std::mutex Lock;
  std::string Method, Body, ContentType, UserAgent, AcceptCharset, Custom, Target;
  // Keyed by part name. Text parts land here as well as files, each with its content, file name
  // and content type.
  httplib::MultipartFormDataMap Files;
};

class TransportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Replaces whatever error handler was set before with one that does nothing, so a 404 or 500
    // reaches the client just as the route made it.
    FServer.Http().set_error_handler([](const httplib::Request &, httplib::Response &) {});
    const auto record = [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard guard(FSeen.Lock);
      FSeen.Method = req.method;
      FSeen.Body = req.body;
      FSeen.ContentType = req.get_header_value("Content-Type");
      FSeen.UserAgent = req.get_header_value("User-Agent");
      FSeen.AcceptCharset = req.get_header_value("Accept-Charset");
      FSeen.Custom = req.get_header_value("X-Token");
      FSeen.Files = req.files;
      res.set_header("X-Reply", "yes");
      // The caller picks the answer through the address: "/echo?status=404" is answered with 404,
      // plain "/echo" with 200.
      const std::string status = req.has_param("status") ? req.get_param_value("status") : "200";
      res.status = std::stoi(status);
      // A 204 reply has no body by definition, so none is set.
      if (res.status != 204)
        res.set_content("reply \xC3\xA4", "text/plain; charset=utf-8");
    };
    for (const char *path : {"/echo"}) {
      // httplib also answers HEAD requests from the GET handlers, so they need no route of their
      // own.
      FServer.Http().Get(path, record);
      FServer.Http().Post(path, record);
      FServer.Http().Put(path, record);
      FServer.Http().Delete(path, record);
    }
    // Tests that need a further route, such as "/slow" or "/big", add it after this but before
    // they send the request for it.
    FServer.Start();
  }

  // Preparation happens in here, so a form file that cannot be read throws from Make itself,
  // before a verb is called. AProxy may be null for a direct connection.
  std::unique_ptr<TAbstractClientRequest> Make(TPlainRequest &ARequest, const TProxyParams *AProxy = nullptr) {
    auto transport = NewClientRequest(TServiceWorkMode::wmRead, TSignatureMode::smNone, 2000, 3000, AProxy);
    transport->MakeRequest(&ARequest);
    return transport;
  }

  TLocalServer FServer;
  TSeen FSeen;
};
} // namespace

TEST(TransferPercent, RoundsHalfToEvenAndPinsTheEnds) {
  struct Row {
    // A total of 0 must give 0 instead of a division, even with 5 bytes done.
    std::int64_t Done, Total;
    int Percent;
  } rows[] = {{0, 0, 0}, {5, 0, 0}, {0, 10, 0}, {10, 10, 100}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2},
              {7, 200, 4}, {1, 3, 33}, {2, 3, 67}, {999, 1000, 100}, {1999, 2000, 100}, {199, 200, 100}};
  for (const Row &r : rows)
    EXPECT_EQ(TransferPercent(r.Done, r.Total), r.Percent) << r.Done << "/" << r.Total;
}

// Both body types send the same encoded form text; only the content type differs. Even btRaw,
// announced as JSON, carries the form list as name=value pairs.
TEST_F(TransportTest, TextBodiesAndTheirContentTypes) {
  struct Row {
    TBodyType Body;
    const char *ContentType;
  } rows[] = {{TBodyType::btFormUrlencoded, "application/x-www-form-urlencoded; charset=UTF-8"},
              {TBodyType::btRaw, "application/json"}};
  for (const Row &r : rows) {
    TPlainRequest request;
    request.Url = FServer.Url("/echo");
    request.Body = r.Body;
    request.Form.AddFormHeader(QStringLiteral("name"), QStringLiteral("a b&c"), TFormHeaderType::FhText);
    request.Form.AddFormHeader(QStringLiteral("city"), QStringLiteral("Zürich"), TFormHeaderType::FhText);
    // A User-Agent from the caller's list is expected to lose against HttpClientUserAgent, while
    // X-Token passes through unchanged.
    request.Header.Add(QStringLiteral("User-Agent"), QStringLiteral("caller/1.0"));
    request.Header.Add(QStringLiteral("X-Token"), QStringLiteral("tok"));
    auto transport = Make(request);
    EXPECT_EQ(request.Header.Values(QStringLiteral("Content-Type")), QString::fromLatin1(r.ContentType));
    // With a null stream the text prepared from the form list is sent.
    EXPECT_EQ(transport->Post(nullptr), QStringLiteral("reply ä"));
    std::lock_guard guard(FSeen.Lock);
    EXPECT_EQ(FSeen.Method, "POST");
    // The space becomes a plus, and the ampersand inside the value becomes %26 because a bare one
    // separates fields. The ü goes out as its two UTF-8 bytes, C3 BC.
    EXPECT_EQ(FSeen.Body, "name=a+b%26c&city=Z%C3%BCrich");
    EXPECT_EQ(FSeen.ContentType, r.ContentType);
    EXPECT_EQ(FSeen.UserAgent, HttpClientUserAgent);
    EXPECT_EQ(FSeen.AcceptCharset, "utf-8");
    EXPECT_EQ(FSeen.Custom, "tok");
    EXPECT_EQ(transport->ResponseHeaders()->Values(QStringLiteral("X-Reply")), QStringLiteral("yes"));
  }

  // The content type goes out with any verb; PUT sends the prepared text.
  TPlainRequest request;
  request.Url = FServer.Url("/echo");
  request.Body = TBodyType::btRaw;
  request.Form.AddFormHeader(QStringLiteral("k"), QStringLiteral("v"), TFormHeaderType::FhText);
  EXPECT_EQ(Make(request)->Get(), QStringLiteral("reply ä"));
  {
    // The braces release the lock before the next request. If it were still held, the server's
    // handler would block on it and the client would run into its time-out.
    std::lock_guard guard(FSeen.Lock);
    EXPECT_EQ(FSeen.Method, "GET");
    EXPECT_EQ(FSeen.ContentType, "application/json");
  }
  Make(request)->Put(nullptr);
  {
    std::lock_guard guard(FSeen.Lock);
    EXPECT_EQ(FSeen.Method, "PUT");
    EXPECT_EQ(FSeen.Body, "k=v");
  }
  QBuffer stream;
  stream.setData(R"({"x":1})");
  stream.open(QIODevice::ReadOnly);
  // Moves the read position so that the two ways differ: sent from here, the body would be only
  // the last four characters, starting at the second quote.
  stream.seek(3);
  Make(request)->Post(&stream);
  {
    std::lock_guard guard(FSeen.Lock);
    EXPECT_EQ(FSeen.Body, R"({"x":1})") << "a stream is sent whole, from its start";
  }
  Make(request)->Delete();
  std::lock_guard guard(FSeen.Lock);
  EXPECT_EQ(FSeen.Method, "DELETE");
}

// The body type stays at its default, btFormData. A text entry and a file entry become parts; an
// FhStream entry leaves no trace.
TEST_F(TransportTest, MultipartSendsTextAndFilePartsAndSkipsStreams) {
  // The temporary folder is named after the user, whatever their name.
  const QString file = TestSupport::MakeTempDir() + QStringLiteral("/张三 Zoë/pack.zip");
  // The literal has nine characters, so a length of 10 also takes its closing zero byte. The
  // comparison below then shows that file content is sent by length and not cut at a zero.
  TestSupport::WriteAll(file, QByteArray("PK\x03\x04 data", 10));
  TPlainRequest request;
  request.Url = FServer.Url("/echo");
  request.Form.AddFormHeader(QStringLiteral("projectId"), QStringLiteral("p ä"), TFormHeaderType::FhText);
  request.Form.AddFormHeader(QStringLiteral("file"), file, TFormHeaderType::FhFile);
  request.Form.AddFormHeader(QStringLiteral("skipped"), QStringLiteral("x"), TFormHeaderType::FhStream);
  auto transport = Make(request);
  // Unlike the text bodies, multipart leaves the caller's list without a Content-Type; the value
  // with the boundary shows up only on the wire.
  EXPECT_FALSE(request.Header.Contains(QStringLiteral("Content-Type")));
  transport->Post(nullptr);
  std::lock_guard guard(FSeen.Lock);
  // Searching backwards from position 0 can match only at 0, which makes this a "starts with"
  // test. The boundary itself is not compared.
  EXPECT_EQ(FSeen.ContentType.rfind("multipart/form-data; boundary=", 0), 0u) << FSeen.ContentType;
  // An ASSERT, since the lookups below dereference the result of find without checking it.
  ASSERT_EQ(FSeen.Files.size(), 2u);
  EXPECT_EQ(FSeen.Files.find("projectId")->second.content, "p \xC3\xA4");
  EXPECT_EQ(FSeen.Files.find("file")->second.content, std::string("PK\x03\x04 data", 10));
  // Only the last part of the path is sent, so the folder names never reach the server.
  EXPECT_EQ(FSeen.Files.find("file")->second.filename, "pack.zip");
  EXPECT_EQ(FSeen.Files.find("file")->second.content_type, "application/octet-stream");
  EXPECT_EQ(FSeen.Files.count("skipped"), 0u);

  // A file that cannot be read fails before anything is sent.
  TPlainRequest missing;
  missing.Url = FServer.Url("/echo");
  missing.Form.AddFormHeader(QStringLiteral("file"), file + QStringLiteral(".gone"), TFormHeaderType::FhFile);
  // FSeen.Lock is still held at this point, which works only because no request goes out.
  EXPECT_THROW(Make(missing), ETesselError);
}

// Success means exactly 200: even 201 and 204 have to raise, with the number in the message, as in
// "http response code = 404".
TEST_F(TransportTest, EveryStatusButTwoHundredRaises) {
  for (int status : {201, 204, 404, 500}) {
    TPlainRequest request;
    request.Url = FServer.Url("/echo?status=") + QString::number(status);
    try {
      Make(request)->Get();
      ADD_FAILURE() << status << " was taken as success";
    } catch (const ENetworkServerError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("http response code = ") + QString::number(status));
    }
  }
  TPlainRequest head;
  head.Url = FServer.Url("/echo");
  auto transport = Make(head);
  transport->Header();
  EXPECT_EQ(transport->ResponseHeaders()->Values(QStringLiteral("X-Reply")), QStringLiteral("yes"));
}

TEST_F(TransportTest, RefusedConnectionAndReadTimeOutRaise) {
  // Starting a server and stopping it again yields a port on which nothing listens any more. The
  // address has to be taken before Stop.
  TLocalServer closed;
  closed.Start();
  const QString refusedUrl = closed.Url("/x");
  closed.Stop();
  TPlainRequest refused;
  refused.Url = refusedUrl;
  EXPECT_THROW(Make(refused)->Get(), ENetworkServerError);

  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  FServer.Http().Get("/slow", [&](const httplib::Request &, httplib::Response &res) {
    std::unique_lock guard(lock);
    // The wait gives up the mutex, so the test can set the flag meanwhile. The ten seconds bound
    // how long a server thread is held if the flag is never set.
    cv.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
    res.set_content("late", "text/plain");
  });
  TPlainRequest slow;
  slow.Url = FServer.Url("/slow");
  // Built by hand instead of with Make to pass 1000 in place of 3000, well below the ten seconds
  // the handler may wait.
  auto transport = NewClientRequest(TServiceWorkMode::wmRead, TSignatureMode::smNone, 2000, 1000, nullptr);
  transport->MakeRequest(&slow);
  EXPECT_THROW(transport->Get(), ENetworkServerError);
  {
    // Set under the mutex, so the handler either sees the flag before it waits or is woken by the
    // notification; it need not sit out its ten seconds.
    std::lock_guard guard(lock);
    release = true;
  }
  cv.notify_all();
}

namespace {
// A throw-away self-signed certificate for 127.0.0.1 and its key, as PEM
// files. Only the trust is missing: name and dates are right.
bool MakeSelfSignedCertificate(const QString &ACertFile, const QString &AKeyFile) {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // The version field counts from zero, so 2 stands for X.509 version 3, the one that allows
    // extensions such as the alternative name below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so a small clock difference does not make it
    // "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);
    // The client connects to an IP address, so the certificate carries a matching IP entry. A
    // refusal then comes from the missing trust and not from a wrong name.
    X509_EXTENSION *altName = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers the extension too. X509_add_ext stores a
    // copy, so altName still has to be freed here.
    ok = altName && X509_add_ext(cert, altName, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
    X509_EXTENSION_free(altName);
  }
  if (ok) {
    BIO *certOut = BIO_new_file(ACertFile.toUtf8().constData(), "w");
    BIO *keyOut = BIO_new_file(AKeyFile.toUtf8().constData(), "w");
    ok = certOut && keyOut && PEM_write_bio_X509(certOut, cert) == 1 &&
         PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closing the files also flushes them, which must happen before the server reads them.
    BIO_free(certOut);
    BIO_free(keyOut);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}
} // namespace

// Certificate verification is always on: a TLS peer whose certificate no
// authority vouches for is refused.
TEST(TransportTls, SelfSignedCertificateIsRefused) {
  if (TestSupport::RunningUnderWine())
    GTEST_SKIP() << "Wine's Schannel accepts any server certificate; Windows' own checks it against the user's store";
  const QString dir = TestSupport::MakeTempDir(QStringLiteral("tls"));
  const QString certFile = dir + QStringLiteral("/cert.pem");
  const QString keyFile = dir + QStringLiteral("/key.pem");
  ASSERT_TRUE(MakeSelfSignedCertificate(certFile, keyFile));
  httplib::SSLServer server(certFile.toUtf8().constData(), keyFile.toUtf8().constData());
  ASSERT_TRUE(server.is_valid());
  server.Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
  // Binding is separate from listening, so the port is known before the thread starts.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // From here to the join the checks are EXPECTs only: an ASSERT would leave the function early,
  // and destroying a thread that was not joined ends the program.
  std::thread thread([&] { server.listen_after_bind(); });
  TestSupport::WaitUntil([&] { return server.is_running(); });
  const QString url = QStringLiteral("https://127.0.0.1:") + QString::number(port) + QStringLiteral("/hello");

  // The peer does speak TLS: a client told not to check gets its answer.
  CURL *curl = curl_easy_init();
  std::string body;
  const QByteArray rawUrl = url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, rawUrl.constData());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // Only the trust check is switched off, so a good answer here shows that the refusal further
  // down is about trust and not about a server that fails to answer.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The plus turns the lambda into a plain function pointer; curl_easy_setopt takes variable
  // arguments and could not convert the closure itself. Returning any other count than the bytes
  // received would make curl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char *AData, size_t ASize, size_t ACount, void *AUser) {
    static_cast<std::string *>(AUser)->append(AData, ASize * ACount);
    return ASize * ACount;
  });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  EXPECT_EQ(body, "hello");

  // Ours refuses it.
  TPlainRequest request;
  request.Url = url;
  auto transport = NewClientRequest(TServiceWorkMode::wmRead, TSignatureMode::smNone, 2000, 3000, nullptr);
  transport->MakeRequest(&request);
  try {
    transport->Get();
    ADD_FAILURE() << "a self-signed certificate must be refused";
  } catch (const ENetworkServerError &e) {
    EXPECT_FALSE(e.Message().isEmpty());
  }
  server.stop();
  thread.join();
}

TEST_F(TransportTest, DownloadProgressAndCancellationAtTheNextStep) {
  // Three MiB, 3,145,728 bytes, so that the body does not arrive in one piece and progress can be
  // seen on the way.
  const std::string big(3 * 1024 * 1024, 'x');
  FServer.Http().Get("/big", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content(big, "application/octet-stream");
  });
  TPlainRequest request;
  request.Url = FServer.Url("/big");
  auto transport = Make(request);
  std::vector<int> seen;
  transport->SetReceiveDataCallBack([&](int APercent) { seen.push_back(APercent); });
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  transport->Get(&sink);
  EXPECT_EQ(sink.data().size(), static_cast<qsizetype>(big.size()));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  // Equal neighbours are allowed: several steps may round to the same percentage.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  auto cancelled = Make(request);
  // The callback needs the transport it is installed in. A raw pointer leaves ownership with the
  // unique_ptr, which outlives the Get call.
  TAbstractClientRequest *raw = cancelled.get();
  cancelled->SetReceiveDataCallBack([raw](int APercent) {
    // Zero is let pass, so the cancellation falls in the middle of the transfer and not before its
    // first data.
    if (APercent > 0)
      raw->SetCancel(true);
  });
  QBuffer partial;
  partial.open(QIODevice::WriteOnly);
  EXPECT_THROW(cancelled->Get(&partial), ETesselError);
  EXPECT_LT(partial.data().size(), static_cast<qsizetype>(big.size()));
}

TEST_F(TransportTest, HttpProxyCarriesTheRequest) {
  TLocalServer proxy;
  std::mutex lock;
  std::string target;
  // Through an HTTP proxy a plain http request names the full address in its request line, not
  // just the path, so the route has to match anything.
  proxy.Http().Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard guard(lock);
    target = req.target;
    res.set_content("via proxy", "text/plain");
  });
  proxy.Start();
  TProxyParams params;
  params.ProxyType = TProxyType::PtHttpProxy;
  params.IpAddress = QStringLiteral("127.0.0.1");
  params.Port = proxy.Port();
  TPlainRequest request;
  // Names under .invalid are reserved and do not resolve, so this answer can only have come
  // through the proxy.
  request.Url = QStringLiteral("http://example.invalid/page?a=1");
  EXPECT_EQ(Make(request, &params)->Get(), QStringLiteral("via proxy"));
  std::lock_guard guard(lock);
  EXPECT_EQ(target, "http://example.invalid/page?a=1");
}

namespace {
// The few socket calls the SOCKS peer makes, on both systems.
#ifdef _WIN32
using TSocket = SOCKET;
using TPollFd = WSAPOLLFD;
int CloseSocket(TSocket ASocket) { return ::closesocket(ASocket); }
int PollSockets(TPollFd *AFds, int ACount, int ATimeoutMs) { return ::WSAPoll(AFds, static_cast<ULONG>(ACount), ATimeoutMs); }
constexpr int ShutBoth = SD_BOTH;
constexpr int NoSignal = 0;
#else
using TSocket = int;
using TPollFd = pollfd;
int CloseSocket(TSocket ASocket) { return ::close(ASocket); }
int PollSockets(TPollFd *AFds, int ACount, int ATimeoutMs) { return ::poll(AFds, static_cast<nfds_t>(ACount), ATimeoutMs); }
constexpr int ShutBoth = SHUT_RDWR;
// Without this flag, sending to a connection the other side has closed raises SIGPIPE, which would
// end the whole test program. Windows has no such signal, hence the 0 there.
constexpr int NoSignal = MSG_NOSIGNAL;
#endif
// Matches what accept returns on failure on both systems: -1 where sockets are ints, all bits set
// where they are unsigned.
constexpr TSocket NoSocket = static_cast<TSocket>(-1);

// A SOCKS 5 peer for one connection: user-name/password authentication,
// CONNECT by domain name (answered with the test server), then relaying.
class TSocksPeer {
public:
  TSocksPeer(int ATargetPort) : FTargetPort(ATargetPort) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves the port at 0, which lets the system pick a free one;
    // getsockname then reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(FListen, 1);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // Started last, when the socket already listens and FPort is set. A client that connects
    // before accept is reached waits in the queue.
    FThread = std::thread([this] { Serve(); });
  }
  // Shutting down and closing the listening socket ends an accept that still waits because no
  // client came. The join then waits until a running relay has finished.
  ~TSocksPeer() {
    ::shutdown(FListen, ShutBoth);
    CloseSocket(FListen);
    FThread.join();
  }
  int Port() const { return FPort; }
  // Each is stored before the reply that lets the client continue, so all three are filled once a
  // request through the peer has succeeded.
  std::string User, Password, Host;

private:
  // recv may deliver fewer bytes than asked, so it is repeated until the count is reached. A
  // closed connection or an error gives false; a count of 0 succeeds at once.
  static bool ReadExact(TSocket AFd, unsigned char *ABuf, size_t ACount) {
    size_t got = 0;
    while (got < ACount) {
      const auto n = ::recv(AFd, reinterpret_cast<char *>(ABuf + got), static_cast<int>(ACount - got), 0);
      if (n <= 0)
        return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  void Serve() {
    const TSocket client = ::accept(FListen, nullptr, nullptr);
    if (client == NoSocket)
      return;
    // Handle may return at several points; closing the client here covers them all.
    Handle(client);
    CloseSocket(client);
  }
  void Handle(TSocket AClient) {
    unsigned char buf[512];
    // The greeting is the version, a count and that many method numbers. The count is one byte, so
    // at most 2 + 255 bytes go into the buffer of 512.
    if (!ReadExact(AClient, buf, 2) || buf[0] != 5 || !ReadExact(AClient, buf + 2, buf[1]))
      return;
    // Method 2 is user name and password; the peer insists on it without looking at what was
    // offered.
    const unsigned char choose[2] = {5, 2};
    ::send(AClient, reinterpret_cast<const char *>(choose), 2, 0);
    // The login is a version byte, then a length and the name, then a length and the password. For
    // "user" the second byte is 4.
    if (!ReadExact(AClient, buf, 2))
      return;
    std::string user(buf[1], '\0');
    ReadExact(AClient, reinterpret_cast<unsigned char *>(user.data()), user.size());
    ReadExact(AClient, buf, 1);
    std::string pass(buf[0], '\0');
    ReadExact(AClient, reinterpret_cast<unsigned char *>(pass.data()), pass.size());
    User = user;
    Password = pass;
    // Status 0 accepts any login; whether it was the right one is for the test to compare.
    const unsigned char authOk[2] = {1, 0};
    ::send(AClient, reinterpret_cast<const char *>(authOk), 2, 0);
    // Five bytes reach just far enough to include the name's length: 12 for "service.test".
    // Anything but CONNECT (1) with a domain name (3) ends the connection, so a client that
    // resolved the name itself would fail.
    if (!ReadExact(AClient, buf, 5) || buf[1] != 1 || buf[3] != 3)
      return;
    std::string host(buf[4], '\0');
    ReadExact(AClient, reinterpret_cast<unsigned char *>(host.data()), host.size());
    // The requested port is not used but must be taken off the stream, or its two bytes would be
    // relayed ahead of the HTTP request.
    ReadExact(AClient, buf, 2);
    Host = host;
    const TSocket upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(FTargetPort));
    if (::connect(upstream, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      CloseSocket(upstream);
      return;
    }
    // Version 5, status 0 for success, a reserved byte, then address type 1 with an IPv4 address
    // and a port: ten bytes in all.
    const unsigned char granted[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
    ::send(AClient, reinterpret_cast<const char *>(granted), sizeof granted, 0);
    // The client is at 0 and the test server at 1, so 1 - i below is the opposite side.
    TPollFd fds[2] = {{AClient, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (;;) {
      // Five seconds without traffic end the relay as an error does, which also bounds how long
      // the destructor's join can take.
      if (PollSockets(fds, 2, 5000) <= 0)
        break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        // A hang-up is let through as well, so that recv can report the close and end the loop.
        if (!(fds[i].revents & (POLLIN | POLLHUP)))
          continue;
        const auto n = ::recv(fds[i].fd, reinterpret_cast<char *>(buf), static_cast<int>(sizeof buf), 0);
        if (n <= 0 || ::send(fds[1 - i].fd, reinterpret_cast<const char *>(buf), static_cast<int>(n), NoSignal) != n)
          done = true;
      }
      if (done)
        break;
    }
    CloseSocket(upstream);
  }
  int FTargetPort;
  TSocket FListen = NoSocket;
  int FPort = 0;
  std::thread FThread;
};
} // namespace

TEST_F(TransportTest, SocksProxyTransportThroughAPeer) {
  TSocksPeer peer(FServer.Port());
  TProxyParams params;
  params.ProxyType = TProxyType::PtSocksProxy;
  params.IpAddress = QStringLiteral("127.0.0.1");
  params.Port = peer.Port();
  params.UserName = QStringLiteral("user");
  params.Password = QStringLiteral("secret");
  TPlainRequest request;
  // Names under .test are reserved too; the peer connects to the fixture's server whatever name it
  // is given.
  request.Url = QStringLiteral("http://service.test/echo");
  request.Header.Add(QStringLiteral("User-Agent"), QStringLiteral("caller/1.0"));
  auto transport = Make(request, &params);
  // NewClientRequest chooses the class by proxy type; the rest of the test is only meaningful for
  // this one.
  ASSERT_NE(dynamic_cast<TIdHttpRequest *>(transport.get()), nullptr);
  EXPECT_EQ(transport->Get(), QStringLiteral("reply ä"));
  EXPECT_EQ(peer.User, "user");
  EXPECT_EQ(peer.Password, "secret");
  EXPECT_EQ(peer.Host, "service.test");
  std::lock_guard guard(FSeen.Lock);
  EXPECT_EQ(FSeen.UserAgent, "caller/1.0") << "this transport has no fixed identity";
}
