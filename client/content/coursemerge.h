// The course combo's entries: the parts of a course that the platform splits (one record
// per art category, sharing a platform course id) become one entry.
#pragma once

#include <records.h>

#include <list>
#include <vector>

// Entries in the order their first record came. A merged entry has art category 3, the
// name cut before its first "(", ids joined by ":" with the art-category-1 part first,
// and the counts summed.
std::vector<_EXAM_SUBJECT> MergeCourseParts(const std::list<_EXAM_SUBJECT> &courses);
