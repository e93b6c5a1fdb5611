// The template client's shared state: the request queue and the busy flags, the hand-over
// records of scanning, each client's images, and the server and the worker. One lock guards
// the queue, the scan records and the image lists; it is held briefly and never across a
// call into a library, the network or the file system.
#pragma once

#include "server.h"
#include "shared_records.h"
#include "worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AppContext {
public:
  // The process's shared state, its images in the local application-data folder "brisel".
  static AppContext &instance();

  // A shared state whose images live in the folder.
  explicit AppContext(std::filesystem::path imageFolder);
  ~AppContext();
  AppContext(const AppContext &) = delete;
  AppContext &operator=(const AppContext &) = delete;

  // Server side: false while a request is queued or running (no lock taken).
  bool isBusy() const { return m_busy; }
  // Server side: marks the context busy and queues the request.
  void queueRequest(ClientRequest request);
  // Worker side: the oldest queued request, removed from the queue; waits for one while the
  // queue is empty, and returns nothing once stop is set (see wakeWorker).
  std::optional<ClientRequest> waitForRequest(const std::atomic<bool> &stop);
  // Wakes a worker waiting for a request, so that it sees its stop flag.
  void wakeWorker();
  // Worker side, after the reply went out: the next request may come; after a scan the
  // scanning flag and the scan status are reset too.
  void finishRequest(bool wasScan);

  // Worker side: posts the scan for the scan timer (busy and scanning from now on) under a new
  // serial; the status starts afresh for it.
  void postScan(ScanRequest request);
  // Scan timer: the posted scan, taken; its statuses and pages count from now on.
  std::optional<ScanRequest> takeScanRequest();
  // A status or (code 0) a page of the scan the timer took last; false when dropped because
  // the worker has moved on to another scan. The first failure of a scan stays until the
  // reply; pages after it are still counted.
  bool setScanStatus(std::uint16_t code, const std::string &path);
  ScanStatus scanStatus();
  bool isScanning() const { return m_scanning; }

  // Replaces the list of image ids of the request's client, while the request's connection
  // still holds its key: once it has gone the key may be another connection's, whose images
  // these are not.
  void setImages(const ClientRequest &request, std::vector<std::string> imageIds);
  // The client's image ids in page order; empty when it has none.
  std::vector<std::string> getImages(const std::string &clientId);
  // Drops the client's list: its connection has gone, or a new one takes its key.
  void forgetImages(const std::string &clientId);

  const std::filesystem::path &imageFolder() const { return m_imageFolder; }
  Server &server() { return m_server; }
  Worker &worker() { return m_worker; }

  // Stops the worker, then the server, and waits for both threads.
  void end();

private:
  std::mutex m_mutex;
  std::condition_variable m_requestQueued;
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_scanning{false};
  ScanRequest m_scanRequest;
  ScanStatus m_scanStatus;
  std::uint32_t m_lastScanSerial = 0;
  std::uint32_t m_takenScanSerial = 0; // the scan whose statuses are taken
  std::deque<ClientRequest> m_requests;
  Server m_server;
  Worker m_worker;
  std::map<std::string, std::vector<std::string>> m_clientImages;
  const std::filesystem::path m_imageFolder;
};
