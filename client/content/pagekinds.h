// What the selection protocol does differently per page kind: where the kind remembers its
// exam and course, and which course list it asks for.
#pragma once

#include <string>

class ContentBase;

// Pointers to the page kind's remembered exam and course (null when it keeps none).
struct RememberedSelection {
  std::string *exam = nullptr;
  std::string *course = nullptr;
};

RememberedSelection SelectionMemoryOf(const ContentBase &page);
// The course-list kind of NetwkServer::ListCourses: 1 editable templates, 2 with rescan
// counts, 3 with platform course ids and split flags, 0 the plain list.
int CourseListKindOf(const ContentBase &page);
// True for the paper-scan page itself (not the batch-recognition page derived from it).
bool IsPaperScanPage(const ContentBase &page);
