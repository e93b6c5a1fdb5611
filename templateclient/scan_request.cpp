// The scan request of the worker: the scan is posted for the window's scan timer, which drives
// the scanner; the worker polls what arrives and answers with the pages or the failure.
#include "app_context.h"
#include "app_log.h"
#include "image_store.h"
#include "protocol.h"
#include "request_params.h"
#include "text_convert.h"
#include "worker.h"

#include <win/tick_clock.h>

#include <chrono>
#include <filesystem>
#include <thread>

using nlohmann::json;

namespace {

constexpr ULONGLONG kScanTimeLimit = 30000;
constexpr auto kPollPause = std::chrono::milliseconds(100);

// A flag of the param: true only for a boolean true (another type counts as missing).
bool flag(const json *param, const char *key) {
  const json *value = param ? member(*param, key) : nullptr;
  return value && value->is_boolean() && value->get<bool>();
}

// The failures a scan reports, with the message each has (none for the page failures).
const char *failureMessage(std::uint16_t code) {
  switch (code) {
  case protocol::kScanSetupFailed:
    return "配置扫描仪发生错误";
  case protocol::kScanStartFailed:
    return "扫描失败";
  case protocol::kNoScanner:
    return "请确认是否正常连接扫描仪";
  default:
    return nullptr;
  }
}

} // namespace

void Worker::scan(const ClientRequest &request, json &reply) {
  reply["type"] = "scan";
  const json *param = member(request.message, "param");
  if (param && !param->is_object())
    param = nullptr; // read as an empty object
  const bool redEnhance = flag(param, "red_enhance");
  const bool showUI = flag(param, "show_ui");
  const int pages = flag(param, "ab") ? 4 : 2;
  m_context.postScan({0, true, pages, false, redEnhance, showUI});
  const ULONGLONG start = GetTickCount64();
  while (!m_stop) {
    const ScanStatus status = m_context.scanStatus();
    const int received = static_cast<int>(status.files.size());
    if (status.code != 0 && status.code != protocol::kScanEnded) {
      reply["errorCode"] = status.code;
      if (const char *message = failureMessage(status.code))
        reply["errorMessage"] = message;
      return;
    }
    if (received == pages) {
      SPDLOG_INFO("client({0}): scan done!", request.clientId);
      json items = json::array();
      std::vector<std::string> ids;
      for (const std::string &file : status.files) {
        const std::string id = std::filesystem::path(file).stem().string();
        items.push_back({{"id", id}, {"base64", pngDataUrl(convertPngToBase64(file))}});
        ids.push_back(id);
      }
      succeed(reply, std::move(items));
      m_context.setImages(request, std::move(ids));
      return;
    }
    if (status.code == protocol::kScanEnded) {
      fail(reply, protocol::kScanEnded, string_format("扫描已结束，扫描图像%d页", received));
      return;
    }
    if (!showUI && GetTickCount64() - start >= kScanTimeLimit) {
      fail(reply, protocol::kScanIncomplete,
           string_format("应扫描%d张，实际只扫描%d张，请重新扫描", pages / 2, received / 2));
      return;
    }
    std::this_thread::sleep_for(kPollPause);
  }
}
