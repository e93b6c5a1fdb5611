/*
 * Builds each reply as a nlohmann::json tree from the inside out and dumps it to a string.
 * Finished parts are moved into their parent, so long lists are not copied again on the way up.
 * Rects become arrays of four edges, and options carry one more number behind them.
 */
#include "replies.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace fennix {

namespace {

// Arrays of numbers built element by element: a reply may hold a hundred thousand of them, and
// the library's initializer lists copy every value.
nlohmann::json RectJson(const PageRect &r) {
  nlohmann::json rect = nlohmann::json::array();
  // Room for the four edges and the value EntryJson appends, so neither needs a second allocation.
  // get_ref throws unless the value is an array already.
  rect.get_ref<nlohmann::json::array_t &>().reserve(5);
  for (const int value : {r.left, r.top, r.right, r.bottom})
    rect.push_back(value);
  return rect;
}

nlohmann::json EntryJson(const PageRect &r, int value) {
  nlohmann::json entry = RectJson(r);
  entry.push_back(value);
  return entry;
}

} // namespace

std::string BlocksReply(const std::vector<PageRect> &blocks) {
  // Started as an array, because a default json value is null and an empty list would be written
  // as null instead of [].
  nlohmann::json points = nlohmann::json::array();
  for (const PageRect &block : blocks)
    points.push_back(RectJson(block));
  // One anchor object holds every block: three blocks give one entry with three points, not three
  // entries.
  nlohmann::json anchor = nlohmann::json::object();
  anchor["points"] = std::move(points);
  nlohmann::json anchors = nlohmann::json::array();
  anchors.push_back(std::move(anchor));
  nlohmann::json reply = nlohmann::json::object();
  reply["anchors"] = std::move(anchors);
  return reply.dump();
}

std::string ChoiceReply(const std::vector<FoundQuestion> &questions, ChoiceDirection direction) {
  nlohmann::json choice = nlohmann::json::array();
  for (const FoundQuestion &question : questions) {
    nlohmann::json options = nlohmann::json::array();
    for (const PageRect &option : question.options)
      options.push_back(EntryJson(option, 0));
    nlohmann::json entry = nlohmann::json::object();
    entry["type"] = 0;
    entry["direction"] = static_cast<int>(direction);
    entry["index"] = 0;
    entry["number"] = RectJson(question.number);
    entry["options"] = std::move(options);
    if (direction == ChoiceDirection::Rows)
      entry["group"] = question.group;
    choice.push_back(std::move(entry));
  }
  nlohmann::json reply = nlohmann::json::object();
  reply["choice"] = std::move(choice);
  return reply.dump();
}

std::string NumberGridReply(const NumberGrid &grid) {
  nlohmann::json choice = nlohmann::json::array();
  for (const auto &column : grid.columns) {
    nlohmann::json options = nlohmann::json::array();
    // The digit is the cell's place in its column, counted from 0, so the fourth cell ends in 3.
    // The cells must therefore arrive in digit order.
    for (std::size_t digit = 0; digit < column.size(); ++digit)
      options.push_back(EntryJson(column[digit], static_cast<int>(digit)));
    nlohmann::json entry = nlohmann::json::object();
    entry["options"] = std::move(options);
    choice.push_back(std::move(entry));
  }
  // Written even when no column was left out, so a reader finds an empty array and not a missing
  // key.
  nlohmann::json leftOut = nlohmann::json::array();
  for (const PageRect &column : grid.leftOut)
    leftOut.push_back(RectJson(column));
  nlohmann::json number = nlohmann::json::object();
  number["type"] = 3;
  number["choice"] = std::move(choice);
  number["leftOut"] = std::move(leftOut);
  nlohmann::json reply = nlohmann::json::object();
  reply["number"] = std::move(number);
  return reply.dump();
}

} // namespace fennix
