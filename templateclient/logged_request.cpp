/*
 * Builds bounded log texts from a request's type, size and first bytes.
 */
#include "logged_request.h"

#include <fmt/format.h>

std::string boundedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit)
    return std::string(text);
  // With limit 4 and a two-byte character at bytes 3 and 4, the cut moves back to 3. The dots come
  // on top of the limit.
  std::size_t end = limit;
  // Back to the start of a UTF-8 sequence, so the cut never leaves half a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return std::string(text.substr(0, end)) + "...";
}

std::string loggedRequestType(const ClientRequest &request) {
  // A message that is not an object finds nothing and gives an empty type.
  const auto type = request.message.find("type");
  if (type == request.message.end() || !type->is_string())
    return {};
  return boundedText(type->get_ref<const std::string &>(), kLoggedTypeBytes);
}

std::string loggedRequestText(const ClientRequest &request) {
  return fmt::format("type {}, {} bytes: {}", loggedRequestType(request), request.bytes,
                     boundedText(request.head, kLoggedTextBytes));
}
