/*
 * Hides secrets in recorded requests before they are printed, judging by names and not by values.
 */
#include "masking.h"

#include <algorithm>
#include <cctype>

namespace devserver {

// Matches parts of names in any case, so "accessToken" and "tokenCount" both count as secret.
bool IsSecretName(const std::string &name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char *word : {"token", "password", "secret", "authorization", "signature"})
    if (lower.find(word) != std::string::npos)
      return true;
  return false;
}

// Returns a masked copy. A secret-named array or null becomes "***" whole, while a secret-named
// object is walked member by member.
Json::Value MaskedJson(const Json::Value &value) {
  if (value.isArray()) {
    Json::Value masked(Json::arrayValue);
    for (const Json::Value &element : value)
      masked.append(MaskedJson(element));
    return masked;
  }
  if (!value.isObject())
    return value;
  Json::Value masked(Json::objectValue);
  for (const std::string &name : value.getMemberNames())
    masked[name] = IsSecretName(name) && !value[name].isObject() ? Json::Value(kMasked)
                                                                 : MaskedJson(value[name]);
  return masked;
}

} // namespace devserver
