#include "request_params.h"

const nlohmann::json *member(const nlohmann::json &object, const char *key) {
  if (!object.is_object())
    return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

void fail(nlohmann::json &reply, int code, const std::string &message) {
  reply["errorCode"] = code;
  reply["errorMessage"] = message;
}
