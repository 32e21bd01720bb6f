// The vocabulary shared by the HTTP request framework: the enumerations that
// configure a request, the ordered name-value lists of query parameters,
// headers and form fields, the encoding of values in query strings and form
// bodies, the proxy settings, and IRequest, the face a request shows to its
// transport. Include Tessel.HttpUtils.h to use the whole framework.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Verb of a THttpRequest (HmHeader is HEAD).
enum class THttpMethod { HmPOST, HmGET, HmDelete, HmPut, HmHeader };
// How form fields are sent: multipart, "name=value&..." form text, or the
// same text labelled as JSON.
enum class TBodyType { btFormData, btFormUrlencoded, btRaw };
// Kind of one form field. FhFile: the value is the path of a local file sent
// as a file part. FhStream fields are accepted but never sent.
enum class TFormHeaderType { FhText, FhFile, FhStream };
// Failure kind handed to failure callbacks; requests report every failure as
// hEUnKnown.
enum class THttpError { hEUnKnown, hEConnectionTimeout, hEIdException };
// Direction whose progress is reported (download or upload).
enum class TServiceWorkMode { wmRead, wmWrite };
// Run on a thread of the request's own and report on the interface thread,
// or run and report in the caller's thread.
enum class TRequestMode { dmAsynchronous, dmSynchronize };
enum class TSignatureMode { smNone, smSignParameter, smSignParameterAndContent };
enum class TProxyType { PtNone, PtHttpProxy, PtSocksProxy };

// Progress in percent, from a transport to its request.
using TRequestReceiveDataCallBack = std::function<void(int APrecent)>;

// Percent-encodes a value: UTF-8 bytes; letters, digits and "-._~" are kept,
// a "%" already followed by two hexadecimal digits is kept with them, every
// other byte becomes "%XX" (upper-case hex). A space becomes "%20", or "+"
// when ASpaceAsPlus is set (form bodies).
QString EncodeParamValue(const QString &AValue, bool ASpaceAsPlus = false);

class TParamPair {
public:
  TParamPair(QString AHeader, QString AValue) : Header(std::move(AHeader)), Value(std::move(AValue)) {}
  virtual ~TParamPair() = default;
  // Header, the delimiter and the encoded value.
  QString ToValue(const QString &ADelimiter) const;

  QString Header;
  QString Value;
};

class TFormHeaderPair : public TParamPair {
public:
  TFormHeaderPair(QString AHeader, QString AValue, TFormHeaderType AType)
      : TParamPair(std::move(AHeader), std::move(AValue)), HeaderType(AType) {}
  TFormHeaderType HeaderType;
};

// An ordered list of pairs that owns them. A name occurs at most once
// (exact, case-sensitive comparison); adding a name again moves it to the
// end with its new value.
class TParamHeaders {
public:
  TParamHeaders() = default;
  TParamHeaders(const TParamHeaders &) = delete;
  TParamHeaders &operator=(const TParamHeaders &) = delete;

  // Trims characters below code 33 from both ends of the name, drops an
  // earlier pair of that name and appends a new TParamPair.
  void Add(const QString &AName, const QString &AValue);
  // The same, appending a TFormHeaderPair of the given kind.
  void AddFormHeader(const QString &AName, const QString &AValue, TFormHeaderType AType);
  // Empties the list and adds plain copies of every pair of the other list.
  void Assign(const TParamHeaders &AOther);
  void Clear() { FList.clear(); }
  // Removes the pair of that name, if any.
  void Remove(const QString &AName);

  // "name=encoded value" of every pair in order, joined by "&".
  QString ToURL() const;

  int Count() const { return static_cast<int>(FList.size()); }
  // The pair at the index; raises the general error outside the list.
  TParamPair *Pairs(int AIndex) const;
  TParamPair *GetPairs(int AIndex) const { return Pairs(AIndex); }
  // The value of the pair of that name; empty when there is none.
  QString Values(const QString &AName) const;
  QString GetValue(const QString &AName) const { return Values(AName); }
  bool Contains(const QString &AName) const;

private:
  void Append(std::unique_ptr<TParamPair> APair);
  std::vector<std::unique_ptr<TParamPair>> FList;
};

struct TProxyParams {
  TProxyType ProxyType = TProxyType::PtNone;
  QString IpAddress;
  int Port = 0;
  QString UserName;
  QString Password;
  void Assign(const TProxyParams &AOther) { *this = AOther; }
};

// The face a request shows to its transport. The lists are the request's own
// (not copies); the transport may add to the header list.
class IRequest {
public:
  virtual ~IRequest() = default;
  // The full address including the query string.
  virtual QString GetURL() const = 0;
  virtual TParamHeaders *GetParameter() = 0;
  virtual TParamHeaders *GetHeader() = 0;
  virtual TParamHeaders *GetFormHeader() = 0;
  virtual TBodyType GetBodyType() const = 0;
};
