// What the web page of the local-upload page asks by navigating to its own page with a
// query: the ticked rows ("selected_ids") and, with "action" and "sponsor=", a job for the
// first of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr char kInvalidRequestText[] = "网页请求无效：";

struct LocalUploadRequest {
  std::map<std::string, std::string> query;
  std::vector<std::int64_t> selectedIds; // empty when the query has no selected_ids
  std::optional<std::string> action;     // set only when the request starts a job
  std::string invalid;                   // why the request is refused; empty when it is not
};

// Splits the URL's query (nothing is decoded but "%2C" in selected_ids) and checks it: every
// piece of selected_ids a decimal id of a listed scan (a trailing "," allowed), a job's
// action "upload", "delete" or "reupload" with an id to work on.
LocalUploadRequest ParseLocalUploadRequest(const std::string &url,
                                           const std::set<std::int64_t> &listedIds);
