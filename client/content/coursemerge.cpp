/*
 * Folds split courses together in one pass. The map holds positions in entries rather than
 * pointers, since the vector may move its elements as it grows. A record with hasSplit is listed
 * under its own course id, so later parts naming that id as their platform course join it.
 */
#include <content/coursemerge.h>

#include <map>
#include <string>

std::vector<_EXAM_SUBJECT> MergeCourseParts(const std::list<_EXAM_SUBJECT> &courses) {
  std::vector<_EXAM_SUBJECT> entries;
  std::map<std::string, std::size_t> index;
  for (const _EXAM_SUBJECT &course : courses) {
    if (course.hasSplit) {
      index[course.courseId] = entries.size();
      entries.push_back(course);
      continue;
    }
    auto found = index.find(course.platformCourseId);
    if (found == index.end()) {
      index[course.platformCourseId] = entries.size();
      _EXAM_SUBJECT &entry = entries.emplace_back(course);
      entry.artCategory = 3;
      entry.courseName = course.courseName.substr(0, course.courseName.find('('));
      continue;
    }
    _EXAM_SUBJECT &entry = entries[found->second];
    entry.artCategory = 3;
    // With "7" already there, a category 1 part "5" gives "5:7", and a further part "9" of another
    // category gives "5:7:9".
    if (course.artCategory == 1) {
      entry.paperTemplateId = course.paperTemplateId + ":" + entry.paperTemplateId;
      entry.courseId = course.courseId + ":" + entry.courseId;
    } else {
      entry.paperTemplateId = entry.paperTemplateId + ":" + course.paperTemplateId;
      entry.courseId = entry.courseId + ":" + course.courseId;
    }
    entry.rescanCount += course.rescanCount;
    entry.scanCount += course.scanCount;
    entry.schoolScanCount += course.schoolScanCount;
    entry.schoolTotalCount += course.schoolTotalCount;
    entry.totalCount += course.totalCount;
    entry.uploadCount += course.uploadCount;
  }
  return entries;
}
