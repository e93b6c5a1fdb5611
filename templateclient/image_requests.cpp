// The image requests of the worker: rotate, set_images, start_making_template and denoise.
#include "app_context.h"
#include "app_log.h"
#include "image_store.h"
#include "protocol.h"
#include "request_params.h"
#include "worker.h"

#include <vorm.h>

#include <algorithm>
#include <optional>

using nlohmann::json;

namespace {

// The angles an image is turned by; others leave it as it is.
bool isQuarterTurn(const json &angle) {
  // A number written as a float, such as 90.0, passes the is_number checks of the requests but is
  // no quarter turn here, and neither are -90 and 450.
  if (!angle.is_number_integer())
    return false;
  const auto degrees = angle.get<std::int64_t>();
  return degrees == 90 || degrees == 180 || degrees == 270;
}

// The wrong-type message of an element's member, or nothing when its type is right (or it is
// missing).
std::optional<std::string> wrongMemberType(const json &element, const char *key,
                                           bool (json::*isRightType)() const noexcept,
                                           const char *message) {
  const json *value = member(element, key);
  if (value && !(value->*isRightType)())
    return std::string(message);
  return std::nullopt;
}

} // namespace

// Elements without an id or an angle, with another connection's image or with an angle that is no
// quarter turn are skipped without an error, so the reply can hold fewer items than the request.
// An id given twice is turned twice: two turns by 90 leave the file at 180.
void Worker::rotate(const ClientRequest &request, json &reply) {
  reply["type"] = "rotate";
  const json *param = member(request.message, "param");
  if (param && !param->is_array()) {
    fail(reply, protocol::kBadParam, "参数错误：param不是JSON Array");
    return;
  }
  // Every element is checked before any file is turned. The elements are not copied: copying
  // recurses once per level of nesting.
  static const json kNoElements = json::array();
  // A missing param counts as an empty list here and succeeds with empty data, while set_images
  // refuses it.
  const json &elements = param ? *param : kNoElements;
  for (const json &element : elements) {
    // The assignment inside the condition makes the first failure win: angle is looked at only
    // when id has passed.
    std::optional<std::string> wrong;
    if (!element.is_object())
      wrong = "参数错误：param中的项不是JSON Object";
    else if (!(wrong = wrongMemberType(element, "id", &json::is_string, "参数错误：id不是String")))
      wrong = wrongMemberType(element, "angle", &json::is_number, "参数错误：angle不是数字");
    if (wrong) {
      fail(reply, protocol::kBadParam, *wrong);
      return;
    }
  }
  // Only the connection's own images: another's are not its to turn or to see.
  const std::vector<std::string> own = m_context.getImages(request.clientId);
  json items = json::array();
  for (const json &element : elements) {
    const json *id = member(element, "id");
    const json *angle = member(element, "angle");
    if (!id || !angle || !isQuarterTurn(*angle))
      continue;
    const std::string imageId = id->get<std::string>();
    if (std::find(own.begin(), own.end(), imageId) == own.end())
      continue;
    // An image that cannot be turned is left out of the items, and the request still succeeds with
    // the others.
    if (const auto turned = rotateImageFile(m_context.imageFolder(), imageId, angle->get<double>()))
      items.push_back({{"id", imageId}, {"base64", pngDataUrl(*turned)}});
  }
  reply["errorCode"] = protocol::kSuccess;
  reply["data"] = std::move(items);
}

void Worker::set_images(const ClientRequest &request, json &reply) {
  reply["type"] = "set_images";
  const json *param = member(request.message, "param");
  if (!param || !param->is_array()) {
    fail(reply, protocol::kBadParam, "参数错误：param不是JSON Array");
    return;
  }
  if (param->empty()) {
    fail(reply, protocol::kBadParam, "参数错误：param不能为空");
    return;
  }
  json items = json::array();
  std::vector<std::string> ids;
  // Unlike rotate, this checks and stores element by element. The ids go to the context only after
  // the loop, so a refusal at the third element leaves the connection's list as it was, though two
  // files are already written.
  for (const json &element : *param) {
    std::optional<std::string> wrong;
    if (!element.is_object())
      wrong = "设置图片参数错误：传入的param中的项不是JSON Object";
    else if (!(wrong = wrongMemberType(element, "base64", &json::is_string,
                                       "参数错误：base64不是String")))
      wrong = wrongMemberType(element, "angle", &json::is_number, "参数错误：angle不是数字");
    if (wrong) {
      fail(reply, protocol::kBadParam, *wrong);
      return;
    }
    const json *base64 = member(element, "base64");
    // A missing base64 becomes an empty text, which lacks the two parts saveUploadedImages needs,
    // so the reply is kStoreImageFailed and not kBadParam.
    const std::string upload = base64 ? base64->get<std::string>() : std::string();
    const auto id = saveUploadedImages(m_context.imageFolder(), upload);
    if (!id) {
      fail(reply, protocol::kStoreImageFailed, "");
      return;
    }
    // Without a turn the browser gets its own upload back, so a JPEG returns as a JPEG although
    // the store holds a PNG.
    std::string echoed = upload;
    if (const json *angle = member(element, "angle"); angle && isQuarterTurn(*angle)) {
      // When the turn fails, the unturned file is read instead. imageFile has a path for this id
      // because saveUploadedImages built its own path from the same one.
      const auto turned = rotateImageFile(m_context.imageFolder(), *id, angle->get<double>());
      // Whatever the store holds is what the browser sees.
      echoed = pngDataUrl(turned ? *turned
                                 : convertPngToBase64(*imageFile(m_context.imageFolder(), *id)));
    }
    items.push_back({{"base64", std::move(echoed)}, {"id", *id}});
    ids.push_back(*id);
  }
  m_context.setImages(request, std::move(ids));
  succeed(reply, std::move(items));
}

void Worker::start_making_template(const ClientRequest &request, json &reply) {
  // Clearing comes before the checks, so a request refused for lack of images has cleared them
  // too.
  clearTemplateImage();
  const std::vector<std::string> images = m_context.getImages(request.clientId);
  reply["type"] = "start_making_template";
  if (images.empty()) {
    fail(reply, protocol::kNoImages, "未设置图片，请先扫描或上传");
    return;
  }
  // The index in the connection's list is the number the library knows the image by, and denoise
  // asks for its results by position as well. A file that cannot be read ends the request with the
  // earlier images already handed over.
  for (std::size_t position = 0; position < images.size(); ++position) {
    const auto path = imageFile(m_context.imageFolder(), images[position]);
    const auto bytes = path ? readFile(*path) : std::nullopt;
    if (!bytes) {
      fail(reply, protocol::kReadImageFailed, "读取图片出错");
      return;
    }
    setTemplateImage(static_cast<int>(position), bytes->data(), static_cast<int>(bytes->size()));
  }
  reply["errorCode"] = protocol::kSuccess;
  reply.erase("errorMessage");
  reply.erase("data");
}

void Worker::denoise(const ClientRequest &request, json &reply) {
  // Starts from a fresh object, where the other requests here add to the reply they are given.
  reply = json::object();
  reply["type"] = "denoise";
  // Without a result the reply goes out as namedImages left it.
  const auto images = namedImages(request.message, m_context.getImages(request.clientId), reply);
  if (!images)
    return;
  // Null until the first id is added, which makes it an object. One missing result fails the whole
  // request, and the images already collected are not sent.
  json data;
  for (const auto &[id, position] : *images) {
    const char *denoised = getDenoiseBase64(position);
    if (!denoised) {
      fail(reply, protocol::kLibraryNoResult, "算法返回结果为空");
      return;
    }
    data[id] = "data:image/png;base64," + std::string(denoised);
  }
  succeed(reply, std::move(data));
}
