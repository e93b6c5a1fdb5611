/*
 * Turns the page's query into either a plain selection, a job, or a refusal with its reason. The
 * ids are parsed and checked against the listed scans before the action is looked at, so a bad id
 * refuses the request whether or not it asks for a job.
 */
#include "localrequest.h"

#include <texthelpers.h>

#include <algorithm>
#include <charconv>

namespace {

constexpr const char *kActions[] = {"upload", "delete", "reupload"};

std::optional<std::int64_t> DecimalId(const std::string &piece) {
  std::int64_t id = 0;
  const char *end = piece.data() + piece.size();
  const auto [at, error] = std::from_chars(piece.data(), end, id);
  // Overflow sets the error, and "12a" stops short of the end. The sign test also catches "-0",
  // which would otherwise parse as 0.
  if (piece.empty() || error != std::errc() || at != end || piece.front() == '-')
    return std::nullopt;
  return id;
}

std::string CommasDecoded(const std::string &value) {
  std::string text;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value.compare(at, 3, "%2C") == 0) {
      text += ',';
      // The loop's own step passes the third character, so "1%2C2" becomes "1,2".
      at += 2;
    } else {
      text += value[at];
    }
  }
  return text;
}

std::string Refused(const std::string &reason) { return kInvalidRequestText + reason; }

} // namespace

LocalUploadRequest ParseLocalUploadRequest(const std::string &url,
                                           const std::set<std::int64_t> &listedIds) {
  LocalUploadRequest request;
  request.query = SplitUrlQuery(url);
  std::string selected;
  if (auto found = request.query.find("selected_ids"); found != request.query.end())
    selected = CommasDecoded(found->second);
  std::vector<std::int64_t> ids;
  for (const std::string &piece : SplitString(selected, ',')) {
    const std::optional<std::int64_t> id = DecimalId(piece);
    if (!id) {
      request.invalid = Refused("扫描编号“" + piece + "”无效");
      return request;
    }
    ids.push_back(*id);
  }
  for (std::int64_t id : ids)
    if (listedIds.count(id) == 0) {
      request.invalid = Refused("扫描 " + std::to_string(id) + " 不在当前列表中");
      return request;
    }
  request.selectedIds = std::move(ids);
  const auto action = request.query.find("action");
  // Without both members this is only a selection: the ids are kept and the action stays unset.
  // Just the presence of "sponsor" counts, not its value.
  if (action == request.query.end() || request.query.count("sponsor") == 0)
    return request;
  if (std::find(std::begin(kActions), std::end(kActions), action->second) == std::end(kActions))
    request.invalid = Refused("未知的操作“" + action->second + "”");
  else if (request.selectedIds.empty())
    request.invalid = Refused("未指明要处理的扫描");
  if (!request.invalid.empty()) {
    // A refused job hands back no ids, so they cannot be taken for a valid selection.
    request.selectedIds.clear();
    return request;
  }
  request.action = action->second;
  return request;
}
