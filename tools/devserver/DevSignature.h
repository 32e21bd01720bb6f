// Checking the signature that the client puts on its requests: a nonce under
// "nonceStr" and, under "sign", the digest of all other pairs sorted as
// "name=value" texts and joined with "&".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace BrioDev {

// Repeated: a name occurs more than once. The signed text would then hold
// both pairs while a handler reads only one of them, so such a list is never
// accepted, whatever its signature.
enum class TSignCheck { Ok, Unsigned, Bad, Repeated };

// The text the client signs: the pairs (without "sign") as "name=value",
// sorted by UTF-16 code units, joined with "&".
std::string SignedText(const std::vector<std::pair<std::string, std::string>> &APairs);
// The signature of a pair list (without "sign"), as the client computes it.
std::string SignatureOf(const std::vector<std::pair<std::string, std::string>> &APairs);
TSignCheck CheckSignature(const std::vector<std::pair<std::string, std::string>> &APairs);

} // namespace BrioDev
