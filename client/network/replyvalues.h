// Type-checked reads of reply members: a member of the wrong type reads as nothing, never
// as an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

#include <jsontext.h>

// The member of an object, or null when `value` is not an object or lacks it.
const Json::Value *ReplyMember(const Json::Value &value, const char *key);
std::optional<std::string> ReplyString(const Json::Value &value, const char *key);
// A string, or an integer written as decimal text (ids come either way).
std::optional<std::string> ReplyIdText(const Json::Value &value, const char *key);
std::optional<std::int64_t> ReplyInt(const Json::Value &value, const char *key);
// An integer that fits an int; nothing for a larger one.
std::optional<int> ReplyInt32(const Json::Value &value, const char *key);
std::optional<std::uint32_t> ReplyUInt(const Json::Value &value, const char *key);
std::optional<bool> ReplyBool(const Json::Value &value, const char *key);

// Compact JSON text.
std::string CompactJson(const Json::Value &value);
