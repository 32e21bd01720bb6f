#include "DevSignature.h"

namespace BrioDev {
// Wired to the client's signing code once it is available.
std::string SignatureOf(const std::vector<std::pair<std::string, std::string>> &) { return std::string(); }
} // namespace BrioDev
