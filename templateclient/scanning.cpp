/*
 * Turns what the scanner interface delivers into files and data. scanCallback stores a picture as
 * a PNG in the context's image folder and records it in the scan status, while parseScannerList
 * and scannerIndex turn the scanner text into a map and a combo position. setScanContext has to
 * come before the first picture, which is otherwise dropped.
 */
#include "scanning.h"

#include "app_context.h"
#include "app_log.h"
#include "image_store.h"
#include "protocol.h"

#include <win/bitmap.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The callback's parameters carry no context, so it is kept here; atomic, so that it can be set
// and read on different threads.
std::atomic<AppContext *> g_scanContext{nullptr};

} // namespace

void setScanContext(AppContext *context) { g_scanContext = context; }

void scanCallback(const unsigned char *data, unsigned int length) {
  SPDLOG_INFO("image data length: {0}", length);
  AppContext *context = g_scanContext;
  if (context == nullptr)
    return;
  const std::string id = newUuidString();
  const fs::path bmp = context->imageFolder() / (id + ".bmp");
  const fs::path png = context->imageFolder() / (id + ".png");
  {
    // The enclosing block closes the stream, so the data is written out before readFile opens the
    // same file.
    std::ofstream out(bmp, std::ios::binary);
    if (!out) {
      SPDLOG_ERROR("Failed to open file({0}) for writing.", bmp.string());
      context->setScanStatus(protocol::kScanWriteFailed, "");
      return;
    }
    out.write(reinterpret_cast<const char *>(data), length);
  }
  const auto bytes = readFile(bmp);
  Gdiplus::Status status = Gdiplus::GenericError;
  const auto bitmap =
      bytes ? Gdiplus::Bitmap::FromMemory(std::as_bytes(std::span(*bytes)), &status) : nullptr;
  CLSID encoder{};
  // GetEncoderClsid returns an index, so 0 is a success and only a negative value means no
  // encoder.
  if (!bitmap || GetEncoderClsid("image/png", &encoder) < 0 ||
      bitmap->Save(png, encoder) != Gdiplus::Ok) {
    SPDLOG_ERROR("Failed to convert bmp to png.");
    context->setScanStatus(protocol::kScanConvertFailed, "");
    return; // the ".bmp" file stays for a look at what came
  }
  std::error_code ignored;
  fs::remove(bmp, ignored);
  if (!context->setScanStatus(0, png.string()))
    fs::remove(png, ignored); // a late page of a scan already answered
}

bool stopCallback() { return false; }

int GetEncoderClsid(const char *mimeType, CLSID *clsid) {
  const auto encoders = Gdiplus::GetImageEncoders();
  for (std::size_t index = 0; index < encoders.size(); ++index) {
    if (mimeType != nullptr && encoders[index].MimeType == mimeType) {
      *clsid = encoders[index].Clsid;
      return static_cast<int>(index);
    }
  }
  return -1;
}

std::optional<std::map<int, std::string>> parseScannerList(const std::string &text) {
  // Nothing means the text could not be read, and the caller keeps its old list; "[]" gives an
  // empty map, which is shown as no scanner.
  nlohmann::json list;
  try {
    list = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error &error) {
    SPDLOG_WARN("parse error at byte {0}", error.byte);
    return std::nullopt;
  }
  if (!list.is_array()) {
    SPDLOG_WARN("json isn't an array");
    return std::nullopt;
  }
  std::map<int, std::string> scanners;
  for (const auto &element : list) {
    // Elements without an integer id and a text name name no scanner.
    if (!element.is_object())
      continue;
    const auto id = element.find("Id");
    const auto name = element.find("ProductName");
    if (id == element.end() || name == element.end() || !id->is_number_integer() ||
        !name->is_string())
      continue;
    scanners[id->get<int>()] = name->get<std::string>();
  }
  return scanners;
}

int scannerIndex(const std::map<int, std::string> &scanners, const std::string &chosen) {
  // With {2: A, 5: B}, B gives 1. A name that is not listed, or an empty map, gives 0.
  int index = 0;
  int found = 0;
  for (const auto &[id, name] : scanners) {
    if (name == chosen)
      found = index;
    ++index;
  }
  return found;
}
