// Tracking logs of security-relevant requests and the chat robot's notice.
#include "netwkserver.h"

#include "applogger.h"
#include "globals.h"
#include "httprequest.h"
#include "replyvalues.h"
#include "secretmask.h"
#include "textconvert.h"

#include <atomic>
#include <ctime>
#include <regex>

#include <json/writer.h>

namespace {

constexpr int kDataQueryPageId = 7;

// One row per logged request. The path is compared whole, and the row supplies the record's fixed
// texts and picks the sender.
struct TrackedOperation {
  const char *path;
  bool auth;
  const char *page;
  const char *bz;
  int bt;
  const char *desc;
  // When true, the row counts only while CurrentPageId() equals kDataQueryPageId. With no reader
  // set that call gives -1, so nothing is sent.
  bool dataQueryPageOnly;
};

// Each path occurs once, so TrackRequest can stop at the first match.
constexpr TrackedOperation kTrackedOperations[] = {
    {"/api/auth/login", true, "登录页", "登录", 6, "用户登录", false},
    {"/api/scanner/set_paper_template_config", false, "模板设置", "修改模板", 4,
     "用户保存扫描模板，记录考试科目名称、考试ID、模板ID", false},
    {"/api/scanner/scan_standard_answers", false, "答案扫描", "保存答案", 4,
     "用户保存客观题答案，记录考试科目名称、考试ID、模板ID、答案内容", false},
    {"/api/scanner/remove_scan_result_by_param", false, "数据查询", "识别结果处理", 2,
     "用户删除识别结果数据，记录考试科目名称、考试ID、科目ID、准考证号", false},
    {"/api/scanner/create_scan_result_batch", false, "数据查询", "识别结果处理", 4,
     "用户修改识别结果数据，记录考试科目名称、考试ID、科目ID、准考证号", true},
};

// Atomic because the reader may be set on one thread while a request is tracked on another. Null
// until SetCurrentPageIdReader is called.
std::atomic<int (*)()> g_currentPageIdReader{nullptr};

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct instead of the C library's shared one, so concurrent
  // requests do not overwrite each other's time.
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: 125 and 0 print as 2025-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Secrets never reach a tracking record.
Json::Value MaskedParams(const Json::Value &requestBody) {
  // An array, a null or a plain value has no members to look up, so it is wrapped under "body" and
  // params is an object in every case.
  if (!requestBody.isObject()) {
    Json::Value params(Json::objectValue);
    params["body"] = requestBody;
    return params;
  }
  // Masking works on a copy, since the caller's body must keep its real values. Only top-level
  // keys that are present are replaced, and none is added.
  Json::Value params = requestBody;
  for (const char *key : {"password", "oldPassword", "newPassword", "token", "refreshToken"})
    if (params.isMember(key))
      params[key] = kMaskedSecret;
  return params;
}

// Builds the fields that both senders share; SendAuthTrackingLog adds the account on top.
Json::Value BaseRecord(const std::string &page, const std::string &bz, int bt, bool succeeded,
                       const std::string &desc, const Json::Value &sapi) {
  Json::Value record(Json::objectValue);
  record["sr"] = "YUJ";
  record["time"] = LocalTimeText();
  record["page"] = page;
  record["bz"] = bz;
  record["bt"] = bt;
  // Inverted against the flag: 0 stands for success, 1 for failure.
  record["rs"] = succeeded ? 0 : 1;
  record["desc"] = desc;
  record["sapi"] = sapi;
  std::string ip;
  for (const std::string &address : g_vecIpAddresses)
    ip += (ip.empty() ? "" : ";") + address;
  if (!ip.empty())
    record["ip"] = ip;
  return record;
}

} // namespace

void SetCurrentPageIdReader(int (*reader)()) { g_currentPageIdReader = reader; }

int CurrentPageId() {
  // Loaded once, so the pointer tested for null is the one that is called.
  int (*reader)() = g_currentPageIdReader.load();
  return reader != nullptr ? reader() : -1;
}

std::string TrackedPath(const std::string &url) {
  static const std::regex pattern("https?://.*(/api.*)");
  std::smatch match;
  if (!std::regex_match(url, match, pattern))
    return {};
  return match[1].str();
}

// Sends at most one record per request. The table holds no tracking-log path, so passing a
// tracking post through here would not start another one.
void NetwkServer::TrackRequest(const std::string &url, const Json::Value &requestBody, int result) {
  const std::string path = TrackedPath(url);
  if (path.empty())
    return;
  for (const TrackedOperation &operation : kTrackedOperations) {
    if (path != operation.path)
      continue;
    if (operation.dataQueryPageOnly && CurrentPageId() != kDataQueryPageId)
      return;
    Json::Value sapi(Json::objectValue);
    sapi["url"] = path;
    sapi["params"] = MaskedParams(requestBody);
    std::string errorText;
    // Zero counts as a failed request, just as negative results do.
    const bool succeeded = result >= 1;
    const int sent = operation.auth
                         ? SendAuthTrackingLog(ReplyString(requestBody, "account").value_or(""),
                                               operation.page, operation.bz, operation.bt,
                                               succeeded, operation.desc, sapi, errorText)
                         : SendBizTrackingLog(operation.page, operation.bz, operation.bt, succeeded,
                                              operation.desc, sapi, errorText);
    // A failed record is only logged; the method returns nothing, so the tracked request's own
    // outcome is untouched.
    if (sent < 0)
      AppLogger::Instance()->Log(kLogWarn, "等保日志埋点失败. Error Code: %d. Detail: %s", sent,
                                 errorText.c_str());
    return;
  }
}

int NetwkServer::SendAuthTrackingLog(std::string account, std::string page, std::string bz, int bt,
                                     bool succeeded, std::string desc, const Json::Value &sapi,
                                     std::string &errorText) {
  Json::Value record = BaseRecord(page, bz, bt, succeeded, desc, sapi);
  record["account"] = account;
  return Request(errorText, record, BusinessLogUrl("/api/tracking-log/auth"), kRequestPost, false,
                 true);
}

int NetwkServer::SendBizTrackingLog(std::string page, std::string bz, int bt, bool succeeded,
                                    std::string desc, const Json::Value &sapi,
                                    std::string &errorText) {
  Json::Value record = BaseRecord(page, bz, bt, succeeded, desc, sapi);
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  // Logged before the post, so the record is in the local log even when sending fails.
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] %s", __FILE__, __LINE__,
                             Json::writeString(builder, record).c_str());
  return Request(errorText, record, BusinessLogUrl("/api/tracking-log/biz"), kRequestPost, false,
                 true);
}

int NetwkServer::PostRobotMessage(const char *webhookUrl, std::string title, std::string text) {
  Json::Value notice(Json::objectValue);
  notice["msgtype"] = "markdown";
  notice["markdown"]["title"] = title;
  notice["markdown"]["text"] = text;
  // Kept in a variable because HttpRequest gets a bare pointer into it. The length is taken after
  // the conversion, which can change the byte count.
  const std::string body = AnsiToUtf8(CompactJson(notice));
  std::string reply;
  return HttpRequest(webhookUrl, &reply, body.data(), static_cast<int>(body.size()),
                     "Content-Type: application/json\r\n", "POST");
}
