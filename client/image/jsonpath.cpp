/*
 * Walks a parsed JSON document along a path of keys and hands back the value at its end. The typed
 * readers go through JsonGetValue and then test the type before converting, since JsonCpp may
 * throw on a conversion it cannot make. Outputs are written only on success, so a caller's earlier
 * value survives a failure.
 */
#include "jsonpath.h"

namespace {

constexpr int kInvalidKey = -87;
constexpr int kWrongType = -11;
constexpr int kMissing = -1168;

// Array indexes stay below this; anything else is a member name.
constexpr int kIndexLimit = 65537;

} // namespace

int JsonGetValue(const Json::Value *&out, const Json::Value &root,
                 std::initializer_list<JsonKey> path) {
  const Json::Value *node = &root;
  for (const JsonKey &key : path) {
    if (const auto *name = std::get_if<const char *>(&key)) {
      if (*name == nullptr)
        return kInvalidKey;
      if (!node->isObject())
        return kWrongType;
      node = node->find(*name, *name + std::char_traits<char>::length(*name));
      if (node == nullptr)
        return kMissing;
    } else {
      const int index = std::get<int>(key);
      // The key is judged before the node: index 70000 gives -87 even where the node is an object
      // or a short array.
      if (index < 0 || index >= kIndexLimit)
        return kInvalidKey;
      if (!node->isArray())
        return kWrongType;
      if (static_cast<Json::ArrayIndex>(index) >= node->size())
        return kMissing;
      node = &(*node)[static_cast<Json::ArrayIndex>(index)];
    }
  }
  // This points into root, so it is good only while root lives unchanged. An empty path gives root
  // itself.
  out = node;
  return 0;
}

int JsonGetRect(JsonRect &out, const Json::Value &root, std::initializer_list<JsonKey> path) {
  const Json::Value *value = nullptr;
  if (const int result = JsonGetValue(value, root, path); result < 0)
    return result;
  if (!value->isArray() || value->size() < 4)
    return kWrongType;
  // Filled aside so that a bad third number leaves out untouched. Elements past the fourth are
  // ignored.
  JsonRect rect{};
  for (Json::ArrayIndex i = 0; i < 4; ++i) {
    if (!(*value)[i].isInt())
      return kWrongType;
    rect[i] = (*value)[i].asInt();
  }
  out = rect;
  return 0;
}

int JsonGetString(std::string &out, const Json::Value &root, std::initializer_list<JsonKey> path) {
  const Json::Value *value = nullptr;
  if (const int result = JsonGetValue(value, root, path); result < 0)
    return result;
  if (!value->isString())
    return kWrongType;
  out = value->asString();
  return 0;
}

int JsonGetInt(int &out, const Json::Value &root, std::initializer_list<JsonKey> path) {
  const Json::Value *value = nullptr;
  if (const int result = JsonGetValue(value, root, path); result < 0)
    return result;
  if (!value->isInt())
    return kWrongType;
  out = value->asInt();
  return 0;
}
