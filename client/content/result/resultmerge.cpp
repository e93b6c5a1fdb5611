/*
 * Merges two submission texts so that added rows replace existing rows of the same paper or the
 * same file. The papers and urls of the added text are gathered first, then each list is rebuilt
 * from the old rows that remain, followed by the added ones.
 */
#include "resultmerge.h"

#include <jsontext.h>
#include <network/replyvalues.h>

#include <array>
#include <set>

namespace {

constexpr std::array<const char *, 6> kLists = {"image",  "image1",  "image2",
                                                "result", "result1", "result2"};

std::string Text(const Json::Value &row, const char *key) {
  return ReplyIdText(row, key).value_or(std::string());
}

// The paper a row belongs to; empty for a paper without an exam number.
std::string PaperKey(const Json::Value &row) {
  const std::string examNo = Text(row, "examNo");
  if (examNo.empty())
    return {};
  // The line breaks keep the parts apart, so course "1" with number "23" differs from course "12"
  // with number "3".
  return Text(row, "examCourseId") + '\n' + examNo + '\n' + Text(row, "volumeType");
}

bool IsSubmission(const Json::Value &value) {
  if (!value.isObject())
    return false;
  // A list that is absent passes and counts as empty; one that is not an array rejects the whole
  // text.
  for (const char *list : kLists)
    if (const Json::Value *rows = ReplyMember(value, list); rows != nullptr && !rows->isArray())
      return false;
  return true;
}

} // namespace

std::optional<std::string> MergeSubmissionTexts(const std::string &existing,
                                                const std::string &added) {
  const std::optional<Json::Value> old = ParseJson(existing);
  const std::optional<Json::Value> fresh = ParseJson(added);
  if (!old || !fresh || !IsSubmission(*old) || !IsSubmission(*fresh))
    return std::nullopt;

  // Shared by all six lists: an added row in "result" also drops that paper's old row from
  // "image1". Empty keys and urls stay out, so rows lacking them do not match each other.
  std::set<std::string> papers, files;
  for (const char *list : kLists)
    for (const Json::Value &row : (*fresh)[list]) {
      if (std::string key = PaperKey(row); !key.empty())
        papers.insert(std::move(key));
      if (std::string url = Text(row, "url"); !url.empty())
        files.insert(std::move(url));
    }

  Json::Value merged(Json::objectValue);
  for (const char *list : kLists) {
    Json::Value rows(Json::arrayValue);
    if (const Json::Value *kept = ReplyMember(*old, list))
      for (const Json::Value &row : *kept)
        if (!papers.count(PaperKey(row)) && !files.count(Text(row, "url")))
          rows.append(row);
    for (const Json::Value &row : (*fresh)[list])
      rows.append(row);
    merged[list] = std::move(rows);
  }
  return CompactJson(merged);
}
