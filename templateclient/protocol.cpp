#include "protocol.h"

namespace protocol {

nlohmann::json errorReply(int code, const std::string &message) {
  return {{"errorCode", code}, {"errorMessage", message}};
}

std::string replyText(const nlohmann::json &reply) {
  // nlohmann::json keeps object keys in a std::map, so they come out in byte order.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace protocol
