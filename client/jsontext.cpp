/*
 * Parses JSON text and narrows its numbers, reporting failure as an empty optional. Each parse
 * builds its own reader, so calls share no state.
 */
#include "jsontext.h"

#include <cmath>
#include <limits>
#include <memory>

#include <json/reader.h>

std::optional<Json::Value> ParseJson(const std::string &text) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    // The reader throws past its nesting limit instead of reporting it.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      return std::nullopt;
  } catch (const std::exception &) {
    // Malformed text and an exception from the reader look the same to the caller; the collected
    // error text is dropped.
    return std::nullopt;
  }
  return value;
}

template <class T> std::optional<T> JsonIntegerAs(const Json::Value &value) {
  using Limits = std::numeric_limits<T>;
  // For example, 3000000000 gives nothing as int but converts as unsigned, and -1 gives nothing as
  // unsigned. The upper bound is compared unsigned only for positive numbers, since a negative one
  // would turn into a huge value.
  if (value.isInt64()) {
    const Json::Int64 number = value.asInt64();
    if (number < static_cast<Json::Int64>(Limits::min()) ||
        (number > 0 &&
         static_cast<Json::UInt64>(number) > static_cast<Json::UInt64>(Limits::max())))
      return std::nullopt;
    return static_cast<T>(number);
  }
  // Reached by values above the signed 64-bit maximum, such as 2^63.
  if (value.isUInt64()) {
    const Json::UInt64 number = value.asUInt64();
    if (number > static_cast<Json::UInt64>(Limits::max()))
      return std::nullopt;
    return static_cast<T>(number);
  }
  return std::nullopt;
}

// The template's body is visible only here, so another type needs a line here and an extern
// declaration in the header, or it will not link.
template std::optional<int> JsonIntegerAs<int>(const Json::Value &);
template std::optional<unsigned> JsonIntegerAs<unsigned>(const Json::Value &);
template std::optional<long> JsonIntegerAs<long>(const Json::Value &);
