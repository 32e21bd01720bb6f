// PBKDF2 with HMAC-SHA256 (RFC 8018): the same bytes as libcrypto's
// PKCS5_PBKDF2_HMAC with EVP_sha256(), two to three times faster. The
// library's routine sets the HMAC's keyed hash states up again at every
// round; here they are made once and copied. The profile's key takes ten
// thousand rounds, and is derived at every start and every save.
#pragma once

#include <cstddef>

// False only when AIterations is below 1.
bool Pbkdf2HmacSha256(const void *APass, size_t APassLength, const unsigned char *ASalt, size_t ASaltLength,
                      int AIterations, unsigned char *AOut, size_t AOutLength);
