// Transports: one object performs one HTTP exchange for one request, on
// libcurl. The request creates it with NewClientRequest, hands itself over as
// IRequest (MakeRequest), calls exactly one verb and frees it. Every
// unsuccessful exchange raises (ENetworkServerError for network errors and
// error statuses). Certificate and host-name verification are always on.
#pragma once

#include "Tessel.HttpParams.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The percent of ADone out of ATotal, rounded to the nearest integer (halves
// to the even neighbour); 100 when ADone equals ATotal, 0 when ATotal is 0.
int TransferPercent(std::int64_t ADone, std::int64_t ATotal);

class TAbstractClientRequest {
public:
  TAbstractClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode, const TProxyParams *AProxyParams);
  virtual ~TAbstractClientRequest();
  TAbstractClientRequest(const TAbstractClientRequest &) = delete;
  TAbstractClientRequest &operator=(const TAbstractClientRequest &) = delete;

  // Prepares address, body and client from the request; no network traffic.
  // Adds "Content-Type" to the request's header list for text bodies.
  virtual void MakeRequest(IRequest *ARequest) = 0;
  // GET; the reply body as text.
  virtual QString Get() = 0;
  // HEAD; fills ResponseHeaders.
  virtual void Header() = 0;
  // GET into the stream (open for writing).
  virtual void Get(QIODevice *AResponse) = 0;
  // POST of the stream (from its start) or, without one, of the prepared body.
  virtual QString Post(QIODevice *AStream) = 0;
  // PUT of the stream (from its start) or, without one, of the prepared text body.
  virtual QString Put(QIODevice *AStream) = 0;
  virtual QString Delete() = 0;

  // Set from another thread; the transfer stops at its next progress step
  // (libcurl calls it at least once a second, even while nothing moves).
  bool Cancel() const { return FIsCancel.load() || (FStopFlag && FStopFlag->load()); }
  void SetCancel(bool AValue) { FIsCancel.store(AValue); }
  // A flag of the caller's, read like Cancel; it must outlive the exchange.
  void SetStopFlag(const std::atomic<bool> *AFlag) { FStopFlag = AFlag; }
  const TRequestReceiveDataCallBack &ReceiveDataCallBack() const { return FReceiveDataCallBack; }
  void SetReceiveDataCallBack(TRequestReceiveDataCallBack AValue) { FReceiveDataCallBack = std::move(AValue); }
  TParamHeaders *ResponseHeaders() const { return FResponseHeaders.get(); }
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
  TServiceWorkMode WorkMode() const { return FWorkMode; }
  TSignatureMode SignatureMode() const { return FSignatureMode; }
  // The HTTP status of the last exchange's reply; 0 when none came (refused,
  // reset or closed, timed out, cancelled).
  long LastStatus() const { return FLastStatus; }

protected:
  void DoReceiveData(int APercent);

  TServiceWorkMode FWorkMode;
  TSignatureMode FSignatureMode;
  std::atomic<bool> FIsCancel{false};
  const std::atomic<bool> *FStopFlag = nullptr;
  TRequestReceiveDataCallBack FReceiveDataCallBack;
  const TProxyParams *FProxyParams; // not owned
  std::unique_ptr<TParamHeaders> FResponseHeaders;
  int FConnectTimeout = 3000;
  int FReadTimeout = 3000;
  long FLastStatus = 0;
};

// The libcurl mechanics both transports share. One easy handle per exchange.
class TCurlClientRequest : public TAbstractClientRequest {
public:
  TCurlClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode, const TProxyParams *AProxyParams);
  ~TCurlClientRequest() override;

  void MakeRequest(IRequest *ARequest) override;
  QString Get() override;
  void Header() override;
  void Get(QIODevice *AResponse) override;
  QString Post(QIODevice *AStream) override;
  QString Put(QIODevice *AStream) override;
  QString Delete() override;

  // Called by libcurl's progress hook; false aborts the transfer.
  bool Progress(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal, std::int64_t AUpNow);
  // Called by libcurl for each reply header line.
  void AddResponseHeaderLine(const QByteArray &ALine);

protected:
  enum class TVerb { Get, Head, Post, Put, Delete };
  struct TFormPart {
    QString Name;
    QString Value;
    bool IsFile = false;
  };
  struct THeaderLine {
    QString Name;
    QString Value;
  };

  // Transport-specific parts of building the client.
  virtual bool FixedIdentity() const = 0; // fixed user agent and accepted charset
  virtual bool TextPartsAsUtf8() const = 0;
  virtual void ApplyProxy(void *AHandle) const = 0;
  virtual void ApplyTimeouts(void *AHandle) const;
  // Raises unless the status counts as success.
  virtual void CheckStatus(long AStatus) const = 0;
  // Progress rule; returns the percent to report or -1 for none.
  virtual int StepPercent(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal, std::int64_t AUpNow) = 0;

  // The proxy of this transport, or the process-wide one when it has none.
  const TProxyParams *EffectiveProxy() const;
  QByteArray Perform(TVerb AVerb, const QByteArray *ABody, bool AMultipart, QIODevice *ASink);
  void FreeClient();

  struct TCurlHandles; // the easy handle and its attachments
  std::unique_ptr<TCurlHandles> FCurl;
  QString FURL;
  TBodyType FBodyType = TBodyType::btFormData;
  QByteArray FStream; // prepared text body
  bool FHasTextBody = false;
  std::vector<TFormPart> FFormParts;
  std::vector<THeaderLine> FHeaders;
  QByteArray FStatusLine;
  std::int64_t FLastDown[2] = {0, 0};
  std::int64_t FLastUp[2] = {0, 0};
  int FLastPercent = -1;
};

// The transport the program uses: fixed client identity, the HTTP proxy of
// the settings or else the system's proxy, every status other than 200
// raises "http response code = " + status.
class THttpClientRequest : public TCurlClientRequest {
public:
  using TCurlClientRequest::TCurlClientRequest;

protected:
  bool FixedIdentity() const override { return true; }
  bool TextPartsAsUtf8() const override { return false; }
  void ApplyProxy(void *AHandle) const override;
  void CheckStatus(long AStatus) const override;
  int StepPercent(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal, std::int64_t AUpNow) override;
};

// The transport used through a SOCKS 5 proxy: no fixed identity, its own
// time-outs (connect 8000 ms, read 60000 ms), progress of the work mode's
// direction only (truncated percent), any 2xx status succeeds.
class TIdHttpRequest : public TCurlClientRequest {
public:
  using TCurlClientRequest::TCurlClientRequest;
  std::int64_t TotalBytes() const { return FTotalBytes; }

protected:
  bool FixedIdentity() const override { return false; }
  bool TextPartsAsUtf8() const override { return true; }
  void ApplyProxy(void *AHandle) const override;
  void ApplyTimeouts(void *AHandle) const override;
  void CheckStatus(long AStatus) const override;
  int StepPercent(std::int64_t ADownTotal, std::int64_t ADownNow, std::int64_t AUpTotal, std::int64_t AUpNow) override;

private:
  std::int64_t FTotalBytes = 0;
  bool FStarted = false;
};

// A TIdHttpRequest when the proxy settings are given with type PtSocksProxy,
// otherwise a THttpClientRequest; the time-outs are in milliseconds.
std::unique_ptr<TAbstractClientRequest> NewClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode,
                                                         int AConnectTimeout, int AReadTimeout,
                                                         const TProxyParams *AProxyParams);

// The fixed user agent of THttpClientRequest.
extern const char *const HttpClientUserAgent;
