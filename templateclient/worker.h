// The request worker: takes the requests the server queued, one at a time, runs each over the
// image store and the image-analysis library, and hands the reply to the server. Every
// handler runs on the worker thread and fills the reply, so every request is answered.
#pragma once

#include "analysis_library.h"
#include "shared_records.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class AppContext;
class Server;
class Session;

// A rect as the analysis library takes it: left, top, width, height.
struct DrawnRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Worker {
public:
  explicit Worker(AppContext &context);
  ~Worker();
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  // The server that publishes the replies.
  void setServer(Server *server) { m_server = server; }
  // The analysis calls (libvorm's unless a test scripts them); set before start().
  void setAnalysisLibrary(AnalysisLibrary library);
  // Starts the worker thread; returns at once.
  void start();
  // The worker thread: takes and answers requests until end().
  void run();
  // Stops the worker thread after the request it runs, and waits for it.
  void end();

  // Parses the request's text within bounds and runs it: its reply.
  nlohmann::json answer(ClientRequest &request);
  // Runs one parsed request and returns its reply (dispatch and re-template rule).
  nlohmann::json handle(const ClientRequest &request);

  // Request handlers: each fills the reply.
  void rotate(const ClientRequest &request, nlohmann::json &reply);
  void set_images(const ClientRequest &request, nlohmann::json &reply);
  void start_making_template(const ClientRequest &request, nlohmann::json &reply);
  void denoise(const ClientRequest &request, nlohmann::json &reply);
  void manual_anchor(const ClientRequest &request, nlohmann::json &reply);
  void recog_rect(const ClientRequest &request, nlohmann::json &reply);
  void auto_anchor(const ClientRequest &request, nlohmann::json &reply);
  void recog_number(const ClientRequest &request, nlohmann::json &reply);
  void recog_choice(const ClientRequest &request, nlohmann::json &reply);
  // Posts the scan for the scan timer and waits for its pages or its failure.
  void scan(const ClientRequest &request, nlohmann::json &reply);

private:
  // What a number or choice request asks of the library.
  struct AreaRequest {
    const nlohmann::json *param;
    int position; // of the image in the client's list
    DrawnRect rect;
    bool isDenoise;
  };

  // Whether the request comes from the connection of the last request handled.
  bool isLastClient(const ClientRequest &request) const;
  // Hands the param's recognition settings to the library when it carries a `config`.
  void applyRecognitionConfig(const nlohmann::json &param);
  // manual_anchor and recog_rect: the one rectangle the library finds in the rect.
  void recognizeOneRect(const ClientRequest &request, nlohmann::json &reply, const char *type,
                        const char *noResultMessage);
  // Logs a number or choice request and runs its checks; nothing (and the reply failed) when
  // one fails.
  std::optional<AreaRequest> readAreaRequest(const ClientRequest &request, nlohmann::json &reply,
                                             const char *type);
  // The reply from the library's answer to a number or choice request.
  void answerArea(nlohmann::json &reply, const char *text, const char *noResultMessage);

  AppContext &m_context;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  Server *m_server = nullptr;
  AnalysisLibrary m_analysis = vormAnalysis();
  // The client and the connection of the last request handled: a later connection of the
  // same id is another client.
  std::string m_lastClientId;
  std::weak_ptr<Session> m_lastConnection;
};
