// The analysis requests of the worker: manual_anchor, recog_rect, auto_anchor, recog_number and
// recog_choice, over the analysis library on the template images of the client.
#include "app_context.h"
#include "app_log.h"
#include "logged_request.h"
#include "protocol.h"
#include "request_params.h"
#include "worker.h"

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

using nlohmann::json;

namespace {

// A number as a signed 32-bit value, a fraction cut; nothing for another type or a value out
// of range.
std::optional<int> asInt32(const json &value) {
  constexpr auto kLow = std::numeric_limits<int>::min();
  constexpr auto kHigh = std::numeric_limits<int>::max();
  // Tested before is_number_integer, which holds for unsigned values too: 18446744073709551615
  // read as a signed number would become -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number <= static_cast<std::uint64_t>(kHigh) ? std::optional(static_cast<int>(number))
                                                       : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number >= kLow && number <= kHigh ? std::optional(static_cast<int>(number))
                                             : std::nullopt;
  }
  if (value.is_number_float()) {
    // The cut comes before the range check, so 12.9 gives 12 and 2147483647.9 still fits. An
    // infinite or NaN value fails isfinite, which keeps the cast defined.
    const double cut = std::trunc(value.get<double>());
    return std::isfinite(cut) && cut >= kLow && cut <= kHigh ? std::optional(static_cast<int>(cut))
                                                             : std::nullopt;
  }
  return std::nullopt;
}

// An integer value of a signed 32-bit range; nothing for fractions, other types or values out
// of range.
std::optional<int> integerMember(const json &object, const char *key) {
  const json *value = member(object, key);
  // Stricter than asInt32 alone: 8.0 is stored as a float and gives nothing, so callers use their
  // fallback.
  if (!value || !value->is_number_integer())
    return std::nullopt;
  return asInt32(*value);
}

// Only a JSON true counts; a missing value, 1 or "true" means no denoising.
bool isDenoise(const json &param) {
  const json *value = member(param, "isDenoise");
  return value && value->is_boolean() && value->get<bool>();
}

// The rect of the request's param, or the failed reply's message.
std::variant<DrawnRect, const char *> drawnRect(const json &param) {
  constexpr const char *kNoRect = "参数错误：必须传入rect";
  constexpr const char *kNoSize = "参数错误：宽高必须大于0";
  static const json kEmpty = json::object();
  const auto found = param.find("rect");
  // A missing rect is read as an empty object and goes on to the size check, while a rect of
  // another type is refused at once. kEmpty is static so that this reference stays valid.
  const json &rect = found == param.end() ? kEmpty : *found;
  if (!rect.is_object())
    return kNoRect;
  DrawnRect drawn;
  const struct {
    const char *key;
    int DrawnRect::*field;
    const char *wrongType;
  } members[] = {{"x", &DrawnRect::x, kNoRect},
                 {"y", &DrawnRect::y, kNoRect},
                 {"width", &DrawnRect::width, kNoSize},
                 {"height", &DrawnRect::height, kNoSize}};
  // The members are checked in table order and the first bad one decides the message: a text for x
  // beside a width of 0 answers kNoRect. A member that is absent keeps DrawnRect's own initial
  // value.
  for (const auto &m : members) {
    const json *value = member(rect, m.key);
    if (!value)
      continue;
    const auto number = asInt32(*value);
    if (!number)
      return m.wrongType;
    drawn.*m.field = *number;
  }
  // Tested on the cut numbers, so a width of 0.9 has become 0 and is refused.
  if (drawn.width < 1 || drawn.height < 1)
    return kNoSize;
  return drawn;
}

// The library's text as JSON; on a parse failure the parser's byte position is logged (after
// the text itself when withText) and nothing returned.
std::optional<json> parseLibraryText(const char *text, bool withText) {
  // The text must not be null; callers answer a null result themselves before coming here.
  try {
    return json::parse(text);
  } catch (const json::parse_error &error) {
    if (withText)
      SPDLOG_WARN("{0}", text);
    SPDLOG_WARN("parse error at byte {0}", error.byte);
    return std::nullopt;
  }
}

} // namespace

// Replaces all the functions at once. A field left empty throws std::bad_function_call when a
// request reaches it.
void Worker::setAnalysisLibrary(AnalysisLibrary library) { m_analysis = std::move(library); }

// Without a config object setConfig is not called at all. With one, all six values are sent, the
// fallbacks standing in for those missing or not integers: {"hspace": 12} sends 12, 1, 5, 100, 5,
// 100.
void Worker::applyRecognitionConfig(const json &param) {
  const json *config = member(param, "config");
  if (!config || !config->is_object())
    return;
  const auto setting = [&](const char *key, int fallback) {
    return integerMember(*config, key).value_or(fallback);
  };
  m_analysis.setConfig(setting("hspace", 8), setting("vspace", 1), setting("minWidth", 5),
                       setting("maxWidth", 100), setting("minHeight", 5),
                       setting("maxHeight", 100));
}

// Makes the same library call as recog_rect; only the reply's type and the message for a null
// result differ.
void Worker::manual_anchor(const ClientRequest &request, json &reply) {
  recognizeOneRect(request, reply, "manual_anchor", "算法库返回的结果为NULL");
}

void Worker::recog_rect(const ClientRequest &request, json &reply) {
  recognizeOneRect(request, reply, "recog_rect", "没有识别到矩形");
}

// Checks param, id, image and rect in that order, and the first failure fills the reply. The
// library is called only when all have passed, and its answer must be an array of exactly one
// rectangle. Unlike readAreaRequest, it does not apply the request's config.
void Worker::recognizeOneRect(const ClientRequest &request, json &reply, const char *type,
                              const char *noResultMessage) {
  SPDLOG_INFO("{0}", loggedRequestText(request));
  reply = json::object();
  reply["type"] = type;
  static const json kEmpty = json::object();
  const json *param = member(request.message, "param");
  if (param && !param->is_object()) {
    fail(reply, protocol::kBadParam, "参数错误：param不是JSON Object");
    return;
  }
  // An absent param is read as empty, so the client is told about the missing image ID rather than
  // about param.
  if (!param)
    param = &kEmpty;
  const json *id = member(*param, "id");
  if (!id || !id->is_string() || id->get_ref<const std::string &>().empty()) {
    fail(reply, protocol::kBadParam, "参数错误：必须传入图片ID");
    return;
  }
  // The library knows images by their position in the client's list, not by ID.
  const auto position = imagePosition(m_context.getImages(request.clientId), id);
  if (!position) {
    fail(reply, protocol::kBadParam, "参数错误：传入的ID不存在");
    return;
  }
  const auto rect = drawnRect(*param);
  if (const auto *message = std::get_if<const char *>(&rect)) {
    fail(reply, protocol::kBadParam, *message);
    return;
  }
  // The names bind by order, so DrawnRect's fields must stay declared as x, y, width, height.
  const auto [x, y, width, height] = std::get<DrawnRect>(rect);
  const char *text = m_analysis.getRectFromImage(*position, x, y, width, height, isDenoise(*param));
  if (!text) {
    fail(reply, protocol::kLibraryNoResult, noResultMessage);
    return;
  }
  // Logged before parsing, so an answer that is not JSON is in the log too; parseLibraryText is
  // therefore told not to repeat it.
  SPDLOG_INFO("{0}", text);
  const auto answer = parseLibraryText(text, false);
  if (!answer) {
    fail(reply, protocol::kLibraryNotJson, "算法库返回的结果不是合法的JSON");
    return;
  }
  if (!answer->is_array()) {
    fail(reply, protocol::kLibraryNotJson, "算法库返回的结果不是JSON Array");
    return;
  }
  if (answer->empty()) {
    fail(reply, protocol::kLibraryNoResult, "未识别出矩形，请重新框选");
    return;
  }
  if (answer->size() > 1) {
    fail(reply, protocol::kLibraryNoResult, "识别出多个矩形，请重新框选");
    return;
  }
  // The reply carries the rectangle itself, without the array around it.
  succeed(reply, (*answer)[0]);
}

// Asks the library about each named image in turn and gathers the answers in one object under the
// image IDs. The first null or malformed answer fails the whole request, and the answers gathered
// before it are dropped.
void Worker::auto_anchor(const ClientRequest &request, json &reply) {
  SPDLOG_INFO("{0}", loggedRequestText(request));
  reply = json::object();
  reply["type"] = "auto_anchor";
  // When this gives nothing, the reply goes out as namedImages left it.
  const auto images = namedImages(request.message, m_context.getImages(request.clientId), reply);
  if (!images)
    return;
  json data;
  for (const auto &[id, position] : *images) {
    const char *text = m_analysis.getAutoAnchorFromImage(position);
    if (!text) {
      fail(reply, protocol::kLibraryNoResult, "算法库返回的结果为NULL");
      return;
    }
    SPDLOG_INFO("{0}", text);
    auto answer = parseLibraryText(text, false);
    if (!answer) {
      fail(reply, protocol::kLibraryNotJson, "算法库返回的结果不是合法的JSON");
      return;
    }
    data[id] = std::move(*answer);
  }
  succeed(reply, std::move(data));
}

// readAreaRequest has already filled the reply when it returns nothing, so there is nothing to add
// here; otherwise answerArea completes it.
void Worker::recog_number(const ClientRequest &request, json &reply) {
  const auto area = readAreaRequest(request, reply, "recog_number");
  if (!area)
    return;
  const auto [x, y, width, height] = area->rect;
  answerArea(reply,
             m_analysis.getNumberFromImage(area->position, x, y, width, height, area->isDenoise),
             "没有识别到填涂区");
}

void Worker::recog_choice(const ClientRequest &request, json &reply) {
  const auto area = readAreaRequest(request, reply, "recog_choice");
  if (!area)
    return;
  const auto [x, y, width, height] = area->rect;
  // A missing type, or one that is not an integer, such as "2" or 2.0, means kind 1.
  const int kind = integerMember(*area->param, "type").value_or(1);
  answerArea(
      reply,
      m_analysis.getChoiceFromImage(area->position, kind, x, y, width, height, area->isDenoise),
      "没有识别到客观题区域");
}

// The shared first half of recog_number and recog_choice: starts the reply, then checks param,
// image and rect, failing the reply at the first fault.
std::optional<Worker::AreaRequest> Worker::readAreaRequest(const ClientRequest &request,
                                                           json &reply, const char *type) {
  SPDLOG_INFO("{0}", loggedRequestText(request));
  reply = json::object();
  reply["type"] = type;
  const auto found = request.message.find("param");
  // A missing param is refused here, whereas recognizeOneRect reads it as empty.
  if (found == request.message.end() || !found->is_object()) {
    fail(reply, protocol::kBadParam, "参数错误：param不是JSON Object");
    return std::nullopt;
  }
  const json &param = *found;
  const auto position = imagePosition(m_context.getImages(request.clientId), member(param, "id"));
  if (!position) {
    fail(reply, protocol::kBadParam, "参数错误：传入的图片ID错误");
    return std::nullopt;
  }
  // The settings reach the library even when the rect is refused.
  applyRecognitionConfig(param);
  const auto rect = drawnRect(param);
  if (const auto *message = std::get_if<const char *>(&rect)) {
    fail(reply, protocol::kBadParam, *message);
    return std::nullopt;
  }
  // The result points into request.message, so it must not outlive the request.
  return AreaRequest{&param, *position, std::get<DrawnRect>(rect), isDenoise(param)};
}

// The shared second half: any valid JSON is passed on whole, with no check of its shape, so an
// empty array counts as success here but not in recognizeOneRect.
void Worker::answerArea(json &reply, const char *text, const char *noResultMessage) {
  if (!text) {
    fail(reply, protocol::kLibraryNoResult, noResultMessage);
    return;
  }
  // The text has not been logged yet, so it is logged here if it does not parse.
  auto answer = parseLibraryText(text, true);
  if (!answer) {
    fail(reply, protocol::kLibraryNotJson, "算法库返回的结果不是合法的JSON");
    return;
  }
  succeed(reply, std::move(*answer));
}
