// Secrets in what the devserver prints: tokens, passwords and keys become "***".
#pragma once

#include <string>

#include <json/value.h>

namespace devserver {

inline constexpr char kMasked[] = "***";

bool IsSecretName(const std::string &name);
Json::Value MaskedJson(const Json::Value &value);

} // namespace devserver
