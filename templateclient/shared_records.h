// The records the template client's threads hand each other through the shared context.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Session;

// One request of a browser, queued by the server for the worker.
struct ClientRequest {
  std::string clientId;              // the client key of the connection that sent it
  std::weak_ptr<Session> connection; // the connection its reply goes to
  nlohmann::json message;            // the parsed request, always an object (parsed by the worker)
  std::size_t bytes = 0;  // the size of its text
  std::string head;       // the beginning of its text, for the log
  std::string text;       // the text as received, until the worker has parsed it
  bool large = false;     // it held the server's one slot for large messages
};

// A scan order handed from the worker to the scan timer.
struct ScanRequest {
  std::uint32_t serial = 0;   // tells one scan's statuses and pages from another's
  bool pending = false;       // posted by the worker, cleared when the timer takes it
  std::int32_t pageCount = 0; // 2, or 4 for both volumes
  bool setupOption = false;
  bool redEnhance = false;
  bool showUI = false; // also lifts the worker's time limit
};

// Scan progress handed from the scan timer and the scanner callback back to the worker.
struct ScanStatus {
  std::uint32_t serial = 0;       // the scan it belongs to
  std::uint16_t code = 0;         // 0 while pages arrive, else a scan status code
  std::vector<std::string> files; // the pages' PNG files, in order of arrival
};
