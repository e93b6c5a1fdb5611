#include <quillon/json_text.h>

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace quillon {

Json::Value ReadJsonLenient(const std::string &text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

std::string CompactJsonText(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

} // namespace quillon
