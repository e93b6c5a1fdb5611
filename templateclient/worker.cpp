#include "worker.h"

#include "app_context.h"
#include "app_log.h"
#include "json_bounds.h"
#include "logged_request.h"
#include "protocol.h"
#include "server.h"

#include <array>
#include <string_view>

namespace {

using Handler = void (Worker::*)(const ClientRequest &, nlohmann::json &);

struct Route {
  std::string_view type;
  Handler handler;
  bool retemplate; // runs on the template images of the request's client
};

constexpr std::array kRoutes = {
    Route{"rotate", &Worker::rotate, false},
    Route{"set_images", &Worker::set_images, false},
    Route{"start_making_template", &Worker::start_making_template, false},
    Route{"denoise", &Worker::denoise, true},
    Route{"manual_anchor", &Worker::manual_anchor, true},
    Route{"auto_anchor", &Worker::auto_anchor, true},
    Route{"recog_number", &Worker::recog_number, true},
    Route{"recog_choice", &Worker::recog_choice, true},
    Route{"recog_rect", &Worker::recog_rect, true},
    Route{"scan", &Worker::scan, false},
};

} // namespace

Worker::Worker(AppContext &context) : m_context(context) {}

bool Worker::isLastClient(const ClientRequest &request) const {
  // Compared by owner: the kept pointer holds its connection's control block, so no later
  // connection can share it.
  return request.clientId == m_lastClientId && !request.connection.owner_before(m_lastConnection) &&
         !m_lastConnection.owner_before(request.connection);
}

Worker::~Worker() { end(); }

void Worker::start() {
  SPDLOG_INFO("Starting worker...");
  m_stop = false;
  m_thread = std::thread([this] { run(); });
}

void Worker::end() {
  if (!m_thread.joinable())
    return;
  SPDLOG_INFO("Stopping worker...");
  m_stop = true;
  m_context.wakeWorker();
  m_thread.join();
}

void Worker::run() {
  while (!m_stop) {
    auto request = m_context.waitForRequest(m_stop);
    if (!request)
      break;
    const nlohmann::json reply = answer(*request);
    // The next request is welcome before this reply goes out: a browser that answers a reply
    // at once must not find the server still busy with it.
    const auto type = request->message.find("type");
    m_context.finishRequest(type != request->message.end() && *type == "scan");
    if (m_server)
      m_server->publishResult(request->connection, reply, request->large);
  }
}

nlohmann::json Worker::answer(ClientRequest &request) {
  request.bytes = request.text.size();
  request.head = request.text.substr(0, kLoggedTextBytes + 4);
  // Measured first: a parser spends memory on every level and value the text declares.
  nlohmann::json reply;
  if (!jsonWithinBounds(request.text)) {
    reply = protocol::errorReply(protocol::kBadMessage, protocol::kTooComplexText);
  } else {
    nlohmann::json parsed = nlohmann::json::parse(request.text, nullptr, false);
    std::string().swap(request.text);
    if (parsed.is_discarded())
      reply = protocol::errorReply(protocol::kBadMessage, protocol::kNotJsonText);
    else if (!parsed.is_object())
      reply = protocol::errorReply(protocol::kBadMessage, protocol::kNotObjectText);
    else {
      request.message = std::move(parsed);
      return handle(request);
    }
  }
  std::string().swap(request.text);
  SPDLOG_ERROR("{0}", protocol::replyText(reply));
  return reply;
}

nlohmann::json Worker::handle(const ClientRequest &request) {
  nlohmann::json reply;
  std::string type;
  if (const auto member = request.message.find("type"); member != request.message.end()) {
    if (!member->is_string()) {
      m_lastClientId = request.clientId;
      m_lastConnection = request.connection;
      return protocol::errorReply(protocol::kBadParam, "参数错误：type不是String");
    }
    type = member->get<std::string>();
  }
  SPDLOG_INFO("message type: {0}", loggedRequestType(request));
  const auto route = std::find_if(kRoutes.begin(), kRoutes.end(),
                                  [&](const Route &candidate) { return candidate.type == type; });
  try {
    if (route == kRoutes.end()) {
      reply = protocol::errorReply(protocol::kUnsupportedType, protocol::kUnsupportedTypeText);
    } else if (!route->retemplate || isLastClient(request)) {
      (this->*route->handler)(request, reply);
    } else {
      // Another client speaks: its own images become the template images first.
      start_making_template(request, reply);
      if (reply.value("errorCode", -1) == protocol::kSuccess)
        (this->*route->handler)(request, reply);
    }
  } catch (const std::exception &error) {
    // A request the handlers did not foresee is answered, never left hanging.
    SPDLOG_ERROR("request {0} failed: {1}", loggedRequestType(request), error.what());
    reply = protocol::errorReply(protocol::kBadParam, "参数错误");
    reply["type"] = type;
  }
  m_lastClientId = request.clientId;
  m_lastConnection = request.connection;
  return reply;
}
