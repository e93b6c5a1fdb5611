// Ids put into request paths and queries: every byte but the unreserved ones
// percent-encoded, so an id can never change the path or add a parameter.
#pragma once

#include <cctype>
#include <string>

inline std::string PercentEncoded(const std::string &text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}
