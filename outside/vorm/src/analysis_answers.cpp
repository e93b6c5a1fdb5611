/*
 * Turns the findings of the fennix analysis into JSON text. A caller first passes its drawn area
 * through drawnRect, then hands the clipped rect with the grey image and the settings to one of
 * the answer functions; anchorsAnswer alone takes the whole image. An area without blocks still
 * gives an array, while a number or choice area without a find gives no text at all. Nothing is
 * kept between calls.
 */
#include "analysis_answers.h"

#include <fennix/black_block.h>
#include <fennix/choice_layout.h>
#include <fennix/number_grid.h>
#include <fennix/page_anchors.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace vorm {

namespace {

using nlohmann::json;

// Each inner pair starts with a string, which makes nlohmann::json build an object instead of
// nested arrays.
json boxJson(const fennix::PageRect &rect) {
  return {{"x", rect.left}, {"y", rect.top}, {"width", rect.Width()}, {"height", rect.Height()}};
}

json boxesJson(const std::vector<fennix::PageRect> &rects) {
  // Starts as an explicit array because a default json value is null: no rects must dump as "[]",
  // not "null".
  json boxes = json::array();
  for (const fennix::PageRect &rect : rects)
    boxes.push_back(boxJson(rect));
  return boxes;
}

// Saturates instead of wrapping: a left of 2147483647 with width 10 gives a right edge of
// 2147483656, which becomes 2147483647.
int clampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

fennix::ChoiceDirection directionOf(ChoiceKind kind) {
  switch (kind) {
  case ChoiceKind::Rows:
    return fennix::ChoiceDirection::Rows;
  case ChoiceKind::Columns:
    return fennix::ChoiceDirection::Columns;
  case ChoiceKind::Special:
    break;
  }
  return fennix::ChoiceDirection::Special;
}

} // namespace

fennix::PageRect drawnRect(long long x, long long y, long long width, long long height,
                           cv::Size image) {
  // Right and bottom are inclusive, so x 10 with width 5 ends at 14, and a right edge of -1 beside
  // a left of 0 marks the empty rect.
  if (width < 1 || height < 1)
    return {0, 0, -1, -1};
  return fennix::ClipToImage(
      {clampToInt(x), clampToInt(y), clampToInt(x + width - 1), clampToInt(y + height - 1)}, image);
}

std::string rectAnswer(const cv::Mat &grey, const fennix::PageRect &rect,
                       const AnalysisSettings &settings) {
  if (rect.IsEmpty())
    return json::array().dump();
  return boxesJson(fennix::FindComparableBlocks(grey, rect, settings.gaps)).dump();
}

std::string anchorsAnswer(const cv::Mat &grey) {
  return boxesJson(fennix::FindPageAnchors(grey)).dump();
}

std::optional<std::string> numberAnswer(const cv::Mat &grey, const fennix::PageRect &rect,
                                        const AnalysisSettings &settings) {
  // An empty rect skips the search and takes the same way out as a search that found nothing.
  const auto grid = rect.IsEmpty()
                        ? std::vector<std::vector<fennix::PageRect>>()
                        : fennix::FindNumberGrid(grey, rect, settings.gaps, settings.sizes);
  if (grid.empty())
    return std::nullopt;
  json columns = json::array();
  // Unset until the first cell seeds it, so the union isn't stretched to the origin; the
  // dereference below relies on the grid holding at least one cell.
  std::optional<fennix::PageRect> around;
  for (std::size_t c = 0; c < grid.size(); ++c) {
    json cells = json::array();
    for (std::size_t digit = 0; digit < grid[c].size(); ++digit) {
      const fennix::PageRect &cell = grid[c][digit];
      json box = boxJson(cell);
      // The digit is the cell's place in its column, counted from 0, not something read from the
      // image.
      box["value"] = digit;
      cells.push_back(std::move(box));
      around = around ? fennix::PageRect{std::min(around->left, cell.left),
                                         std::min(around->top, cell.top),
                                         std::max(around->right, cell.right),
                                         std::max(around->bottom, cell.bottom)}
                      : cell;
    }
    columns.push_back({{"index", c + 1}, {"cells", std::move(cells)}});
  }
  json answer = boxJson(*around);
  answer["columns"] = std::move(columns);
  return answer.dump();
}

std::optional<std::string> choiceAnswer(const cv::Mat &grey, int kind, const fennix::PageRect &rect,
                                        const AnalysisSettings &settings) {
  // Checked before the cast, so directionOf only meets named kinds.
  if (kind < static_cast<int>(ChoiceKind::Rows) || kind > static_cast<int>(ChoiceKind::Special))
    return std::nullopt;
  const auto questions =
      rect.IsEmpty()
          ? std::vector<fennix::FoundQuestion>()
          : fennix::FindChoiceQuestions(grey, rect, directionOf(static_cast<ChoiceKind>(kind)),
                                        settings.gaps, settings.sizes);
  if (questions.empty())
    return std::nullopt;
  json list = json::array();
  for (std::size_t q = 0; q < questions.size(); ++q)
    list.push_back({{"index", q + 1},
                    {"direction", kind},
                    {"group", questions[q].group},
                    {"number", boxJson(questions[q].number)},
                    {"options", boxesJson(questions[q].options)}});
  return json{{"questions", std::move(list)}}.dump();
}

} // namespace vorm
