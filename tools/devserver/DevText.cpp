/*
 * Cuts URL-encoded text into decoded pairs, searches such pairs, and converts paths, sizes, file
 * contents and the clock into the forms other code uses. ParseUrlEncoded splits the text and has
 * UrlDecode decode each half; Lookup and Contains then walk the resulting pairs in order. Nothing
 * is kept between calls except the constant table of content types.
 */
#include "DevText.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace BrioDev {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // Lets UrlDecode tell a character that is no hex digit from the digit 0.
  return -1;
}

// A malformed escape is copied through instead of refused: "%zz" and a cut-off "%2" stay as they
// are. "%41" gives 4 * 16 + 1 = 65, the letter A.
std::string UrlDecode(const std::string &AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < AText.size() && HexValue(AText[i + 1]) >= 0 && HexValue(AText[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(AText[i + 1]) * 16 + HexValue(AText[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}
} // namespace

// Bytes outside A to Z stay untouched, so the multi-byte sequences of UTF-8 text come through
// whole.
std::string LowerAscii(std::string AText) {
  for (char &c : AText)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return AText;
}

TPairs ParseUrlEncoded(const std::string &AText) {
  TPairs out;
  std::size_t start = 0;
  while (start < AText.size()) {
    std::size_t end = AText.find('&', start);
    if (end == std::string::npos)
      end = AText.size();
    // The cut comes before decoding, so an escaped "%26" or "%3D" ends up inside a name or value
    // instead of splitting it.
    const std::string piece = AText.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first "=" separates: "a=b=c" gives the value "b=c", and "flag" alone gives an
      // empty value.
      const std::size_t eq = piece.find('=');
      if (eq == std::string::npos)
        out.emplace_back(UrlDecode(piece), std::string());
      else
        out.emplace_back(UrlDecode(piece.substr(0, eq)), UrlDecode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

std::string Lookup(const TPairs &APairs, const std::string &AName, bool ACaseless) {
  for (const auto &[name, value] : APairs)
    if (ACaseless ? LowerAscii(name) == LowerAscii(AName) : name == AName)
      return value;
  return std::string();
}

// Tells a pair with an empty value from a missing one, which Lookup returns alike.
bool Contains(const TPairs &APairs, const std::string &AName, bool ACaseless) {
  for (const auto &p : APairs)
    if (ACaseless ? LowerAscii(p.first) == LowerAscii(AName) : p.first == AName)
      return true;
  return false;
}

std::string HumanSize(std::uint64_t ABytes) {
  const std::uint64_t mb = 1024u * 1024u;
  // The lower bound keeps 0, which also divides evenly, from becoming "0 MB"; 1572864, one and a
  // half megabytes, prints as bytes.
  if (ABytes >= mb && ABytes % mb == 0)
    return std::to_string(ABytes / mb) + " MB";
  return std::to_string(ABytes) + " bytes";
}

fs::path PathFromUtf8(std::string_view AText) { return fs::path(std::u8string(AText.begin(), AText.end())); }

std::string Utf8FromPath(const fs::path &APath) {
  const std::u8string text = APath.u8string();
  return std::string(text.begin(), text.end());
}

// A file that cannot be opened yields an empty string, just as an empty file does; binary mode
// keeps line ends unchanged.
std::string ReadFile(const fs::path &APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ContentTypeOf(const fs::path &APath) {
  // Lowering the extension lets "LOGO.PNG" match, so entries in the table must be lower case.
  const std::string ext = LowerAscii(APath.extension().string());
  static const std::pair<const char *, const char *> types[] = {{".html", "text/html; charset=utf-8"},
                                                                {".htm", "text/html; charset=utf-8"},
                                                                {".js", "application/javascript"},
                                                                {".css", "text/css"},
                                                                {".json", "application/json"},
                                                                {".png", "image/png"},
                                                                {".jpg", "image/jpeg"},
                                                                {".jpeg", "image/jpeg"},
                                                                {".gif", "image/gif"},
                                                                {".svg", "image/svg+xml"},
                                                                {".bmp", "image/bmp"},
                                                                {".ico", "image/x-icon"},
                                                                {".woff", "font/woff"},
                                                                {".woff2", "font/woff2"},
                                                                {".ttf", "font/ttf"},
                                                                {".txt", "text/plain; charset=utf-8"},
                                                                {".xml", "application/xml"}};
  for (const auto &[e, t] : types)
    if (ext == e)
      return t;
  return "application/octet-stream";
}

std::int64_t ClockNow(const TDevServerOptions &AOptions) {
  return AOptions.Clock
             ? AOptions.Clock()
             : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count();
}

} // namespace BrioDev
