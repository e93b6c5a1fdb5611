// Fixtures of thousands of rows for benchmarks and long-list tests, added to a base
// fixture: exams with their courses, and for the first exam its schools, examinees and the
// results posted for its first course.
#pragma once

#include <json/value.h>

namespace devserver {

struct BulkSizes {
  int exams = 0;          // "bulk-e-1", ...; the first is a school-level exam (level 4)
  int coursesPerExam = 0; // "bulk-c-<exam>-<course>" with template "bulk-t-<exam>-<course>"
  int schools = 0;        // "bulk-s-1", ... of the first exam
  int examinees = 0;      // of the first exam, spread over its schools, taking every course
  int results = 0;        // posted for the first exam's first course (at most examinees)
};

// The base fixture with the bulk rows appended to its collections.
Json::Value WithBulkRows(Json::Value fixture, const BulkSizes &sizes);

// The examination number of bulk examinee `index` (from 0).
std::string BulkExamNo(int index);

} // namespace devserver
