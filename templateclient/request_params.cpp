/*
 * Looks up request members and image ids and writes the outcome into a reply object. In
 * namedImages, member fetches the param, imagePosition resolves each id, and the first failure
 * ends the search and reaches the reply through fail.
 */
#include "request_params.h"

#include "protocol.h"

#include <algorithm>
#include <variant>

using nlohmann::json;

const json *member(const json &object, const char *key) {
  if (!object.is_object())
    return nullptr;
  const auto found = object.find(key);
  // The pointer leads into the object itself, so it holds only while the object lives unchanged.
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<int> imagePosition(const std::vector<std::string> &images, const json *id) {
  if (!id || !id->is_string())
    return std::nullopt;
  const auto found = std::find(images.begin(), images.end(), id->get_ref<const std::string &>());
  if (found == images.end())
    return std::nullopt;
  return static_cast<int>(found - images.begin());
}

namespace {

// The images a param of image ids names, or the failed reply's message.
std::variant<std::vector<NamedImage>, std::string>
imagesOrMessage(const json *param, const std::vector<std::string> &images) {
  if (!param || !param->is_array())
    return "参数错误：param不是JSON Array";
  // Order and duplicates are kept: for images a, b, c the ids c, a, c give positions 2, 0, 2. An
  // empty array gives an empty list, not a failure.
  std::vector<NamedImage> named;
  for (const json &id : *param) {
    if (!id.is_string())
      return "参数错误：param中的项不是String";
    const auto position = imagePosition(images, &id);
    if (!position)
      return "参数错误：图片ID不存在";
    named.push_back({id.get<std::string>(), *position});
  }
  return named;
}

} // namespace

std::optional<std::vector<NamedImage>>
namedImages(const json &request, const std::vector<std::string> &images, json &reply) {
  auto named = imagesOrMessage(member(request, "param"), images);
  if (const auto *message = std::get_if<std::string>(&named)) {
    fail(reply, protocol::kBadParam, *message);
    return std::nullopt;
  }
  return std::get<std::vector<NamedImage>>(std::move(named));
}

void fail(json &reply, int code, const std::string &message) {
  // Other members, such as a type set earlier, stay as they are.
  reply["errorCode"] = code;
  reply["errorMessage"] = message;
}

void succeed(json &reply, json data) {
  reply["errorCode"] = protocol::kSuccess;
  reply["errorMessage"] = "";
  reply["data"] = std::move(data);
}
