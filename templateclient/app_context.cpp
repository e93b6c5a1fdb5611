#include "app_context.h"

#include "image_store.h"

AppContext &AppContext::instance() {
  static AppContext context(imageStoreFolder());
  return context;
}

AppContext::AppContext(std::filesystem::path imageFolder)
    : m_server(*this), m_worker(*this), m_imageFolder(std::move(imageFolder)) {}

AppContext::~AppContext() { end(); }

void AppContext::queueRequest(ClientRequest request) {
  std::lock_guard lock(m_mutex);
  m_busy.exchange(true);
  m_requests.push_back(std::move(request));
}

std::optional<ClientRequest> AppContext::popRequest() {
  std::lock_guard lock(m_mutex);
  if (m_requests.empty())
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
    m_scanStatus = ScanStatus();
  }
}

void AppContext::setScanStatus(std::uint16_t code, const std::string &path) {
  std::lock_guard lock(m_mutex);
  m_scanStatus.code = code;
  if (code == 0)
    m_scanStatus.files.push_back(path);
}

ScanStatus AppContext::scanStatus() {
  std::lock_guard lock(m_mutex);
  return m_scanStatus;
}

void AppContext::setImages(const std::string &clientId, std::vector<std::string> imageIds) {
  std::lock_guard lock(m_mutex);
  m_clientImages[clientId] = std::move(imageIds);
}

std::vector<std::string> AppContext::getImages(const std::string &clientId) {
  std::lock_guard lock(m_mutex);
  const auto found = m_clientImages.find(clientId);
  return found == m_clientImages.end() ? std::vector<std::string>() : found->second;
}

void AppContext::end() {
  m_worker.end();
  m_server.end();
}
