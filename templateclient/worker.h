// The request worker: takes the requests the server queued, one at a time, runs each over the
// image store and the image-analysis library, and hands the reply to the server. Every
// handler runs on the worker thread and fills the reply, so every request is answered.
#pragma once

#include "shared_records.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>

class AppContext;
class Server;

class Worker {
public:
  explicit Worker(AppContext &context);
  ~Worker();
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  // The server that publishes the replies.
  void setServer(Server *server) { m_server = server; }
  // Starts the worker thread; returns at once.
  void start();
  // The worker thread: takes and answers requests until end().
  void run();
  // Stops the worker thread after the request it runs, and waits for it.
  void end();

  // Runs one request and returns its reply (dispatch and re-template rule).
  nlohmann::json handle(const ClientRequest &request);

  // Request handlers: each fills the reply.
  void rotate(const ClientRequest &request, nlohmann::json &reply);
  void set_images(const ClientRequest &request, nlohmann::json &reply);
  void start_making_template(const ClientRequest &request, nlohmann::json &reply);
  void denoise(const ClientRequest &request, nlohmann::json &reply);

private:
  AppContext &m_context;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  Server *m_server = nullptr;
  std::string m_lastClientId; // the client of the last request handled
};
