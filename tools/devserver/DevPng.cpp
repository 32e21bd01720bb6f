/*
 * Draws a picture that looks like a QR code and packs it as a PNG. The modules are set first, then
 * blown up to pixel rows, compressed with zlib and wrapped in chunks. Apart from the corner marks
 * the pattern is pseudo-random, seeded by the text's CRC: equal texts give equal pictures, but a
 * scanner cannot read the text back.
 */
#include "DevPng.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace BrioDev {

namespace {
// Highest byte first, as PNG wants its numbers: 232 becomes 00 00 00 E8.
void Put32(std::string &AOut, uint32_t AValue) {
  for (int shift = 24; shift >= 0; shift -= 8)
    AOut += static_cast<char>((AValue >> shift) & 0xFF);
}

void Chunk(std::string &AOut, const char *AType, const std::string &AData) {
  // The length counts the data alone, while the CRC below covers type and data.
  Put32(AOut, static_cast<uint32_t>(AData.size()));
  std::string body(AType, 4);
  body += AData;
  AOut += body;
  Put32(AOut,
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

bool IsFinder(int x, int y, int ox, int oy) {
  const int dx = x - ox, dy = y - oy;
  if (dx < 0 || dy < 0 || dx > 6 || dy > 6)
    return false;
  // A dark outer ring, a light ring and a dark 3 x 3 core: offset (1, 3) is light, (3, 3) dark.
  return dx == 0 || dy == 0 || dx == 6 || dy == 6 || (dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4);
}
} // namespace

std::string QRCodePicture(const std::string &AText) {
  constexpr int modules = 25, scale = 8, quiet = 2;
  // (25 + 2 * 2) * 8 = 232 pixels.
  constexpr int side = (modules + 2 * quiet) * scale;
  uint32_t seed =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(AText.data()), static_cast<uInt>(AText.size())));
  std::vector<bool> dark(modules * modules);
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const bool finderArea = (x < 8 && y < 8) || (x >= modules - 8 && y < 8) || (x < 8 && y >= modules - 8);
      dark[y * modules + x] =
          finderArea ? (IsFinder(x, y, 0, 0) || IsFinder(x, y, modules - 7, 0) || IsFinder(x, y, 0, modules - 7))
                     : ((seed >> 16) & 1) != 0;
    }
  std::string raw;
  for (int py = 0; py < side; ++py) {
    raw += '\0'; // filter: none
    for (int px = 0; px < side; ++px) {
      // Pixels 0 to 15 give -2 and -1, the light margin; pixel 16 starts module 0, and 216 gives
      // 25, margin again.
      const int mx = px / scale - quiet, my = py / scale - quiet;
      const bool on = mx >= 0 && my >= 0 && mx < modules && my < modules && dark[my * modules + mx];
      raw += static_cast<char>(on ? 0 : 255);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
               static_cast<uLong>(raw.size())) != Z_OK)
    throw std::runtime_error("png compression failed");
  // compress has set size to the bytes really written; the rest of the buffer is cut off.
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, side);
  Put32(header, side);
  // The explicit length is needed, as the zero bytes would otherwise end the string early.
  header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", std::string());
  return png;
}

} // namespace BrioDev
