/*
 * Wraps OpenSSL's ciphers, digests, random source and Base64 in functions that take views and
 * return strings. The two ECB functions share one routine that differs only in direction, while
 * GCM sealing draws a nonce and packs it with the cipher text and tag into one string that opening
 * splits by fixed offsets. Cipher contexts are held by a smart pointer, so each early return frees
 * them. Failure is an empty optional, except that the two hash functions return an empty string.
 * No state is kept between calls.
 */
#include <net/crypto.h>

#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace net {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Handles both directions, with OpenSSL's default padding left on. ECB uses no initialisation
// vector, so that argument is null.
std::optional<std::string> RunCipher(std::string_view key, std::string_view input, bool encrypt) {
  // OpenSSL is given only a pointer to the key and reads 16 bytes from it, so the length has to be
  // checked before.
  if (key.size() != 16)
    return std::nullopt;
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context)
    return std::nullopt;
  const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.data());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr,
                        encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Padding adds 1 to 16 bytes, so 32 spare bytes are enough: 16 bytes of plain text become 32 of
  // cipher text.
  std::string output(input.size() + 32, '\0');
  auto *out = reinterpret_cast<unsigned char *>(output.data());
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out, &written,
                       reinterpret_cast<const unsigned char *>(input.data()),
                       static_cast<int>(input.size())) != 1)
    return std::nullopt;
  int last = 0;
  // The final step writes the last block after what the update wrote. When encrypting that is the
  // padded block; when decrypting, an incomplete block or wrong padding makes it fail.
  if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1)
    return std::nullopt;
  // Cuts the spare room away, leaving only the bytes that both steps reported.
  output.resize(static_cast<std::size_t>(written + last));
  return output;
}

} // namespace

// The buffer has the size of OpenSSL's largest digest, and the reported length (20 for SHA-1)
// decides how much is returned. The result is raw bytes and may contain zeros.
std::string HmacSha1(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest,
           &length) == nullptr)
    return {};
  return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0x3C becomes "3c".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

std::optional<std::string> AesEcbEncrypt(std::string_view key, std::string_view plain) {
  return RunCipher(key, plain, true);
}

std::optional<std::string> AesEcbDecrypt(std::string_view key, std::string_view cipher) {
  return RunCipher(key, cipher, false);
}

namespace {

constexpr std::size_t kGcmNonceBytes = 12;
constexpr std::size_t kGcmTagBytes = 16;

const unsigned char *Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

} // namespace

std::optional<std::string> RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A count of 0 skips the generator and gives an empty string, which is a success and not the
  // empty optional.
  if (count &&
      RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
    return std::nullopt;
  return bytes;
}

std::optional<std::string> AesGcmSeal(std::string_view key, std::string_view plain,
                                      std::string_view associated) {
  const auto nonce = RandomBytes(kGcmNonceBytes);
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (key.size() != 32 || !nonce || !context)
    return std::nullopt;
  std::string sealed = *nonce;
  // Room for the three parts in order: 11 bytes of plain text give 12 + 11 + 16 = 39.
  sealed.resize(kGcmNonceBytes + plain.size() + kGcmTagBytes);
  auto *out = reinterpret_cast<unsigned char *>(sealed.data()) + kGcmNonceBytes;
  int length = 0;
  // The order is fixed by GCM: key and nonce, then the associated data (a null output marks it as
  // such), then the text, and the tag only after the final step. Cipher text is as long as plain
  // text, so the tag goes at out + plain.size().
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(*nonce)) !=
          1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(associated),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length, Bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, out + plain.size()) !=
          1)
    return std::nullopt;
  return sealed;
}

std::optional<std::string> AesGcmOpen(std::string_view key, std::string_view sealed,
                                      std::string_view associated) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The shortest valid input is 28 bytes, a nonce and a tag around an empty text. Without this
  // check the subtraction below would wrap around.
  if (key.size() != 32 || sealed.size() < kGcmNonceBytes + kGcmTagBytes || !context)
    return std::nullopt;
  const std::string_view nonce = sealed.substr(0, kGcmNonceBytes);
  const std::string_view cipher =
      sealed.substr(kGcmNonceBytes, sealed.size() - kGcmNonceBytes - kGcmTagBytes);
  // A copy is needed because the control call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kGcmTagBytes));
  std::string plain(cipher.size(), '\0');
  auto *out = reinterpret_cast<unsigned char *>(plain.data());
  int length = 0;
  // The tag must be set before the final step, which compares it. The update has already written
  // plain text by then, so plain may be returned only once the whole chain has succeeded.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) !=
          1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(associated),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, Bytes(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
    return std::nullopt;
  return plain;
}

std::string Base64Encode(std::string_view bytes) {
  // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a zero byte, hence
  // the + 1. For 100 bytes that is 136 + 1.
  std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(flat.data()),
                                     reinterpret_cast<const unsigned char *>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  flat.resize(static_cast<std::size_t>(length));
  std::string lines;
  // The break goes before each line but the first, so none follows the last: 136 characters give
  // lines of 64, 64 and 8.
  for (std::size_t at = 0; at < flat.size(); at += 64) {
    if (at != 0)
      lines += "\r\n";
    lines += flat.substr(at, 64);
  }
  return lines;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string flat;
  for (char c : text)
    if (c != '\r' && c != '\n')
      flat += c;
  // Counted after the line breaks are dropped. Base64 without its padding, such as "abc", is
  // refused here.
  if (flat.size() % 4 != 0)
    return std::nullopt;
  std::string bytes(flat.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                     reinterpret_cast<const unsigned char *>(flat.data()),
                                     static_cast<int>(flat.size()));
  if (length < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  // For example "YWI=" decodes to 3 bytes, and taking one off leaves "ab"; two signs at the end
  // take off two.
  if (!flat.empty() && flat.back() == '=')
    padding = flat.size() >= 2 && flat[flat.size() - 2] == '=' ? 2 : 1;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

} // namespace net
