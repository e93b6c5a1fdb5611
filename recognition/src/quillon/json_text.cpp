#include <quillon/json_text.h>

#include <algorithm>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace quillon {

Json::Value ReadJsonLenient(const std::string &text) {
  Json::CharReaderBuilder builder;
  // Comments are dropped: the value is written back to callers, and JSON has none.
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception &) {
    return Json::Value(); // nested past the reader's depth limit
  }
  return value;
}

bool ParseJsonText(const std::string &text, Json::Value &out, std::string &problem) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &out, &errors))
      return true;
  } catch (const Json::Exception &) {
    problem = "it nests arrays or objects too deeply";
    return false;
  }
  // "* Line 1, Column 12\n  Syntax error: ...": the place and the first complaint, on one line.
  std::string place;
  std::string complaint;
  std::size_t start = 0;
  for (int line = 0; line < 2 && start < errors.size(); ++line) {
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    std::string part = errors.substr(start, end - start);
    part.erase(0, std::min(part.find_first_not_of("* "), part.size()));
    (line == 0 ? place : complaint) = part;
    start = end + 1;
  }
  problem = complaint.empty() ? "it is not JSON" : place + ": " + complaint;
  return false;
}

std::string CompactJsonText(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

} // namespace quillon
