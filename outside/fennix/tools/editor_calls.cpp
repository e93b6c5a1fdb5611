/*
 * Makes the library calls in the editor's order and turns their JSON replies into rects and
 * question lists. SetUpAsEditor comes first, since the area calls work on the page it initiated.
 * The replies then pass through ParseReply, and the readers check their outer shape before they
 * index into them.
 */
#include "editor_calls.h"

#include <map>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fennix {

cv::Mat ToBgra(const cv::Mat &image) {
  cv::Mat bgra;
  // Four channels are cloned, not shared, so a caller may write to the result without changing its
  // own image.
  if (image.channels() == 1)
    cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
  else if (image.channels() == 3)
    cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  else
    bgra = image.clone();
  return bgra;
}

int SetUpAsEditor(interfaceP &fennix, const cv::Mat &image, cv::Mat &page) {
  cv::Mat grey;
  {
    // The scanned pixels go once their grey PNG is made: a 600-dpi A3 page is 280 MB as BGRA.
    const cv::Mat bgra = ToBgra(image);
    std::string png;
    const int converted =
        fennix.InterfaceRGB2Gray(bgra.data, static_cast<int>(bgra.step * bgra.rows), 4, bgra.cols,
                                 bgra.rows, static_cast<int>(bgra.step), png, true);
    if (converted < 0)
      return converted;
    grey = cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, png.data()),
                        cv::IMREAD_UNCHANGED);
  }
  if (grey.empty())
    return FENNIX_NO_MEMORY;
  // The pixels live in the caller's matrix, so the pointer handed to the library outlasts this
  // function for as long as the caller keeps page.
  page = ToBgra(grey);
  grey.release();
  return fennix.InterfaceInitiate(page.data, static_cast<int>(page.step * page.rows), 4, page.cols,
                                  page.rows, static_cast<int>(page.step));
}

nlohmann::json ParseReply(const std::string &reply) {
  // With exceptions off, bad text gives a discarded value, which is neither object nor array, so
  // the shape checks of the callers refuse it.
  return nlohmann::json::parse(reply, nullptr, false);
}

PageRect RectOf(const nlohmann::json &array) {
  if (!array.is_array() || array.size() < 4)
    return {};
  return {array[0].get<int>(), array[1].get<int>(), array[2].get<int>(), array[3].get<int>()};
}

std::vector<PageRect> PointsOf(const nlohmann::json &reply) {
  std::vector<PageRect> rects;
  // The order of the tests matters: element 0 is looked at only once the array is known to hold
  // one.
  if (!reply.is_object() || !reply.contains("anchors") || !reply["anchors"].is_array() ||
      reply["anchors"].empty() || !reply["anchors"][0].contains("points"))
    return rects;
  for (const auto &point : reply["anchors"][0]["points"])
    rects.push_back(RectOf(point));
  return rects;
}

bool RegroupChoice(const nlohmann::json &reply, nlohmann::json &questions) {
  if (!reply.is_object() || !reply.contains("choice") || !reply["choice"].is_array())
    return false;
  std::map<int, nlohmann::json> groups;
  int last = 0;
  for (const auto &question : reply["choice"]) {
    if (!question.is_object() || !question.contains("group"))
      continue;
    // A group of 0 or below counts as group 1. Questions with groups 2, 1, 2, 1 come out as the
    // second, fourth, first and third of the reply.
    const int group = std::max(1, question["group"].get<int>());
    groups[group].push_back(question);
    last = std::max(last, group);
  }
  questions = nlohmann::json::array();
  // Groups must run from 1 without a hole: with only 1 and 3 present, group 2 ends it in failure,
  // though questions already holds those of group 1.
  for (int group = 1; group <= last; ++group) {
    if (!groups.contains(group))
      return false;
    for (const auto &question : groups[group])
      questions.push_back(question);
  }
  return true;
}

nlohmann::json LaidOutQuestions(interfaceP &fennix, const PageRect &r, int layout) {
  std::string reply;
  // An unknown layout makes no call and keeps this value, which ends in an empty array.
  int count = FENNIX_BAD_ARGUMENT;
  if (layout == 0)
    count = fennix.InterfaceRecRow(r.left, r.top, r.right, r.bottom, reply);
  else if (layout == 1)
    count = fennix.InterfaceRecCol(r.left, r.top, r.right, r.bottom, reply);
  else if (layout == 2)
    count = fennix.InterfaceRecRow2(r.left, r.top, r.right, r.bottom, 1, reply);
  nlohmann::json questions = nlohmann::json::array();
  if (count < 0)
    return questions;
  const nlohmann::json parsed = ParseReply(reply);
  if (layout == 0) {
    // A failed regrouping may have filled part of the list, so a fresh empty array is returned
    // instead.
    if (!RegroupChoice(parsed, questions))
      return nlohmann::json::array();
    return questions;
  }
  if (parsed.is_object() && parsed.contains("choice") && parsed["choice"].is_array())
    return parsed["choice"];
  return questions;
}

int AreaCall(interfaceP &fennix, const std::string &call, const PageRect &r, std::string &reply) {
  if (call == "black")
    return fennix.InterfaceRecBlack(r.left, r.top, r.right, r.bottom, reply);
  if (call == "row")
    return fennix.InterfaceRecRow(r.left, r.top, r.right, r.bottom, reply);
  if (call == "col")
    return fennix.InterfaceRecCol(r.left, r.top, r.right, r.bottom, reply);
  if (call == "special")
    return fennix.InterfaceRecRow2(r.left, r.top, r.right, r.bottom, 1, reply);
  // Any other name lands here, a misspelt one too, so names have to be checked beforehand, as the
  // probe does with IsKnownCall.
  return fennix.InterfaceSetArea(r.left, r.top, r.right, r.bottom, 3, reply);
}

} // namespace fennix
