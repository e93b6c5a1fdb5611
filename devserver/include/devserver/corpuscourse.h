// A course whose answer sheet is a generated corpus (tools/sheetgen's folder), added to a
// base fixture so that the client can scan the corpus's sheets against it: one exam, one
// course, its template (the corpus's template text, its blank pages stored as objects) and
// one examinee per sheet under the number the sheet's truth gives.
#pragma once

#include <filesystem>
#include <string>

#include <json/value.h>

namespace devserver {

inline constexpr char kCorpusExamId[] = "e-scan";
inline constexpr char kCorpusExamName[] = "扫描演示考试";
inline constexpr char kCorpusCourseId[] = "c-scan";
inline constexpr char kCorpusCourseName[] = "数学";
inline constexpr char kCorpusTemplateId[] = "tpl-scan";

// The base fixture with the corpus's exam, course, template, school, room and examinees
// appended (the examinees in the order of their sheets' ids). Throws std::runtime_error
// when the folder is not a corpus (no template text, page images or truth files).
Json::Value WithCorpusCourse(Json::Value fixture, const std::filesystem::path &corpus);

} // namespace devserver
