/*
 * Decides from an upgrade request's origin and target who may connect and under which client id.
 * Origins are normalised on both sides before comparison. The target is cut into pairs first and
 * only the chosen value is decoded, so an escaped separator stays part of the id.
 */
#include "upgrade_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view withoutTrailingSlash(std::string_view text) {
  if (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

// The byte of two hexadecimal digits, or nothing.
std::optional<char> hexByte(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Both characters must be consumed: "4g" parses as 4 but stops early, so it is rejected.
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return static_cast<char>(value);
}

} // namespace

bool isAllowedOrigin(std::string_view origin, const std::vector<std::string> &allowed) {
  const std::string wanted = lowerCase(withoutTrailingSlash(origin));
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string &entry) {
    return lowerCase(withoutTrailingSlash(entry)) == wanted;
  });
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // At least two characters must follow the "%"; "%41" (size 3, i = 0) just passes and becomes
      // "A".
      decoded += ' ';
    } else if (const auto byte = c == '%' && i + 2 < text.size() ? hexByte(text.substr(i + 1, 2))
                                                                 : std::nullopt) {
      decoded += *byte;
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::string clientIdFromTarget(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos)
    return {};
  std::string_view query = target.substr(question + 1);
  if (const auto fragment = query.find('#'); fragment != std::string_view::npos)
    query = query.substr(0, fragment);
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Without a further "&", amp is npos and the pair is the whole rest.
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // The first clientId wins, its name matched exactly and undecoded: "/?a=1&clientId=x%26y+z#f"
    // gives "x&y z".
    if (pair.substr(0, equals) == "clientId")
      return equals == std::string_view::npos ? std::string()
                                              : percentDecode(pair.substr(equals + 1));
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return {};
}
