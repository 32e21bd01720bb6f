#include "Tessel.HttpTransport.h"

#include "Tessel.CurlLibrary.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HttpSignature.h"

#include "Platform.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

const char *const HttpClientUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/43.0.2357.130 Safari/537.36";

// Integer arithmetic throughout: twice the remainder is compared with the total to find which side
// of one half the result lies on. 1 of 8 leaves q = 12 and r2 = 8, an exact half, and stays at the
// even 12; 3 of 8 leaves q = 37 and r2 = 8, and goes up to 38.
int TransferPercent(std::int64_t ADone, std::int64_t ATotal) {
  // Has to precede the equality test, so that 0 of 0 gives 0 and not 100; it also keeps zero out
  // of the divisions. libcurl reports a total of 0 while the size is unknown.
  if (ATotal <= 0)
    return 0;
  if (ADone == ATotal)
    return 100;
  const std::int64_t scaled = ADone * 100;
  std::int64_t q = scaled / ATotal;
  const std::int64_t r2 = (scaled % ATotal) * 2;
  if (r2 > ATotal || (r2 == ATotal && (q % 2) != 0))
    ++q;
  return static_cast<int>(q);
}

// ---------------------------------------------------------------- abstract

TAbstractClientRequest::TAbstractClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode,
                                               const TProxyParams *AProxyParams)
    : FWorkMode(AWorkMode), FSignatureMode(ASignatureMode), FProxyParams(AProxyParams),
      FResponseHeaders(std::make_unique<TParamHeaders>()) {}

TAbstractClientRequest::~TAbstractClientRequest() = default;

void TAbstractClientRequest::DoReceiveData(int APercent) {
  if (FReceiveDataCallBack)
    FReceiveDataCallBack(APercent);
}

// ---------------------------------------------------------------- libcurl

struct TCurlClientRequest::TCurlHandles {
  // Raw libcurl objects without a destructor of their own: dropping this struct releases nothing,
  // so FreeClient must run first.
  CURL *Handle = nullptr;
  curl_mime *Mime = nullptr;
  curl_slist *Headers = nullptr;
};

namespace {

// A file part's bytes, read from the open file as the library asks.
size_t ReadFilePart(char *ABuffer, size_t ASize, size_t ACount, void *AFile) {
  // A count of 0 tells libcurl that the data has ended, so a read error must be turned into the
  // abort code or it would pass for a short file.
  const qint64 n = static_cast<QFile *>(AFile)->read(ABuffer, static_cast<qint64>(ASize * ACount));
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// libcurl rewinds a part when it has to send the body again, for example after a redirect that
// keeps the method. Offsets are accepted from the start of the file only.
int SeekFilePart(void *AFile, curl_off_t AOffset, int AOrigin) {
  if (AOrigin != SEEK_SET)
    return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<QFile *>(AFile)->seek(AOffset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

void FreeFilePart(void *AFile) { delete static_cast<QFile *>(AFile); }

// Where the reply body goes. Device takes precedence over Bytes; Failed lets Perform tell a local
// write error from a network error after the transfer has ended.
struct TSink {
  QByteArray *Bytes = nullptr;
  QIODevice *Device = nullptr;
  bool Failed = false;
};

size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *AUser) {
  auto *sink = static_cast<TSink *>(AUser);
  const size_t bytes = ASize * ACount;
  if (sink->Device) {
    // A partial write counts as a failure too. Returning a number other than the one offered makes
    // libcurl end the transfer.
    if (sink->Device->write(AData, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
      sink->Failed = true;
      return 0;
    }
  } else if (sink->Bytes) {
    sink->Bytes->append(AData, static_cast<qsizetype>(bytes));
  }
  return bytes;
}

// libcurl hands over one complete header line per call, without a terminating zero, so the length
// must be passed along.
size_t WriteHeader(char *AData, size_t ASize, size_t ACount, void *AUser) {
  const size_t bytes = ASize * ACount;
  static_cast<TCurlClientRequest *>(AUser)->AddResponseHeaderLine(QByteArray(AData, static_cast<qsizetype>(bytes)));
  return bytes;
}

// Inverts the meaning: Progress returns true to go on, while libcurl goes on at 0 and aborts at
// any other value.
int XferInfo(void *AUser, curl_off_t ADownTotal, curl_off_t ADownNow, curl_off_t AUpTotal, curl_off_t AUpNow) {
  return static_cast<TCurlClientRequest *>(AUser)->Progress(ADownTotal, ADownNow, AUpTotal, AUpNow) ? 0 : 1;
}

// A plain "Name:" would tell libcurl to drop the header instead of sending it empty, hence the
// separate form for empty values.
QByteArray HeaderLine(const QString &AName, const QString &AValue) {
  // "Name;" is how libcurl sends a header with an empty value.
  if (AValue.isEmpty())
    return AName.toUtf8() + ';';
  return AName.toUtf8() + ": " + AValue.toUtf8();
}

bool SameName(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }
} // namespace

TCurlClientRequest::TCurlClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode,
                                       const TProxyParams *AProxyParams)
    : TAbstractClientRequest(AWorkMode, ASignatureMode, AProxyParams), FCurl(std::make_unique<TCurlHandles>()) {}

TCurlClientRequest::~TCurlClientRequest() {
  FreeClient();
}

// Freeing the form also runs FreeFilePart for its file parts, which closes the files. Resetting
// the struct at the end lets MakeRequest and the destructor both call this without freeing
// anything twice.
void TCurlClientRequest::FreeClient() {
  TCurlHandles &state = *FCurl;
  if (state.Mime)
    curl_mime_free(state.Mime);
  if (state.Headers)
    curl_slist_free_all(state.Headers);
  if (state.Handle)
    curl_easy_cleanup(state.Handle);
  state = TCurlHandles{};
}

// May return nullptr when neither place has a proxy; both ApplyProxy versions test for that.
const TProxyParams *TCurlClientRequest::EffectiveProxy() const {
  return FProxyParams ? FProxyParams : HttpRequestSetting()->ProxyParams();
}

// Begins by discarding everything a former call left behind, so the object can be prepared again.
// If it raises halfway, the handle and a partly built form stay in FCurl and are released by the
// destructor or by the next call.
void TCurlClientRequest::MakeRequest(IRequest *ARequest) {
  FreeClient();
  FStream.clear();
  FHasTextBody = false;
  FFormParts.clear();
  FHeaders.clear();

  FURL = ARequest->GetURL();
  FBodyType = ARequest->GetBodyType();

  TCurlHandles &state = *FCurl;
  state.Handle = curl_easy_init();
  if (!state.Handle) {
    const QString why = CurlLibrary::LoadError();
    RaiseSystemError(QStringLiteral("Cannot create the HTTP client.") +
                     (why.isEmpty() ? QString() : QStringLiteral(" ") + why));
  }

  const TParamHeaders *form = ARequest->GetFormHeader();
  if (form && form->Count() > 0) {
    // Text bodies are joined as name=value with "&" between pairs. Only the values go through
    // EncodeParamValue; the names are written as they stand.
    if (FBodyType == TBodyType::btFormUrlencoded || FBodyType == TBodyType::btRaw) {
      QString text;
      for (int i = 0; i < form->Count(); ++i) {
        if (i > 0)
          text += QLatin1Char('&');
        text += form->Pairs(i)->Header + QLatin1Char('=') + EncodeParamValue(form->Pairs(i)->Value, true);
      }
      FStream = text.toUtf8();
      FHasTextBody = true;
    } else {
      // Created only for a form with at least one pair; Post reads the presence of this object as
      // the sign that there is a multipart body.
      state.Mime = curl_mime_init(state.Handle);
      for (int i = 0; i < form->Count(); ++i) {
        // The choice between text and file needs HeaderType, which only TFormHeaderPair carries,
        // so a plain pair in a multipart form raises the general error.
        const auto *field = dynamic_cast<const TFormHeaderPair *>(form->Pairs(i));
        if (!field)
          RaiseGeneralError();
        switch (field->HeaderType) {
        case TFormHeaderType::FhText: {
          curl_mimepart *part = curl_mime_addpart(state.Mime);
          const QByteArray name = field->Header.toUtf8();
          const QByteArray value = field->Value.toUtf8();
          curl_mime_name(part, name.constData());
          // The explicit size keeps zero bytes inside a value. libcurl copies the name and the
          // data, so the local arrays may go out of scope before the transfer.
          curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
          if (TextPartsAsUtf8()) {
            curl_mime_type(part, "text/plain; charset=UTF-8");
            curl_mime_encoder(part, "8bit");
          }
          break;
        }
        case TFormHeaderType::FhFile: {
          curl_mimepart *part = curl_mime_addpart(state.Mime);
          const QByteArray name = field->Header.toUtf8();
          curl_mime_name(part, name.constData());
          // Read here rather than opened by the library by its name: on
          // Windows it would open the name in the ANSI code page, which a
          // user's temporary folder (named after the user) need not fit.
          auto file = std::make_unique<QFile>(field->Value);
          // The file is opened now and stays open until the form is freed, so a missing or locked
          // file raises before anything is sent.
          if (!file->open(QIODevice::ReadOnly))
            throw ETesselError(QStringLiteral("Cannot read the file ") + field->Value);
          const curl_off_t size = file->size();
          // The unique_ptr gives up the file only after libcurl has accepted the callbacks; on a
          // refusal the throw still deletes it.
          if (curl_mime_data_cb(part, size, ReadFilePart, SeekFilePart, FreeFilePart, file.get()) != CURLE_OK)
            throw ETesselError(QStringLiteral("Cannot read the file ") + field->Value);
          file.release(); // the part frees it
          // Only the last path component is sent, not the local folder.
          curl_mime_filename(part, QFileInfo(field->Value).fileName().toUtf8().constData());
          // What the library names a file part it opens itself (the archive's).
          curl_mime_type(part, "application/octet-stream");
          break;
        }
        case TFormHeaderType::FhStream:
          break; // accepted, never sent
        }
      }
    }
  }

  // Must run before the headers are copied below, or the type would be missing from the transfer.
  // Multipart forms get no entry here because libcurl writes their type itself, together with the
  // boundary it generates.
  if (FBodyType == TBodyType::btFormUrlencoded)
    ARequest->GetHeader()->Add(QStringLiteral("Content-Type"),
                               QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
  else if (FBodyType == TBodyType::btRaw)
    ARequest->GetHeader()->Add(QStringLiteral("Content-Type"), QStringLiteral("application/json"));

  const TParamHeaders *headers = ARequest->GetHeader();
  for (int i = 0; i < headers->Count(); ++i)
    FHeaders.push_back({headers->Pairs(i)->Header, headers->Pairs(i)->Value});
}

void TCurlClientRequest::ApplyTimeouts(void *AHandle) const {
  CURL *h = static_cast<CURL *>(AHandle);
  // The lower bound of 1 matters: libcurl takes 0 as a request for its own default connect
  // time-out, not as no waiting.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(FConnectTimeout, 1)));
  // No byte moving for the read time-out ends the exchange (libcurl counts
  // whole seconds here).
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Rounds up to whole seconds: 3000 ms gives 3, 3001 ms gives 4. The minimum of 1 is needed
  // because 0 would switch the check off.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max((FReadTimeout + 999) / 1000, 1)));
}

QByteArray TCurlClientRequest::Perform(TVerb AVerb, const QByteArray *ABody, bool AMultipart, QIODevice *ASink) {
  TCurlHandles &state = *FCurl;
  CURL *h = state.Handle;
  if (!h)
    RaiseGeneralError(); // MakeRequest was not called

  if (state.Headers) {
    curl_slist_free_all(state.Headers);
    state.Headers = nullptr;
  }
  bool hasContentType = false;
  for (const THeaderLine &header : FHeaders) {
    if (FixedIdentity() && SameName(header.Name, "User-Agent"))
      continue; // the fixed identity wins
    if (SameName(header.Name, "Content-Type"))
      hasContentType = true;
    state.Headers = curl_slist_append(state.Headers, HeaderLine(header.Name, header.Value).constData());
  }
  if (FixedIdentity())
    state.Headers = curl_slist_append(state.Headers, "Accept-Charset: utf-8");
  // Bodies go out at once, without waiting for "100 Continue".
  state.Headers = curl_slist_append(state.Headers, "Expect:");
  if (ABody && !hasContentType)
    state.Headers = curl_slist_append(state.Headers, "Content-Type:"); // no made-up form type for raw bodies

  char errorText[CURL_ERROR_SIZE] = {0};
  QByteArray reply;
  TSink sink{&reply, ASink, false};
  const QByteArray url = FURL.toUtf8();

  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, state.Headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (FixedIdentity())
    curl_easy_setopt(h, CURLOPT_USERAGENT, HttpClientUserAgent);
  // Only the proxy ApplyProxy chooses, with the exceptions already applied
  // (libcurl would otherwise read the environment's).
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  ApplyProxy(h);
  ApplyTimeouts(h);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &WriteHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &XferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);

  switch (AVerb) {
  case TVerb::Get:
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    break;
  case TVerb::Head:
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    break;
  case TVerb::Delete:
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    break;
  case TVerb::Post:
  case TVerb::Put:
    if (AMultipart && state.Mime) {
      curl_easy_setopt(h, CURLOPT_MIMEPOST, state.Mime);
    } else {
      static const char empty[] = "";
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody ? ABody->size() : 0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, ABody ? ABody->constData() : empty);
    }
    if (AVerb == TVerb::Put)
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    break;
  }

  FResponseHeaders->Clear();
  FStatusLine.clear();
  FLastDown[0] = FLastDown[1] = FLastUp[0] = FLastUp[1] = 0;
  FLastPercent = -1;
  FLastStatus = 0;
  const CURLcode result = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (result != CURLE_OK) {
    if (Cancel())
      throw ETesselError(QStringLiteral("The request was cancelled."));
    if (sink.Failed)
      throw ETesselError(QStringLiteral("Cannot write the reply."));
    const QString detail = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
    throw ENetworkServerError(detail);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  FLastStatus = status;
  CheckStatus(status);
  return reply;
}

// Trimming removes the line end, and the split is at the first colon, so "X-Time: 10:30" gives the
// name X-Time and the value 10:30. The blank line that closes the headers has no colon and is
// skipped, as is a line with an empty name.
void TCurlClientRequest::AddResponseHeaderLine(const QByteArray &ALine) {
  const QByteArray line = ALine.trimmed();
  if (line.startsWith("HTTP/")) {
    // A new reply (after a redirect or an interim status) starts afresh.
    FResponseHeaders->Clear();
    FStatusLine = line;
    return;
  }
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0)
    return;
  FResponseHeaders->Add(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed()));
}

bool TCurlClientRequest::Progress(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal,
                                  std::int64_t AUpNow) {
  if (Cancel())
    return false;
  // StepPercent compares the new counters with the stored ones, so those may be updated only
  // afterwards.
  const int percent = StepPercent(ADownTotal, ADownNow, AUpTotal, AUpNow);
  FLastDown[0] = ADownTotal;
  FLastDown[1] = ADownNow;
  FLastUp[0] = AUpTotal;
  FLastUp[1] = AUpNow;
  // Reports a percent only when it differs from the last one, since libcurl calls far more often
  // than the number changes.
  if (percent >= 0 && percent != FLastPercent) {
    FLastPercent = percent;
    DoReceiveData(percent);
  }
  // Asked again because the callback just run may itself have cancelled the request.
  return !Cancel();
}

QString TCurlClientRequest::Get() { return QString::fromUtf8(Perform(TVerb::Get, nullptr, false, nullptr)); }

void TCurlClientRequest::Header() { Perform(TVerb::Head, nullptr, false, nullptr); }

void TCurlClientRequest::Get(QIODevice *AResponse) { Perform(TVerb::Get, nullptr, false, AResponse); }

namespace {
// Rewinds first, so a stream left at its end by its writer is still sent in full. The whole
// content is held in memory for the transfer.
QByteArray ReadWhole(QIODevice *AStream) {
  AStream->seek(0);
  return AStream->readAll();
}
} // namespace

QString TCurlClientRequest::Post(QIODevice *AStream) {
  if (AStream) {
    const QByteArray body = ReadWhole(AStream);
    return QString::fromUtf8(Perform(TVerb::Post, &body, false, nullptr));
  }
  if (FBodyType != TBodyType::btFormData)
    return QString::fromUtf8(Perform(TVerb::Post, &FStream, false, nullptr));
  const bool multipart = FCurl->Mime != nullptr;
  // With a form, ABody must be nullptr: Perform suppresses the content type for a body that has
  // none in the headers, and that would remove the multipart type with its boundary. A form
  // without pairs has no Mime and sends the empty FStream.
  return QString::fromUtf8(Perform(TVerb::Post, multipart ? nullptr : &FStream, multipart, nullptr));
}

QString TCurlClientRequest::Put(QIODevice *AStream) {
  if (AStream) {
    const QByteArray body = ReadWhole(AStream);
    return QString::fromUtf8(Perform(TVerb::Put, &body, false, nullptr));
  }
  return QString::fromUtf8(Perform(TVerb::Put, &FStream, false, nullptr));
}

QString TCurlClientRequest::Delete() { return QString::fromUtf8(Perform(TVerb::Delete, nullptr, false, nullptr)); }

// ---------------------------------------------------------------- platform transport

void THttpClientRequest::ApplyProxy(void *AHandle) const {
  const TProxyParams *proxy = EffectiveProxy();
  CURL *h = static_cast<CURL *>(AHandle);
  // Any type other than PtHttpProxy is treated like having no settings.
  if (!proxy || proxy->ProxyType != TProxyType::PtHttpProxy) {
    // Without settings of our own, the way out the system is set up for
    // (libcurl's own reading of the environment stays off).
    const QByteArray address = Platform::SystemProxyFor(FURL).toUtf8();
    if (!address.isEmpty())
      curl_easy_setopt(h, CURLOPT_PROXY, address.constData());
    return;
  }
  const QByteArray address =
      (QStringLiteral("http://") + proxy->IpAddress + QLatin1Char(':') + QString::number(proxy->Port)).toUtf8();
  curl_easy_setopt(h, CURLOPT_PROXY, address.constData()); // libcurl copies option strings
  // Name and password go in as separate options, not inside the address, so characters such as ":"
  // or "@" in them need no escaping.
  if (!proxy->UserName.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy->UserName.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy->Password.toUtf8().constData());
  }
}

void THttpClientRequest::CheckStatus(long AStatus) const {
  // Stricter than the 2xx range: 204 raises as well. Redirects have been followed by then, so this
  // sees the status of the last reply.
  if (AStatus != 200)
    throw ENetworkServerError(QStringLiteral("http response code = ") + QString::number(AStatus));
}

int THttpClientRequest::StepPercent(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal,
                                    std::int64_t AUpNow) {
  // Both directions count: an upload reports the sending, then the reply.
  int percent = -1;
  // Unchanged counters leave -1, which Progress takes as nothing to report. If both directions
  // moved since the last call, the download percent replaces the upload one.
  if (AUpTotal != FLastUp[0] || AUpNow != FLastUp[1])
    percent = TransferPercent(AUpNow, AUpTotal);
  if (ADownTotal != FLastDown[0] || ADownNow != FLastDown[1])
    percent = TransferPercent(ADownNow, ADownTotal);
  return percent;
}

// ---------------------------------------------------------------- SOCKS transport

void TIdHttpRequest::ApplyProxy(void *AHandle) const {
  const TProxyParams *proxy = EffectiveProxy();
  if (!proxy || proxy->ProxyType != TProxyType::PtSocksProxy)
    return;
  CURL *h = static_cast<CURL *>(AHandle);
  const QByteArray host = proxy->IpAddress.toUtf8();
  curl_easy_setopt(h, CURLOPT_PROXY, host.constData());
  curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(static_cast<quint16>(proxy->Port)));
  // This variant passes the target's host name to the proxy, which resolves it, instead of
  // resolving it locally.
  curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
  if (!proxy->UserName.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy->UserName.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy->Password.toUtf8().constData());
  }
}

// Replaces the base version entirely, so values set with SetConnectTimeout and SetReadTimeout have
// no effect on this transport.
void TIdHttpRequest::ApplyTimeouts(void *AHandle) const {
  CURL *h = static_cast<CURL *>(AHandle);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 8000L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
}

void TIdHttpRequest::CheckStatus(long AStatus) const {
  if (AStatus < 200 || AStatus >= 300) {
    // The message is the server's own status line, or "HTTP 404" style text when no status line
    // was received.
    const QString line = QString::fromUtf8(FStatusLine);
    throw ENetworkServerError(line.isEmpty() ? QStringLiteral("HTTP ") + QString::number(AStatus) : line);
  }
}

int TIdHttpRequest::StepPercent(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal,
                                std::int64_t AUpNow) {
  const bool reading = FWorkMode == TServiceWorkMode::wmRead;
  const std::int64_t total = reading ? ADownTotal : AUpTotal;
  const std::int64_t done = reading ? ADownNow : AUpNow;
  const std::int64_t lastTotal = reading ? FLastDown[0] : FLastUp[0];
  const std::int64_t lastDone = reading ? FLastDown[1] : FLastUp[1];
  if (total == lastTotal && done == lastDone)
    return -1;
  // Runs once per object. It reports 0 itself and stores it as the last percent, so Progress does
  // not report 0 again. With 200 of 300 bytes on the first step, the callback gets 0 here and then
  // 66 from Progress (20000 / 300, truncated), where THttpClientRequest would give 67.
  if (!FStarted) {
    // The start of the transfer announces its size and 0 percent.
    FStarted = true;
    FTotalBytes = total;
    DoReceiveData(0);
    FLastPercent = 0;
  }
  FTotalBytes = total;
  // An unknown size shows as 0 percent and must not reach the division.
  if (FTotalBytes <= 0)
    return 0;
  return static_cast<int>(done * 100 / FTotalBytes);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<TAbstractClientRequest> NewClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode,
                                                         int AConnectTimeout, int AReadTimeout,
                                                         const TProxyParams *AProxyParams) {
  std::unique_ptr<TAbstractClientRequest> result;
  // Only the settings passed in decide the class, not the process-wide ones. The pointer is
  // stored, not copied, so the settings must outlive the returned object.
  if (AProxyParams && AProxyParams->ProxyType == TProxyType::PtSocksProxy)
    result = std::make_unique<TIdHttpRequest>(AWorkMode, ASignatureMode, AProxyParams);
  else
    result = std::make_unique<THttpClientRequest>(AWorkMode, ASignatureMode, AProxyParams);
  result->SetConnectTimeout(AConnectTimeout);
  result->SetReadTimeout(AReadTimeout);
  return result;
}
