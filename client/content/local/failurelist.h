// The list of courses and students whose upload failed during one job of the local-upload
// page, and its export as a CSV file for people.
#pragma once

#include <string>

#include <json/value.h>

#include <timestamp.h>

// An object mapping a key to a reason: a course entry is keyed by the course name (empty
// when the scan's row was not found), a student entry by FormatFailureKey. A later entry
// with the same key replaces the earlier one.
using UploadFailures = Json::Value;

inline constexpr char kMarkingEndedText[] = "已结束阅卷，请继续阅卷后再上传试卷！";

// "STUDENT|<course id>|<student number>".
std::string FormatFailureKey(const std::string &courseId, const std::string &studentNo);
// "<course name>|<name>,<school>,<class>,<reason>" with the four fields already in CSV form
// (a ' before one a spreadsheet would take for a formula, quoted when they hold a comma,
// quote or line break); the names come from the paper's result.
std::string FormatFailureText(const std::string &courseName, const Json::Value &result,
                              const std::string &reason);

void AddFailure(UploadFailures &failures, const std::string &key, const std::string &text);

// <data root>/qpln/上传失败学生名单_<user>_<yyyymmddhhmmss>.csv, the user name sanitised;
// empty when there is no data root.
std::string FailedStudentsCsvPath(const std::string &userName,
                                  const LocalClock &clock = SystemLocalTime);

struct ExportedFailures {
  std::string path;
  std::string error; // why the file could not be written; empty when it was
};

// Writes the list (UTF-8 with BOM): one line per course entry, then the header and one line
// per student entry when there are any; the course entries are removed from the list. The
// folder is created; the file is replaced whole.
ExportedFailures ExportFailedStudents(UploadFailures &failures, const std::string &path);
