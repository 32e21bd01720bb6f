/*
 * Pins the text that parameters and form fields turn into, and the numeric values of the HTTP
 * enumerations. The encoder is driven from a table holding the expected query and form text for
 * each input, while the list tests add, replace and copy pairs in TParamHeaders and read them back
 * joined. No request is sent, so no server is started.
 */
#include "HttpTestSupport.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HttpParams.h"

#include <gtest/gtest.h>

TEST(ParamEncoding, QueryAndFormEncodingByteForByte) {
  struct Row {
    const char *Value;
    const char *Query;
    const char *Form;
  } rows[] = {
      {"a b/c", "a%20b%2Fc", "a+b%2Fc"},
      {"\xC3\xA4", "%C3%A4", "%C3%A4"},
      {"x%20y%2f", "x%20y%2f", "x%20y%2f"},           // already encoded: kept as is
      {"100%", "100%25", "100%25"},                   // a lone percent sign is encoded
      {"%4G", "%254G", "%254G"},                      // not followed by two hex digits
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},     // unreserved characters are copied
      {"!\"#$&'()*+,/:;<=>?@[\\]^`{|}", "%21%22%23%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D",
       "%21%22%23%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"\t\n\x7F", "%09%0A%7F", "%09%0A%7F"},
      {"a b&c", "a%20b%26c", "a+b%26c"},
      {"", "", ""},
  };
  for (const Row &r : rows) {
    const QString value = QString::fromUtf8(r.Value);
    // The two calls differ in the table only for a space, which becomes %20 in a query and + in a
    // form: "a b&c" gives a%20b%26c and a+b%26c.
    EXPECT_EQ(EncodeParamValue(value), QString::fromLatin1(r.Query)) << r.Value;
    EXPECT_EQ(EncodeParamValue(value, true), QString::fromLatin1(r.Form)) << r.Value;
  }
}

TEST(ParamHeaders, OrderUniqueCaseSensitiveNamesAndTrimming) {
  TParamHeaders list;
  EXPECT_EQ(list.ToURL(), QString());
  list.Add(QStringLiteral("a"), QStringLiteral("1"));
  list.Add(QStringLiteral("b"), QStringLiteral("x y"));
  list.Add(QStringLiteral("A"), QStringLiteral("3"));
  list.Add(QStringLiteral(" \ta\r\n"), QStringLiteral("2")); // trimmed to "a": replaces and moves to the end
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ToURL(), QStringLiteral("b=x%20y&A=3&a=2"));
  EXPECT_EQ(list.Values(QStringLiteral("a")), QStringLiteral("2"));
  EXPECT_EQ(list.Values(QStringLiteral("missing")), QString());
  // ToValue joins with the given separator, and the value comes out encoded just as in ToURL.
  EXPECT_EQ(list.Pairs(0)->ToValue(QStringLiteral(": ")), QStringLiteral("b: x%20y"));
  // With three pairs the valid indexes are 0 to 2, so both neighbours of that range have to raise.
  EXPECT_THROW(list.Pairs(3), Exception);
  EXPECT_THROW(list.Pairs(-1), Exception);

  // Form fields keep their kind; Assign copies plain pairs in order.
  TParamHeaders form;
  form.AddFormHeader(QStringLiteral("file"), QStringLiteral("/tmp/x"), TFormHeaderType::FhFile);
  form.AddFormHeader(QStringLiteral("t"), QStringLiteral("v"), TFormHeaderType::FhText);
  auto *field = dynamic_cast<TFormHeaderPair *>(form.Pairs(0));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->HeaderType, TFormHeaderType::FhFile);
  // Assign replaces the three old pairs instead of appending to them, which leaves two.
  list.Assign(form);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ToURL(), QStringLiteral("file=%2Ftmp%2Fx&t=v"));
  // The copy is a plain pair, so the file kind does not travel with it.
  EXPECT_EQ(dynamic_cast<TFormHeaderPair *>(list.Pairs(0)), nullptr);
}

TEST(ParamHeaders, EnumerationsKeepTheirOrder) {
  // An enumerator inserted or moved ahead of a checked one shifts its number and fails here.
  EXPECT_EQ(static_cast<int>(THttpMethod::HmHeader), 4);
  EXPECT_EQ(static_cast<int>(TBodyType::btRaw), 2);
  EXPECT_EQ(static_cast<int>(TFormHeaderType::FhStream), 2);
  EXPECT_EQ(static_cast<int>(THttpError::hEIdException), 2);
  EXPECT_EQ(static_cast<int>(TSignatureMode::smSignParameterAndContent), 2);
  EXPECT_EQ(static_cast<int>(TProxyType::PtSocksProxy), 2);
  EXPECT_EQ(static_cast<int>(TRequestMode::dmSynchronize), 1);
}
