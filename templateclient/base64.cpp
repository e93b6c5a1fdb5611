/*
 * Converts bytes to base64 text and back by regrouping bits: three bytes of 8 become four
 * characters of 6. Both directions take their alphabet from base64Chars, the decoder by inverting
 * it into a table.
 */
#include "base64.h"

#include <array>

std::string_view base64Chars() {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  const std::string_view chars = base64Chars();
  std::string text;
  // Four characters for each started group of three: 4 bytes give 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += chars[(group >> 18) & 63];
    text += chars[(group >> 12) & 63];
    text += chars[(group >> 6) & 63];
    text += chars[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // Missing bytes count as zero bits: "M" gives "TQ==", "Ma" gives "TWE=".
    const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    text += chars[(group >> 18) & 63];
    text += chars[(group >> 12) & 63];
    text += left == 2 ? chars[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
  std::array<int, 256> values;
  values.fill(-1);
  const std::string_view chars = base64Chars();
  for (std::size_t i = 0; i < chars.size(); ++i)
    values[static_cast<unsigned char>(chars[i])] = static_cast<int>(i);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=')
      break;
    const int value = values[static_cast<unsigned char>(c)];
    if (value < 0)
      continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    // For "TWFu" the count runs 6, 12 (a byte, 4 left), 10 (a byte, 2 left), 8 (a byte, 0 left).
    // Fewer than eight bits at the end are dropped.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}
