/*
 * Checks the signatures of request parameters and JSON replies against digests built here. Pairs
 * are sorted into one source text, "&key=" and the secret are appended, and the MD5 of that in
 * upper-case hex is the signature; a JSON reply is first flattened into such a source. The secret
 * comes from a build definition and must equal the one the library rebuilds, or the digests
 * differ.
 */
#include "HttpTestSupport.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HttpSignature.h"
#include "Tessel.SystemUtils.h"
#include "TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
const QString Secret = QStringLiteral(BRIO_TEST_SIGN_SECRET);
}

TEST(Signature, SecretIsRebuiltFromTheTableAndNotStoredAsText) {
  // The library signs with the secret it rebuilds, and has no function that
  // hands the whole text out.
  EXPECT_EQ(Secret.size(), 40);
  // The pairs are added in reverse order, so the expected text also shows that signing sorts them.
  TParamHeaders pairs;
  pairs.Add(QStringLiteral("source"), QStringLiteral("axure"));
  pairs.Add(QStringLiteral("needAppSet"), QStringLiteral("true"));
  EXPECT_EQ(TSignature().SignatureURI(pairs),
            TMD5Signature().Signature(QStringLiteral("needAppSet=true&source=axure"), Secret));
  const QByteArray library = TestSupport::ReadAll(QStringLiteral(BRIO_TESSEL_LIBRARY));
  // A search in an empty array finds nothing, so without this check an unreadable file would pass.
  ASSERT_FALSE(library.isEmpty());
  EXPECT_FALSE(library.contains(Secret.toLatin1()));
  EXPECT_FALSE(library.contains(Secret.toUtf8()));
}

TEST(Signature, SettingsNamesAndProxyCopy) {
  THttpRequestSetting setting;
  EXPECT_EQ(setting.SignatureKey(), QStringLiteral("sign"));
  EXPECT_EQ(setting.SignatureNonceStr(), QStringLiteral("nonceStr"));
  EXPECT_EQ(setting.ProxyParams(), nullptr);
  TProxyParams proxy;
  proxy.ProxyType = TProxyType::PtHttpProxy;
  proxy.IpAddress = QStringLiteral("127.0.0.1");
  proxy.Port = 8080;
  // The setting keeps a copy, as the differing address below shows, and a proxy of kind PtNone
  // clears it to null.
  setting.SetProxyParams(&proxy);
  ASSERT_NE(setting.ProxyParams(), nullptr);
  EXPECT_NE(setting.ProxyParams(), &proxy);
  EXPECT_EQ(setting.ProxyParams()->Port, 8080);
  proxy.ProxyType = TProxyType::PtNone;
  setting.SetProxyParams(&proxy);
  EXPECT_EQ(setting.ProxyParams(), nullptr);
}

TEST(Signature, NoncesAreFreshTenLettersOrDigits) {
  const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{10}$"));
  QString last;
  for (int i = 0; i < 50; ++i) {
    const QString code = TSignature::BuildRandcode();
    EXPECT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
    // Each code is compared only with the one before it.
    EXPECT_NE(code, last);
    last = code;
  }
}

TEST(Signature, PairsSortOrdinallyAndSignAsStored) {
  TParamHeaders list;
  list.Add(QStringLiteral("b"), QStringLiteral("1"));
  list.Add(QStringLiteral("B"), QStringLiteral("2"));
  list.Add(QStringLiteral("a"), QStringLiteral("3"));
  list.Add(QStringLiteral("nonceStr"), QStringLiteral("Xy12345678"));
  list.Add(QStringLiteral("q"), QStringLiteral("x y&z"));
  list.Add(QStringLiteral("ab"), QStringLiteral("1"));
  list.Add(QStringLiteral("a="), QStringLiteral("0"));
  const QString sorted = TSortSignatureSource().SortUriSource(list);
  // Sorted by character code: B comes before a, and a= before ab because = precedes b. The values
  // stay unencoded, as "x y&z" shows.
  EXPECT_EQ(sorted, QStringLiteral("B=2&a=3&a==0&ab=1&b=1&nonceStr=Xy12345678&q=x y&z"));
  const QString signature = TSignature().SignatureURI(list);
  EXPECT_EQ(signature, MD5Hex(sorted + QStringLiteral("&key=") + Secret));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(signature).hasMatch());

  // The peer's check accepts the signed pairs and refuses a changed value.
  list.Add(QStringLiteral("sign"), signature);
  EXPECT_TRUE(IsValidRequestSignatureForPeer(list));
  // Adding b again replaces 1 with 9, so the signature made before no longer fits.
  list.Add(QStringLiteral("b"), QStringLiteral("9"));
  EXPECT_FALSE(IsValidRequestSignatureForPeer(list));
}

TEST(Signature, Md5SignatureOfBlankSourceOrSecretIsEmpty) {
  TMD5Signature md5;
  EXPECT_EQ(md5.Signature(QStringLiteral(" \t\n "), QStringLiteral("k")), QString());
  EXPECT_EQ(md5.Signature(QStringLiteral("a=1"), QString()), QString());
  EXPECT_EQ(md5.Signature(QStringLiteral("a=1"), QStringLiteral("k")), MD5Hex(QStringLiteral("a=1&key=k")));
  // The digest is taken over UTF-8 bytes, in which ä takes two.
  EXPECT_EQ(md5.Signature(QStringLiteral("ä=1"), QStringLiteral("k")), MD5Hex(QStringLiteral("ä=1&key=k").toUtf8()));
}

TEST(Signature, JsonRepliesFlattenSortedWithNumbersAsWritten) {
  TSortSignatureSource sorter;
  QString code;
  // Nested arrays run together, so [1,[2,3]] becomes 1,2,3; the top-level sign is left out of the
  // source and returned in code.
  EXPECT_EQ(sorter.SortJsonSource(QStringLiteral(R"({"b":1,"a":[1,[2,3]],"sign":"ABC"})"), code),
            QStringLiteral("a=1,2,3&b=1"));
  EXPECT_EQ(code, QStringLiteral("ABC"));
  // Numbers keep their spelling, such as 1.50 and 1E2. A sign inside a nested object is ordinary
  // data and stays in the source.
  EXPECT_EQ(sorter.SortJsonSource(QStringLiteral(R"({"n":1.50,"e":1E2,"s":"x\"y","o":{"sign":"k","z":null,"B":true},"u":18446744073709551615})"), code),
            QStringLiteral("e=1E2&n=1.50&o=B=true&sign=k&z=null&s=x\"y&u=18446744073709551615"));
  // The ABC of the previous call must be cleared when a reply has no sign at its top level.
  EXPECT_EQ(code, QString());
  // An object inside an array contributes no text, which leaves the comma at the end.
  EXPECT_EQ(sorter.SortJsonSource(QStringLiteral(R"([1,"a",[true,null],{"x":1}])"), code), QStringLiteral("1,a,true,null,"));
  // The root has to be an object or an array, with nothing after it.
  for (const char *bad : {"", "42", "\"text\"", "{", "{\"a\":1} x", "not json", "[1,]"})
    EXPECT_THROW(sorter.SortJsonSource(QString::fromUtf8(bad), code), Exception) << bad;
  const QString deep = QString(1000, QLatin1Char('[')) + QString(1000, QLatin1Char(']'));
  // The brackets are balanced, so it is the depth of 1000 that has to be refused.
  EXPECT_THROW(sorter.SortJsonSource(deep, code), Exception);
}

TEST(Signature, ReplyCheckNeedsTheExactUpperCaseDigest) {
  TSignature signature;
  const QString digest = MD5Hex(QStringLiteral("a=1,2,3&b=1&key=") + Secret);
  // The value of sign does not enter the digest, so any text can stand there.
  EXPECT_EQ(signature.SignatureSource(QStringLiteral(R"({"b":1,"a":[1,[2,3]],"sign":"whatever"})")), digest);
  const auto reply = [](const QString &ASign) -> QString {
    return QStringLiteral(R"({"b":1,"a":[1,[2,3]],"sign":")") + ASign + QStringLiteral("\"}");
  };
  EXPECT_TRUE(signature.IsValidSignature(reply(digest)));
  EXPECT_FALSE(signature.IsValidSignature(reply(digest.toLower())));
  EXPECT_FALSE(signature.IsValidSignature(reply(QString())));
  EXPECT_FALSE(signature.IsValidSignature(QStringLiteral(R"({"b":1,"a":[1,[2,3]]})")));
  // A reply that is not JSON gives false here, although SortJsonSource throws on such text.
  EXPECT_FALSE(signature.IsValidSignature(QStringLiteral("<html>")));
}
