/*
 * Typed reads start at ReplyMember and then check the type, so a value that is no object, a
 * missing key and a wrong type end alike in nullopt, and the caller cannot tell which it was.
 * CompactJson goes the other way, from a value to text.
 */
#include "replyvalues.h"

#include <memory>

#include <json/writer.h>

const Json::Value *ReplyMember(const Json::Value &value, const char *key) {
  // JsonCpp's find raises an error on an array or a string, so those are turned away first.
  if (!value.isObject())
    return nullptr;
  return value.find(key, key + std::char_traits<char>::length(key));
}

std::optional<std::string> ReplyString(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  if (member == nullptr || !member->isString())
    return std::nullopt;
  return member->asString();
}

std::optional<std::string> ReplyIdText(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  if (member == nullptr)
    return std::nullopt;
  if (member->isString())
    return member->asString();
  if (member->isInt64())
    return std::to_string(member->asInt64());
  // True only for ids above 9223372036854775807, since smaller ones left through the signed
  // branch.
  if (member->isUInt64())
    return std::to_string(member->asUInt64());
  return std::nullopt;
}

std::optional<std::int64_t> ReplyInt(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  if (member == nullptr || !member->isInt64())
    return std::nullopt;
  return member->asInt64();
}

std::optional<int> ReplyInt32(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  return member != nullptr ? JsonIntegerAs<int>(*member) : std::nullopt;
}

std::optional<std::uint32_t> ReplyUInt(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  if (member == nullptr || !member->isUInt())
    return std::nullopt;
  return member->asUInt();
}

std::optional<bool> ReplyBool(const Json::Value &value, const char *key) {
  const Json::Value *member = ReplyMember(value, key);
  if (member == nullptr || !member->isBool())
    return std::nullopt;
  return member->asBool();
}

std::string CompactJson(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  // With no indentation the writer puts everything on one line; emitUTF8 leaves Chinese text
  // readable instead of escaping it.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}
