// Request signing: a random nonce, then an MD5 digest over the request's
// sorted name-value pairs and a secret shared with the service. The same
// machinery checks the signature of a signed JSON reply. Also holds the
// process-wide request settings (signature names, proxy).
#pragma once

#include "Tessel.HttpParams.h"

#include <QString>

#include <memory>

class THttpRequestSetting {
public:
  // Stored only when given and its type is not PtNone; nullptr otherwise.
  const TProxyParams *ProxyParams() const { return FProxyParams.get(); }
  void SetProxyParams(const TProxyParams *AValue);
  // Name of the signature parameter and of the signature member of a reply.
  const QString &SignatureKey() const { return FSignatureKey; }
  // Name of the random-code parameter.
  const QString &SignatureNonceStr() const { return FSignatureNonceStr; }

private:
  std::unique_ptr<TProxyParams> FProxyParams;
  QString FSignatureKey = QStringLiteral("sign");
  QString FSignatureNonceStr = QStringLiteral("nonceStr");
};

// The process-wide settings; written only at start-up.
THttpRequestSetting *HttpRequestSetting();

class TMD5Signature {
public:
  // MD5 of the UTF-8 bytes of ASource + "&key=" + ASecret as 32 upper-case
  // hexadecimal digits; empty when the trimmed source or the secret is empty.
  QString Signature(const QString &ASource, const QString &ASecret) const;
};

class TSortSignatureSource {
public:
  virtual ~TSortSignatureSource() = default;
  // Ordinal comparison of UTF-16 code units ("B" < "a", "a=1" < "ab=1").
  static bool Compare(const QString &ALeft, const QString &ARight);
  // "name=value" of every pair (not encoded), sorted, joined by "&".
  QString SortUriSource(const TParamHeaders &AList) const;
  // The flattened, sorted text of a JSON object or array. The top-level
  // "sign" member, if any, goes to ASignCode and is left out. Text that is
  // not a JSON object or array raises the general error.
  virtual QString SortJsonSource(const QString &AJson, QString &ASignCode) const;
};

class TSignature {
public:
  // A fresh 10-character code of letters and digits.
  static QString BuildRandcode();
  QString SignatureURI(const TParamHeaders &AList) const;
  QString SignatureSource(const QString &AJson) const;
  // True when the reply carries a non-empty signature member equal, character
  // for character, to the signature of the rest of the reply.
  bool IsValidSignature(const QString &AJson) const;

private:
  QString Sign(const QString &AText) const;
  TMD5Signature FSignature;
  TSortSignatureSource FSortSource;
};

// For the stand-in service and tests only: true when the pairs (decoded, as
// the peer received them) carry a "sign" pair equal to the signature of the
// other pairs.
bool IsValidRequestSignatureForPeer(const TParamHeaders &APairs);
