// Tokens and passwords never reach a log or a crash report: their values are replaced.
#pragma once

#include <string>
#include <string_view>

inline constexpr char kMaskedSecret[] = "***";

// The text with the value of every secret replaced by "***": query and form pairs
// (access_token=...), also percent-encoded whole (token%3D...%26), JSON members
// ("refreshToken": "..."), also inside JSON carried as a string ({\"token\":\"...\"}),
// key-value text (password: ...) and single-quoted values for the keys token, access_token,
// accessToken, refreshToken, refresh_token, password, oldPassword, newPassword, secret,
// AccessKeySecret, passwd, pwd, LoginPass, api_key, apiKey, client_secret, clientSecret and
// SecurityToken (any case); a Cookie's value to the end of its line; the word after "Bearer"
// or "Basic" (any case) and white space; the signature of "OSS <key id>:..."; the password of
// an address's "user:password@", and a web address's user when it has no password
// (https://token@host).
std::string MaskSecrets(std::string_view text);
