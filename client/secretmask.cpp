#include "secretmask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr std::array<std::string_view, 18> kSecretKeys = {
    "token",       "access_token", "accesstoken",   "refreshtoken",    "refresh_token", "password",
    "oldpassword", "newpassword",  "secret",        "accesskeysecret", "passwd",        "pwd",
    "loginpass",   "api_key",      "apikey",        "client_secret",   "clientsecret",  "cookie",
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The end of a header value: the end of its line.
std::size_t LineEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '\r' && text[at] != '\n')
    ++at;
  return at;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool IsSecretKey(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kSecretKeys.begin(), kSecretKeys.end(), lower) != kSecretKeys.end();
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  return at;
}

// The end of a bare value: the first separator after it.
std::size_t BareValueEnd(std::string_view text, std::size_t at) {
  constexpr std::string_view kSeparators = "&,; \t\r\n\"'}])";
  while (at < text.size() && kSeparators.find(text[at]) == std::string_view::npos)
    ++at;
  return at;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The end of a quoted value starting after its opening quote: the closing quote.
std::size_t QuotedValueEnd(std::string_view text, std::size_t at, char quote) {
  while (at < text.size() && text[at] != quote)
    at += text[at] == '\\' ? 2 : 1;
  return std::min(at, text.size());
}

// The password of a URL's "user:password@" after its "://", as the first and last positions;
// nothing when the address carries none.
std::optional<std::pair<std::size_t, std::size_t>> UrlPassword(std::string_view text,
                                                               std::size_t schemeEnd) {
  if (text.substr(schemeEnd, 3) != "://")
    return std::nullopt;
  const std::size_t authority = schemeEnd + 3;
  std::size_t authorityEnd = authority;
  constexpr std::string_view kAuthorityEnds = "/?#\"' \t\r\n<>";
  while (authorityEnd < text.size() &&
         kAuthorityEnds.find(text[authorityEnd]) == std::string_view::npos)
    ++authorityEnd;
  const std::size_t at = text.rfind('@', authorityEnd);
  if (at == std::string_view::npos || at < authority)
    return std::nullopt;
  const std::size_t colon = text.find(':', authority);
  if (colon == std::string_view::npos || colon >= at)
    return std::nullopt;
  return std::pair{colon + 1, at};
}

} // namespace

std::string MaskSecrets(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!IsWordChar(text[at]) || (at > 0 && IsWordChar(text[at - 1]))) {
      ++at;
      continue;
    }
    std::size_t wordEnd = at;
    while (wordEnd < text.size() && IsWordChar(text[wordEnd]))
      ++wordEnd;
    const std::string_view word = text.substr(at, wordEnd - at);
    std::size_t valueStart = std::string_view::npos;
    std::optional<std::size_t> knownEnd;
    char quote = 0;
    bool wholeLine = false;
    if ((word == "Bearer" || word == "Basic") && wordEnd < text.size() && text[wordEnd] == ' ') {
      valueStart = SkipSpaces(text, wordEnd);
    } else if (const auto password = UrlPassword(text, wordEnd)) {
      std::tie(valueStart, knownEnd) = *password;
    } else if (word == "OSS" && wordEnd < text.size() && text[wordEnd] == ' ') {
      // "OSS <key id>:<signature>": the signature.
      const std::size_t credential = SkipSpaces(text, wordEnd);
      const std::size_t colon = text.find(':', credential);
      if (colon != std::string_view::npos && colon < BareValueEnd(text, credential))
        valueStart = colon + 1;
    } else if (IsSecretKey(word)) {
      wholeLine = EqualsIgnoringCase(word, "cookie"); // "a=1; b=2" is one value
      std::size_t next = wordEnd;
      if (next < text.size() && IsQuote(text[next]))
        ++next;
      next = SkipSpaces(text, next);
      if (next < text.size() && (text[next] == '=' || text[next] == ':')) {
        valueStart = SkipSpaces(text, next + 1);
        if (valueStart < text.size() && IsQuote(text[valueStart]))
          quote = text[valueStart++];
      }
    }
    if (valueStart == std::string_view::npos) {
      at = wordEnd;
      continue;
    }
    const std::size_t valueEnd = knownEnd     ? *knownEnd
                                 : quote != 0 ? QuotedValueEnd(text, valueStart, quote)
                                 : wholeLine  ? LineEnd(text, valueStart)
                                              : BareValueEnd(text, valueStart);
    if (valueEnd > valueStart) {
      masked.append(text.substr(copied, valueStart - copied));
      masked.append(kMaskedSecret);
      copied = valueEnd;
    }
    at = std::max(valueEnd, wordEnd);
  }
  masked.append(text.substr(copied));
  return masked;
}
