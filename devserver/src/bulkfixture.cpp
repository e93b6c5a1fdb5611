/*
 * Appends numbered rows to a copy of the fixture and returns it. Values come from loop counters
 * and the requested sizes, without randomness, so equal input gives equal output. Ids tie the rows
 * together: courses carry their exam's id, while schools, examinees and results belong to exam 1.
 * Examinees must be appended before results, because each result copies its number, name and seat
 * from an examinee row.
 */
#include <devserver/bulkfixture.h>

#include <string>

namespace devserver {

// Index 12 gives "30000012"; the large base keeps the numbers eight digits long without padding.
std::string BulkExamNo(int index) { return std::to_string(30000000 + index); }

Json::Value WithBulkRows(Json::Value fixture, const BulkSizes &sizes) {
  const char *subjects[] = {"语文", "数学", "英语", "物理", "化学", "生物", "历史", "地理", "政治"};
  for (int e = 1; e <= sizes.exams; ++e) {
    const std::string examId = "bulk-e-" + std::to_string(e);
    Json::Value exam(Json::objectValue);
    exam["id"] = examId;
    exam["name"] = "联考" + std::to_string(e);
    exam["gradeName"] = "高" + std::string(e % 3 == 0 ? "三" : e % 3 == 1 ? "一" : "二");
    // The day runs from 10 to 27, so it needs no zero padding and fits the month.
    exam["startTime"] = "2025-03-" + std::to_string(10 + e % 18) + " 08:00:00";
    exam["orgId"] = "org-bulk";
    exam["schoolCount"] = e == 1 ? sizes.schools : 1 + e % 40;
    exam["hasSplit"] = false;
    exam["level"] = e == 1 ? 4 : 1;
    exam["teachMode"] = 0;
    exam["state"] = 3;
    fixture["exams"].append(exam);
    for (int c = 1; c <= sizes.coursesPerExam; ++c) {
      const std::string suffix = std::to_string(e) + "-" + std::to_string(c);
      Json::Value course(Json::objectValue);
      course["examId"] = examId;
      course["courseId"] = "bulk-c-" + suffix;
      course["courseName"] = subjects[(c - 1) % std::size(subjects)];
      course["paperTemplateId"] = "bulk-t-" + suffix;
      course["artCategory"] = 0;
      course["totalCount"] = e == 1 ? sizes.examinees : 300 + e % 500;
      // Below 300, while the total of exams after the first is at least 300, so their scans never
      // exceed their examinees.
      course["scanCount"] = e == 1 && c == 1 ? sizes.results : (e * 7 + c * 13) % 300;
      course["uploadCount"] = course["scanCount"];
      course["schoolTotalCount"] = 40;
      course["schoolScanCount"] = (e + c) % 41;
      // Courses cycle through three cases: course 1 has both flags, course 2 only the template,
      // course 3 neither.
      course["hasRelatedAnswerCard"] = c % 3 == 1;
      course["hasSetTemplate"] = c % 3 != 0;
      course["platformCourseId"] = "bulk-pc-" + suffix;
      fixture["courses"].append(course);
    }
  }
  for (int s = 1; s <= sizes.schools; ++s) {
    Json::Value school(Json::objectValue);
    school["examId"] = "bulk-e-1";
    school["id"] = "bulk-s-" + std::to_string(s);
    school["orgId"] = school["id"];
    school["schoolName"] = "第" + std::to_string(s) + "中学";
    school["countyId"] = "bulk-cty-" + std::to_string(1 + s % 20);
    school["examLevel"] = 2;
    school["delFlag"] = 0;
    fixture["schools"].append(school);
  }
  // Keeps the modulo below from dividing by zero; without schools, examinees name "bulk-s-1", for
  // which no row is added here.
  const int schools = sizes.schools > 0 ? sizes.schools : 1;
  for (int i = 0; i < sizes.examinees; ++i) {
    const int school = 1 + i % schools;
    Json::Value student(Json::objectValue);
    student["examId"] = "bulk-e-1";
    student["id"] = "bulk-es-" + std::to_string(i);
    student["examNo"] = BulkExamNo(i);
    student["name"] = "考生" + std::to_string(i);
    student["schoolId"] = "bulk-s-" + std::to_string(school);
    student["schoolName"] = "第" + std::to_string(school) + "中学";
    // Thirty seats to a room: examinee 65 sits in room 102, seat 6. Rooms repeat after 1500
    // examinees.
    student["examRoomNo"] = std::to_string(100 + (i / 30) % 50);
    student["seatNo"] = std::to_string(1 + i % 30);
    student["classId"] = "bulk-cl-" + std::to_string(i % 12);
    student["className"] = "高一(" + std::to_string(1 + i % 12) + ")班";
    student["artCategory"] = 0;
    fixture["students"].append(student);
  }
  const int results = std::min(sizes.results, sizes.examinees);
  for (int i = 0; i < results && sizes.coursesPerExam > 0; ++i) {
    // The new examinees are the last rows, behind those of the base fixture. With 2 base rows and
    // 5 new ones, result 0 reads index 7 - 5 = 2.
    const Json::Value &student =
        fixture["students"]
               [fixture["students"].size() - static_cast<Json::ArrayIndex>(sizes.examinees - i)];
    Json::Value result(Json::objectValue);
    result["examId"] = "bulk-e-1";
    result["examCourseId"] = "bulk-c-1-1";
    result["paperTemplateId"] = "bulk-t-1-1";
    result["examNo"] = student["examNo"];
    result["name"] = student["name"];
    result["schoolId"] = student["schoolId"];
    result["examRoom"] = student["examRoomNo"];
    result["seatNo"] = student["seatNo"];
    result["volumeType"] = "A";
    result["isAbsent"] = i % 50 == 0 ? 1 : 0;
    result["isOffender"] = i % 97 == 0;
    result["isAdd"] = false;
    result["status"] = i % 40 == 0 ? 1 : 0;
    result["objectiveAnswerStr"] = "A,B,C,D";
    result["chooseQuestionNo"] = "";
    result["updated_at"] = 1700000000 + i;
    fixture["scanResults"].append(result);
  }
  return fixture;
}

} // namespace devserver
