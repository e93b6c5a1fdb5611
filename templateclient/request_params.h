// Reading a request's parameters and filling a failed reply, shared by the request handlers.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The member, or nothing when it is missing or null (or the value is no object).
const nlohmann::json *member(const nlohmann::json &object, const char *key);

// Sets the reply's code and message.
void fail(nlohmann::json &reply, int code, const std::string &message);
