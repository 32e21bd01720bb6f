/*
 * Rebuilds the text a client signs and checks a received pair list against the signature it
 * carries. CheckSignature gathers the nonce, the signature and any repeated name in one pass, then
 * compares with the result of SignatureOf. SignedText sorts whole "name=value" items through
 * Utf16, whose result serves only as the sort key.
 */
#include "DevSignature.h"

#include <algorithm>
#include <set>

namespace BrioDev {

namespace {
// UTF-8 to UTF-16 code units, so texts sort the way the client sorts them.
std::u16string Utf16(const std::string &AText) {
  std::u16string out;
  std::size_t i = 0;
  while (i < AText.size()) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    // The fallback for a byte that starts no complete sequence: it becomes U+FFFD and the loop
    // moves on by one byte, so it always ends.
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < AText.size()) {
      cp = ((c & 0x1F) << 6) | (AText[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < AText.size()) {
      cp = ((c & 0x0F) << 12) | ((AText[i + 1] & 0x3F) << 6) | (AText[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < AText.size()) {
      cp = ((c & 0x07) << 18) | ((AText[i + 1] & 0x3F) << 12) | ((AText[i + 2] & 0x3F) << 6) | (AText[i + 3] & 0x3F);
      len = 4;
    }
    // Surrogate pairs matter for the order: U+1F600 becomes D83D DE00 and sorts before U+FF01,
    // although its UTF-8 bytes sort after.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}
} // namespace

std::string SignedText(const std::vector<std::pair<std::string, std::string>> &APairs) {
  std::vector<std::string> items;
  for (const auto &[name, value] : APairs)
    if (name != "sign")
      items.push_back(name + "=" + value);
  std::sort(items.begin(), items.end(), [](const std::string &a, const std::string &b) { return Utf16(a) < Utf16(b); });
  std::string out;
  for (const std::string &item : items) {
    if (!out.empty())
      out += '&';
    out += item;
  }
  return out;
}

TSignCheck CheckSignature(const std::vector<std::pair<std::string, std::string>> &APairs) {
  std::string nonce, sign;
  std::set<std::string> names;
  bool repeated = false;
  for (const auto &[name, value] : APairs) {
    if (!names.insert(name).second)
      repeated = true;
    if (name == "nonceStr" && nonce.empty())
      nonce = value;
    if (name == "sign" && sign.empty())
      sign = value;
  }
  // Tested before repetition, so a list without a nonce or signature is Unsigned even if names
  // repeat.
  if (nonce.empty() || sign.empty())
    return TSignCheck::Unsigned;
  if (repeated)
    return TSignCheck::Repeated;
  const std::string expected = SignatureOf(APairs);
  return !expected.empty() && expected == sign ? TSignCheck::Ok : TSignCheck::Bad;
}

} // namespace BrioDev
