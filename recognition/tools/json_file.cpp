/*
 * Parses a whole text with jsoncpp and boils the parser's multi-line report down to one line for
 * the caller to print.
 */
#include "json_file.h"

#include <algorithm>
#include <memory>

#include <json/reader.h>

bool ParseJsonText(const std::string &text, Json::Value &out, std::string &problem) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    // Success returns at once and leaves problem untouched.
    if (reader->parse(text.data(), text.data() + text.size(), &out, &errors))
      return true;
  } catch (const Json::Exception &) {
    problem = "it nests arrays or objects too deeply";
    return false;
  }
  // "* Line 1, Column 12\n  Syntax error: ...": the place and the first complaint, on one line.
  const std::size_t firstEnd = std::min(errors.find('\n'), errors.size());
  // With no newline in errors, firstEnd is its size and place takes it all.
  std::string place = errors.substr(0, firstEnd);
  place.erase(0, std::min(place.find_first_not_of("* "), place.size()));
  std::string complaint =
      firstEnd < errors.size()
          ? errors.substr(firstEnd + 1, errors.find('\n', firstEnd + 1) - firstEnd - 1)
          : "";
  complaint.erase(0, std::min(complaint.find_first_not_of(" "), complaint.size()));
  problem = complaint.empty() ? "it is not JSON" : place + ": " + complaint;
  return false;
}
