/*
 * Converts text both ways between UTF-8 bytes and wide strings that hold one code point per
 * wchar_t. The two functions share no state, and neither reports malformed input.
 */
#include "tarnis_text.h"

namespace tarnis {

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
    // The shift leaves just the payload bits of the lead byte: for E6 A0 87, extra is 2, the mask
    // 0x0F gives 6, and the two following bytes make 0x1A0, then 0x6807.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    // A byte that is no continuation ends the sequence early and stays unread, so the outer loop
    // takes it as the next lead.
    for (int k = 0;
         k < extra && i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
         ++k, ++i)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    wide.push_back(static_cast<wchar_t>(code));
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  for (wchar_t wc : wide) {
    const auto c = static_cast<char32_t>(wc);
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

} // namespace tarnis
