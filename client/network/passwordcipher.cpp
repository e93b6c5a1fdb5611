/*
 * Checks its arguments first and writes to out only after the cipher succeeds, so a failed call
 * leaves it unchanged.
 */
#include "passwordcipher.h"

#include <net/crypto.h>

int EncryptPassword(const std::string &key, const char *text, int length, std::string &out) {
  if (key.size() != 16 || text == nullptr || length < 0)
    return -87;
  const auto cipher = net::AesEcbEncrypt(key, std::string_view(text, length));
  if (!cipher)
    return -13;
  out = net::Base64Encode(*cipher);
  return static_cast<int>(out.size());
}
