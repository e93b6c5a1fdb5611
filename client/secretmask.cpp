#include "secretmask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr std::array<std::string_view, 19> kSecretKeys = {
    "token",         "access_token", "accesstoken",   "refreshtoken", "refresh_token",
    "password",      "oldpassword",  "newpassword",   "secret",       "accesskeysecret",
    "passwd",        "pwd",          "loginpass",     "api_key",      "apikey",
    "client_secret", "clientsecret", "securitytoken", "cookie",
};

// Schemes whose address's user, when it comes without a password, is itself the token.
constexpr std::array<std::string_view, 4> kTokenUserSchemes = {"http", "https", "ws", "wss"};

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

// White space within a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  return at;
}

int HexValue(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (std::isdigit(byte) != 0)
    return c - '0';
  const int lower = std::tolower(byte);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The character a "%XX" at the position encodes; nothing when there is none.
std::optional<char> PercentEncoded(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%')
    return std::nullopt;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  if (high < 0 || low < 0)
    return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

// A word begins after a character that is no word character, or after a "%XX" (a percent-
// encoded text's "&token=...").
bool IsWordStart(std::string_view text, std::size_t at) {
  return at == 0 || !IsWordChar(text[at - 1]) || (at >= 3 && PercentEncoded(text, at - 3));
}

// The end of a bare value: the first separator after it, in a percent-encoded text also an
// encoded one.
std::size_t BareValueEnd(std::string_view text, std::size_t at, bool percentEncoded = false) {
  constexpr std::string_view kSeparators = "&,; \t\r\n\"'}])";
  while (at < text.size() && kSeparators.find(text[at]) == std::string_view::npos) {
    if (const auto encoded = percentEncoded ? PercentEncoded(text, at) : std::nullopt;
        encoded && kSeparators.find(*encoded) != std::string_view::npos)
      break;
    ++at;
  }
  return at;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The length of a quote at the position: the quote with the backslashes that escape it when
// it stands in a JSON text carried as a string (\"); 0 when there is none.
std::size_t QuoteLength(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == '\\')
    ++end;
  return end < text.size() && IsQuote(text[end]) ? end - at + 1 : 0;
}

// The end of a quoted value starting after its opening quote, which the number of
// backslashes escaped: a text nested as a string d times escapes its quotes with 2^d - 1
// of them, so a quote after a run of r closes the value unless r mod 2^(d+1) is
// 2^(d+1) - 1 (a quote of the value itself). A quote of a text further out ends it as well.
std::size_t QuotedValueEnd(std::string_view text, std::size_t at, char quote, std::size_t escapes) {
  std::size_t period = 2;
  while (period - 1 < escapes + 1 && period < 64)
    period *= 2;
  std::size_t run = 0;
  for (; at < text.size(); ++at) {
    if (text[at] == quote && run % period != period - 1)
      return at - run % period;
    run = text[at] == '\\' ? run + 1 : 0;
  }
  return text.size();
}

// The password of a URL's "user:password@" after its "://", as the first and last positions,
// or of a web address's "token@" its user; nothing when the address carries none.
std::optional<std::pair<std::size_t, std::size_t>>
UrlPassword(std::string_view text, std::string_view scheme, std::size_t schemeEnd) {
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
  if (colon != std::string_view::npos && colon < at)
    return std::pair{colon + 1, at};
  if (std::any_of(kTokenUserSchemes.begin(), kTokenUserSchemes.end(),
                  [&](std::string_view web) { return EqualsIgnoringCase(scheme, web); }))
    return std::pair{authority, at};
  return std::nullopt;
}

} // namespace

std::string MaskSecrets(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (PercentEncoded(text, at)) {
      at += 3; // its hex digits are no word
      continue;
    }
    if (!IsWordChar(text[at]) || !IsWordStart(text, at)) {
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
    std::size_t escapes = 0; // before the value's quotes
    bool wholeLine = false;
    bool percentEncoded = false;
    if ((EqualsIgnoringCase(word, "Bearer") || EqualsIgnoringCase(word, "Basic")) &&
        wordEnd < text.size() && IsBlank(text[wordEnd])) {
      valueStart = SkipSpaces(text, wordEnd);
    } else if (const auto password = UrlPassword(text, word, wordEnd)) {
      std::tie(valueStart, knownEnd) = *password;
    } else if (word == "OSS" && wordEnd < text.size() && text[wordEnd] == ' ') {
      // "OSS <key id>:<signature>": the signature.
      const std::size_t credential = SkipSpaces(text, wordEnd);
      const std::size_t colon = text.find(':', credential);
      if (colon != std::string_view::npos && colon < BareValueEnd(text, credential))
        valueStart = colon + 1;
    } else if (IsSecretKey(word)) {
      wholeLine = EqualsIgnoringCase(word, "cookie"); // "a=1; b=2" is one value
      std::size_t next = SkipSpaces(text, wordEnd + QuoteLength(text, wordEnd));
      const auto encoded = PercentEncoded(text, next);
      percentEncoded = encoded == '=';
      if (percentEncoded || (next < text.size() && (text[next] == '=' || text[next] == ':'))) {
        valueStart = SkipSpaces(text, next + (percentEncoded ? 3 : 1));
        if (const std::size_t length = QuoteLength(text, valueStart); length > 0) {
          escapes = length - 1;
          valueStart += length;
          quote = text[valueStart - 1];
        }
      }
    }
    if (valueStart == std::string_view::npos) {
      at = wordEnd;
      continue;
    }
    const std::size_t valueEnd = knownEnd     ? *knownEnd
                                 : quote != 0 ? QuotedValueEnd(text, valueStart, quote, escapes)
                                 : wholeLine  ? LineEnd(text, valueStart)
                                              : BareValueEnd(text, valueStart, percentEncoded);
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
