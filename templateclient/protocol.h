// The template client's protocol with the browser: one JSON object a message each way.
// Replies carry `type`, `errorCode` (0 for success), `errorMessage` and `data`; the server's
// own replies only the code and the message.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace protocol {

enum ErrorCode : int {
  kSuccess = 0,
  kBadMessage = 10000, // not JSON, or not an object
  kUnsupportedType = 10001,
  kBusy = 10002,     // another request is queued or running
  kBadParam = 10003, // a parameter is missing or wrong
  kScanSetupFailed = 20000,
  kScanStartFailed = 20001,
  kScanWriteFailed = 20002,
  kScanConvertFailed = 20003,
  kScanIncomplete = 20004,
  kStoreImageFailed = 20005,
  kNoImages = 20006,
  kReadImageFailed = 20007,
  kLibraryNotJson = 20008,
  kLibraryNoResult = 20009,
  kNoScanner = 20010,
  kScanEnded = 20011,
};

inline constexpr char kNotJsonText[] = "消息格式错误：不是JSON";
inline constexpr char kNotObjectText[] = "消息格式错误：不是一个JSON Object";
inline constexpr char kUnsupportedTypeText[] = "不支持的类型";
inline constexpr char kBusyText[] = "正在处理，请稍后再试";
inline constexpr char kTooComplexText[] = "消息格式错误：JSON嵌套过深或元素过多";

// {"errorCode": code, "errorMessage": message}.
nlohmann::json errorReply(int code, const std::string &message);

// The reply as sent: compact, keys in ascending byte order, characters outside ASCII as
// UTF-8 (bytes that are not UTF-8 become U+FFFD).
std::string replyText(const nlohmann::json &reply);

} // namespace protocol
