/*
 * Hands work between threads: requests pass from the server side through a queue to the worker,
 * and scans from the worker to the scan timer through a single record. Serial numbers tie each
 * scan's statuses to the scan they belong to. Status and image lists are returned as copies, so
 * callers hold no reference into guarded data.
 */
#include "app_context.h"

#include "image_store.h"
#include "protocol.h"

AppContext &AppContext::instance() {
  static AppContext context(imageStoreFolder());
  return context;
}

// The server and the worker get a reference to a context whose image lists and folder are not
// constructed yet, so their constructors must not use those.
AppContext::AppContext(std::filesystem::path imageFolder)
    : m_server(*this), m_worker(*this), m_imageFolder(std::move(imageFolder)) {}

// Members are destroyed in reverse order, the image lists before the worker and the server, so
// both threads must have stopped by then.
AppContext::~AppContext() { end(); }

void AppContext::queueRequest(ClientRequest request) {
  {
    std::lock_guard lock(m_mutex);
    m_busy.exchange(true);
    m_requests.push_back(std::move(request));
  }
  m_requestQueued.notify_one();
}

std::optional<ClientRequest> AppContext::waitForRequest(const std::atomic<bool> &stop) {
  std::unique_lock lock(m_mutex);
  m_requestQueued.wait(lock, [&] { return stop || !m_requests.empty(); });
  // Stop wins over waiting requests; those stay in the queue.
  if (stop)
    return std::nullopt;
  ClientRequest request = std::move(m_requests.front());
  m_requests.pop_front();
  return request;
}

void AppContext::finishRequest(bool wasScan) {
  std::lock_guard lock(m_mutex);
  m_busy.exchange(false);
  if (wasScan) {
    m_scanning.exchange(false);
    m_scanStatus = ScanStatus{m_scanStatus.serial, 0, {}};
  }
}

void AppContext::postScan(ScanRequest request) {
  std::lock_guard lock(m_mutex);
  m_busy.exchange(true);
  m_scanning.exchange(true);
  request.serial = ++m_lastScanSerial;
  request.pending = true;
  m_scanRequest = request;
  m_scanStatus = ScanStatus();
  m_scanStatus.serial = request.serial;
}

std::optional<ScanRequest> AppContext::takeScanRequest() {
  std::lock_guard lock(m_mutex);
  if (!m_scanRequest.pending)
    return std::nullopt;
  m_scanRequest.pending = false;
  m_takenScanSerial = m_scanRequest.serial;
  return m_scanRequest;
}

void AppContext::wakeWorker() {
  // Under the lock, so that a worker between its check and its wait cannot miss it.
  std::lock_guard lock(m_mutex);
  m_requestQueued.notify_all();
}

bool AppContext::setScanStatus(std::uint16_t code, const std::string &path) {
  std::lock_guard lock(m_mutex);
  // With scan 4 taken and scan 5 just posted, the status carries 5 and the taken serial is 4, so
  // late results of scan 4 are dropped until the timer takes scan 5.
  if (m_scanStatus.serial != m_takenScanSerial)
    return false;
  // Judged by the code stored so far, before the new one: 0 and kScanEnded are no failures and may
  // be replaced.
  const bool failed = m_scanStatus.code != 0 && m_scanStatus.code != protocol::kScanEnded;
  if (code == 0)
    m_scanStatus.files.push_back(path);
  if (!failed)
    m_scanStatus.code = code;
  return true;
}

ScanStatus AppContext::scanStatus() {
  std::lock_guard lock(m_mutex);
  return m_scanStatus;
}

void AppContext::setImages(const ClientRequest &request, std::vector<std::string> imageIds) {
  // A key is given again only after its connection has gone, and the new connection's first
  // step (forgetImages) takes this lock: checked under it, no result lands after that step.
  std::lock_guard lock(m_mutex);
  if (request.connection.expired())
    return;
  m_clientImages[request.clientId] = std::move(imageIds);
}

std::vector<std::string> AppContext::getImages(const std::string &clientId) {
  std::lock_guard lock(m_mutex);
  const auto found = m_clientImages.find(clientId);
  return found == m_clientImages.end() ? std::vector<std::string>() : found->second;
}

void AppContext::forgetImages(const std::string &clientId) {
  std::lock_guard lock(m_mutex);
  m_clientImages.erase(clientId);
}

void AppContext::end() {
  m_worker.end();
  m_server.end();
}
