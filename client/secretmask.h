// Tokens and passwords never reach a log or a crash report: their values are replaced.
#pragma once

#include <string>
#include <string_view>

inline constexpr char kMaskedSecret[] = "***";

// The text with the value of every secret replaced by "***": query and form pairs
// (access_token=...), JSON members ("refreshToken": "..."), key-value text (password: ...)
// and single-quoted values for the keys token, access_token, accessToken, refreshToken,
// refresh_token, password, oldPassword, newPassword, secret, AccessKeySecret, passwd, pwd,
// LoginPass, api_key, apiKey, client_secret and clientSecret (any case); a Cookie's value
// to the end of its line; the word after "Bearer " or "Basic "; the signature of
// "OSS <key id>:..."; the password of an address's "user:password@".
std::string MaskSecrets(std::string_view text);
