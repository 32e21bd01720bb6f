// A small grey-scale PNG writer for the simulated QR-code images.
#pragma once

#include <string>

namespace BrioDev {
// A square picture of 25 x 25 modules derived from the text, 8 pixels each.
std::string QRCodePicture(const std::string &AText);
} // namespace BrioDev
