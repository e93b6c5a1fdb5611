/*
 * Converts between JSON text and jsoncpp values, with a forgiving reader and a strict one that
 * puts its complaint in words. The strict path checks the encoding first and parses only text that
 * passes, so a bad byte is reported by its offset. No state is kept between calls.
 */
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
    // The result and the errors are ignored on purpose: after a syntax error the caller gets
    // whatever value the reader left.
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception &) {
    return Json::Value(); // nested past the reader's depth limit
  }
  return value;
}

std::string TextEncodingFault(const std::string &text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    // The lowest code point that needs this length; a smaller one is an overlong form.
    unsigned int smallest = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      smallest = 0x10000;
    } else {
      return "byte " + std::to_string(i) + " is not UTF-8";
    }
    // Must precede the loop below, which reads up to byte i + length - 1.
    if (i + length > size)
      return "byte " + std::to_string(i) + " is not UTF-8 (the text ends inside a character)";
    // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, leaving 2, and the loop
    // makes 0x82, then 0x20AC.
    unsigned int code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80)
        return "byte " + std::to_string(i) + " is not UTF-8";
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 is overlong, ED A0 80 a surrogate, F4 90
    // 80 80 is 0x110000.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return "byte " + std::to_string(i) + " is not UTF-8";
    i += length;
  }
  return {};
}

bool ParseJsonText(const std::string &text, Json::Value &out, std::string &problem) {
  // What is parsed is handed on and written out again: it must stay valid UTF-8.
  if (std::string fault = TextEncodingFault(text); !fault.empty()) {
    problem = fault;
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Text after the first complete value is an error too.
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
    // Without a further line feed, find gives npos; the clamp makes the rest the last line.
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
