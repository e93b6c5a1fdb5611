#include "replies.h"

#include <nlohmann/json.hpp>

namespace fennix {

namespace {

nlohmann::json RectJson(const PageRect &r) { return {r.left, r.top, r.right, r.bottom}; }

nlohmann::json EntryJson(const PageRect &r, int value) {
  return {r.left, r.top, r.right, r.bottom, value};
}

} // namespace

std::string BlocksReply(const std::vector<PageRect> &blocks) {
  nlohmann::json points = nlohmann::json::array();
  for (const PageRect &block : blocks)
    points.push_back(RectJson(block));
  nlohmann::json anchor = nlohmann::json::object();
  anchor["points"] = points;
  nlohmann::json reply = nlohmann::json::object();
  reply["anchors"] = nlohmann::json::array({anchor});
  return reply.dump();
}

std::string ChoiceReply(const std::vector<FoundQuestion> &questions, ChoiceDirection direction) {
  nlohmann::json choice = nlohmann::json::array();
  for (const FoundQuestion &question : questions) {
    nlohmann::json options = nlohmann::json::array();
    for (const PageRect &option : question.options)
      options.push_back(EntryJson(option, 0));
    nlohmann::json entry = {{"type", 0},
                            {"direction", static_cast<int>(direction)},
                            {"index", 0},
                            {"number", RectJson(question.number)},
                            {"options", options}};
    if (direction == ChoiceDirection::Rows)
      entry["group"] = question.group;
    choice.push_back(entry);
  }
  nlohmann::json reply = nlohmann::json::object();
  reply["choice"] = choice;
  return reply.dump();
}

std::string NumberGridReply(const std::vector<std::vector<PageRect>> &columns) {
  nlohmann::json choice = nlohmann::json::array();
  for (const auto &column : columns) {
    nlohmann::json options = nlohmann::json::array();
    for (std::size_t digit = 0; digit < column.size(); ++digit)
      options.push_back(EntryJson(column[digit], static_cast<int>(digit)));
    nlohmann::json entry = nlohmann::json::object();
    entry["options"] = options;
    choice.push_back(entry);
  }
  nlohmann::json grid = nlohmann::json::object();
  grid["type"] = 3;
  grid["choice"] = choice;
  nlohmann::json reply = nlohmann::json::object();
  reply["number"] = grid;
  return reply.dump();
}

} // namespace fennix
