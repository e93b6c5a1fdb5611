// The ciphers and encodings the platform speaks, over OpenSSL.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// AES-128 in ECB mode with PKCS #7 padding; the key is exactly 16 bytes. Nothing on failure
// (a wrong key length, or a cipher text that does not decrypt).
std::optional<std::string> AesEcbEncrypt(std::string_view key, std::string_view plain);
std::optional<std::string> AesEcbDecrypt(std::string_view key, std::string_view cipher);

// AES-256-GCM with a fresh random 12-byte nonce: nonce, cipher text and the 16-byte tag in
// one string; the key is exactly 32 bytes. Open gives nothing when the key, the associated
// data or any byte differs.
std::optional<std::string> AesGcmSeal(std::string_view key, std::string_view plain,
                                      std::string_view associated);
std::optional<std::string> AesGcmOpen(std::string_view key, std::string_view sealed,
                                      std::string_view associated);

// Bytes from the system's cryptographic random source; nothing when it fails.
std::optional<std::string> RandomBytes(std::size_t count);

// HMAC-SHA1 of the data under the key (20 raw bytes): the object store's request signature.
std::string HmacSha1(std::string_view key, std::string_view data);

// SHA-256 of the data as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// Base64 in lines of 64 characters joined by CR LF, without a final CR LF.
std::string Base64Encode(std::string_view bytes);
// Accepts line breaks; nothing when the text is not Base64.
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace net
