// Mark, exam and platform services: counties, schools, exam rooms, examinees for labels,
// classes and their students, exam-number validation, examinees added during scanning and
// the rescan lists. Fixture collections: "counties" and "schools" (rows with "examId"),
// "rooms" ({"examId", "schoolId", "examRoomNo"}), "students" (rows with "examId", optional
// "courseIds", "id", "examNo", "name", "schoolId", "schoolName", "examRoomNo", "seatNo",
// "classId", "className", "artCategory"), "classes" ({"examId", "schoolId", "classId",
// "className", "artCategory", "students": [{"id", "name"}]}), "rescans" (rows with
// "templateCourseId" and "studentSecret").
#include "fixturerows.h"
#include "routes.h"

#include <regex>
#include <set>

namespace devserver {
namespace {

// Validation answers, as the scan pages read them.
enum ValidType {
  // The numbers are written into the reply as they are, so a changed value changes what a caller
  // of the validation route reads. This one is given before any lookup, when the exam number has
  // the wrong form.
  kWrongNumber = 1,
  kMatched = 2,
  // Given only when both the course and the examinee have a nonzero category and the two differ.
  kOtherCategory = 3,
  kNobody = 4,
  kOtherSchool = 5,
  // Tested before category and school, so an examinee outside the course gets this answer even if
  // those differ too.
  kNotInCourse = 6,
};

// Finds the examinee by exam number within the course's exam, then reports the first check that
// fails: course, category, school. The examinee's details are filled in before those checks, so
// the replies for a wrong course, category or school carry them as well; only a malformed or
// unknown number comes back with "validType" alone.
Json::Value Validation(const Json::Value &data, const std::string &courseId,
                       const std::string &examNo, const std::string &schoolId) {
  Json::Value reply(Json::objectValue);
  // Static, so the pattern is compiled once, on the first call. The match covers the whole text
  // and needs at least one character: "A-102" passes, while an empty number or "10 2" does not.
  static const std::regex number("[0-9A-Za-z-]+");
  if (!std::regex_match(examNo, number)) {
    reply["validType"] = kWrongNumber;
    return reply;
  }
  const Json::Value course = FirstRowWhere(data["courses"], "courseId", courseId);
  // Narrowed to the exam first, because the same number may belong to somebody else in another
  // exam.
  const Json::Value student = FirstRowWhere(
      RowsWhere(data["students"], "examId", FieldText(course["examId"])), "examNo", examNo);
  if (student.isNull()) {
    reply["validType"] = kNobody;
    return reply;
  }
  reply["examStudentId"] = student["id"];
  for (const char *key : {"schoolId", "schoolName", "classId", "className", "name", "examRoomNo"})
    reply[key] = student[key];
  reply["examSeatNo"] = student["seatNo"];
  // A category that is missing or not an integer counts as 0, and 0 on either side switches the
  // category check off below. Course 1 with student 2 is a mismatch; course 1 with student 0 goes
  // on to the school check.
  const int courseCategory = course["artCategory"].isInt() ? course["artCategory"].asInt() : 0;
  const int studentCategory = student["artCategory"].isInt() ? student["artCategory"].asInt() : 0;
  // The order decides the answer when several checks fail. The school is compared last, and only
  // if the caller named one: an empty id or "-1" accepts any school.
  if (!StudentTakesCourse(student, courseId))
    reply["validType"] = kNotInCourse;
  else if (courseCategory != 0 && studentCategory != 0 && courseCategory != studentCategory)
    reply["validType"] = kOtherCategory;
  else if (!schoolId.empty() && schoolId != "-1" && FieldText(student["schoolId"]) != schoolId)
    reply["validType"] = kOtherSchool;
  else
    reply["validType"] = kMatched;
  return reply;
}

// Filters the exam's students by the members of "paramDto", builds a reduced row for each one
// left, and hands the whole list to PageOf to cut out the requested page.
void StudentPage(ServiceState &state, const Json::Value &body, httplib::Response &response) {
  const Json::Value &param = body["paramDto"];
  const std::string examNo = FieldText(param["examNo"]);
  const std::string schoolId = FieldText(param["schoolId"]);
  const std::string room = FieldText(param["examRoomNo"]);
  // 0, also used when the member is missing or not an integer, means no category filter.
  const int category = param["artCategory"].isInt() ? param["artCategory"].asInt() : 0;
  Json::Value rows(Json::arrayValue);
  for (const Json::Value &student :
       RowsWhere(state.DataMember("students"), "examId", FieldText(param["examId"]))) {
    // The number is matched as a substring, so "12" finds "20120", and an empty number is found in
    // every row. School and room must be equal, but are compared only when given.
    if (FieldText(student["examNo"]).find(examNo) == std::string::npos ||
        (!schoolId.empty() && FieldText(student["schoolId"]) != schoolId) ||
        (!room.empty() && FieldText(student["examRoomNo"]) != room) ||
        (category != 0 && student["artCategory"].asInt() != category))
      continue;
    // Only the listed members go out; the student's "id", "schoolId", "classId" and "courseIds"
    // are left behind.
    Json::Value row(Json::objectValue);
    for (const char *key :
         {"examNo", "artCategory", "schoolName", "name", "examRoomNo", "seatNo", "className"})
      row[key] = student[key];
    rows.append(row);
  }
  // PageOf is handed the response as well, and when it yields no page nothing more is sent from
  // here.
  if (const auto page = PageOf(body, rows, response))
    SendData(response, *page);
}

// Turns a class member into an examinee of the exam. The lambda returns an error text, or an empty
// one on success, and the HTTP answer is sent only after WithData has returned.
void SaveSingleStudent(ServiceState &state, const Json::Value &body, httplib::Response &response) {
  const std::string examId = FieldText(body["examId"]);
  const std::string examNo = FieldText(body["examNo"]);
  const std::string courseId = FieldText(body["templateCourseId"]);
  // The checks and the append share one WithData call, so the row is added to the same data that
  // was just checked.
  const std::string outcome = state.WithData([&](Json::Value &data) -> std::string {
    const Json::Value theClass =
        FirstRowWhere(data["classes"], "classId", FieldText(body["classId"]));
    // The class is looked up by id alone, so its exam is compared here; a class of another exam is
    // refused like an unknown one.
    if (theClass.isNull() || FieldText(theClass["examId"]) != examId)
      return "班级不存在";
    const Json::Value account =
        FirstRowWhere(theClass["students"], "id", FieldText(body["accountId"]));
    if (account.isNull())
      return "学生不存在";
    // An exam number has to be unique within its exam only; another exam may use it too. An empty
    // number gets the same refusal as a taken one.
    if (examNo.empty() ||
        !RowsWhere(RowsWhere(data["students"], "examId", examId), "examNo", examNo).empty())
      return "考号已存在";
    Json::Value student(Json::objectValue);
    // Built from the number of rows over all exams before this one is appended: with 40 students
    // present the new id is "es-41".
    student["id"] = "es-" + std::to_string(data["students"].size() + 1);
    student["examId"] = examId;
    student["examNo"] = examNo;
    student["name"] = account["name"];
    // School, class and category come from the stored class and the name from its student list,
    // not from the request, so they agree with the fixture.
    student["schoolId"] = theClass["schoolId"];
    student["schoolName"] =
        FirstRowWhere(data["schools"], "id", FieldText(theClass["schoolId"]))["schoolName"];
    student["classId"] = theClass["classId"];
    student["className"] = theClass["className"];
    student["examRoomNo"] = body["examRoomNo"];
    student["seatNo"] = "";
    student["artCategory"] = theClass["artCategory"].isInt() ? theClass["artCategory"] : 0;
    // Appending to the member that does not exist yet makes it an array. The course being scanned
    // goes in first, and the loop below leaves it out so that it is not listed twice.
    student["courseIds"].append(courseId);
    // Further courses are named, not given by id.
    for (const Json::Value &name : body["joinCourseNameList"])
      for (const Json::Value &course : RowsWhere(data["courses"], "examId", examId))
        if (FieldText(course["courseName"]) == FieldText(name) &&
            FieldText(course["courseId"]) != courseId)
          student["courseIds"].append(course["courseId"]);
    data["students"].append(student);
    return {};
  });
  if (!outcome.empty())
    SendEnvelope(response, 400, outcome);
  else
    SendData(response, Json::Value());
}

// Adds a course to an examinee already in the exam, the step that fits a kNotInCourse answer from
// Validation.
void JoinCourse(ServiceState &state, const Json::Value &body, httplib::Response &response) {
  const std::string id = FieldText(body["examStudentId"]);
  const std::string courseId = FieldText(body["templateCourseId"]);
  const bool found = state.WithData([&](Json::Value &data) {
    // Iterates by reference, since the append must reach the stored row and not a copy. The empty
    // id is ruled out so that a request without one cannot match a row that has none either.
    for (Json::Value &student : data["students"])
      if (FieldText(student["id"]) == id && !id.empty()) {
        // Makes a repeated request harmless: a student already in the course is left unchanged and
        // the answer is still a success.
        if (!StudentTakesCourse(student, courseId))
          student["courseIds"].append(courseId);
        return true;
      }
    return false;
  });
  if (!found)
    SendEnvelope(response, 404, "考生不存在");
  else
    SendData(response, Json::Value());
}

// Removes the posted student secrets from one course's rescan list. An empty array removes nothing
// and still succeeds.
void FinishRescan(ServiceState &state, const Json::Value &body, const std::string &courseId,
                  httplib::Response &response) {
  if (!body.isArray()) {
    SendEnvelope(response, 400, "参数错误");
    return;
  }
  // A set, so repeated secrets collapse and each stored row needs just one lookup.
  std::set<std::string> finished;
  for (const Json::Value &item : body)
    finished.insert(FieldText(item));
  state.WithData([&](Json::Value &data) {
    // The list is rebuilt from the rows to keep, in their old order, instead of erasing while
    // iterating. A row goes only if both course and secret match: finishing ["s1"] for course C1
    // drops C1/s1 but keeps C1/s2 and C2/s1.
    Json::Value kept(Json::arrayValue);
    for (const Json::Value &row : data["rescans"])
      if (FieldText(row["templateCourseId"]) != courseId ||
          finished.count(FieldText(row["studentSecret"])) == 0)
        kept.append(row);
    data["rescans"] = kept;
  });
  SendData(response, Json::Value());
}

} // namespace

// Registers the handlers. They capture the object behind the local reference, so they stay usable
// after this function returns, for as long as the ServiceState itself lives.
void AddStudentsRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  GetWithToken(context, "/exam/api/query/find_by_exam_id/([^/]+)",
               [&state](const auto &request, auto &response) {
                 SendData(response, RowsWhere(state.DataMember("counties"), "examId",
                                              request.matches[1].str()));
               });
  GetWithToken(context, "/exam/api/query/list_schools/([^/]+)",
               [&state](const auto &request, auto &response) {
                 SendData(response, RowsWhere(state.DataMember("schools"), "examId",
                                              request.matches[1].str()));
               });
  GetWithToken(context, "/mark/api/scanner/find_exam_room_list",
               [&state](const auto &request, auto &response) {
                 // The answer is a plain array of room numbers, not the room rows.
                 Json::Value rooms(Json::arrayValue);
                 for (const Json::Value &room :
                      RowsWhere(RowsWhere(state.DataMember("rooms"), "examId",
                                          request.get_param_value("examId")),
                                "schoolId", request.get_param_value("schoolId")))
                   rooms.append(room["examRoomNo"]);
                 SendData(response, rooms);
               });
  GetWithToken(
      context, "/mark/api/exam/find_exam_room", [&state](const auto &request, auto &response) {
        // A copy of all collections taken in one call, so the course, its students and the rooms
        // counted below belong to the same state.
        const Json::Value data = state.WithData([](Json::Value &all) { return all; });
        const CourseView view = CourseStudents(data, request.get_param_value("examCourseId"));
        if (view.course.isNull()) {
          SendEnvelope(response, 404, "科目不存在");
          return;
        }
        const std::string schoolId = request.get_param_value("schoolId");
        Json::Value rooms(Json::arrayValue);
        for (const Json::Value &room :
             RowsWhere(RowsWhere(data["rooms"], "examId", FieldText(view.course["examId"])),
                       "schoolId", schoolId)) {
          Json::Value row(Json::objectValue);
          row["examRoomNo"] = room["examRoomNo"];
          // Counts only examinees of this course who sit in this school and room. A room of the
          // exam with none of them is still listed, with 0.
          row["studentCount"] = RowsWhere(RowsWhere(view.students, "schoolId", schoolId),
                                          "examRoomNo", FieldText(room["examRoomNo"]))
                                    .size();
          rooms.append(row);
        }
        SendData(response, rooms);
      });
  PostWithToken(context, "/mark/api/scanner/student_page",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  StudentPage(state, body, response);
                });
  GetWithToken(context, "/mark/api/scanner/valid_scan_student",
               [&state](const auto &request, auto &response) {
                 const Json::Value data = state.WithData([](Json::Value &all) { return all; });
                 const std::string courseId = request.get_param_value("examCourseId");
                 // Checked before Validation, which takes the exam from the course row and has no
                 // answer of its own for an unknown course.
                 if (FirstRowWhere(data["courses"], "courseId", courseId).isNull()) {
                   SendEnvelope(response, 404, "科目不存在");
                   return;
                 }
                 SendData(response, Validation(data, courseId, request.get_param_value("examNo"),
                                               request.get_param_value("schoolId")));
               });
  GetWithToken(
      context, "/exam/api/query/list_classes_by_school/([^/]+)/([^/]+)",
      [&state](const auto &request, auto &response) {
        // A missing parameter is empty text, which atoi turns into 0, meaning all categories.
        const int category = std::atoi(request.get_param_value("artCategory").c_str());
        Json::Value rows(Json::arrayValue);
        for (const Json::Value &theClass :
             RowsWhere(RowsWhere(state.DataMember("classes"), "examId", request.matches[1].str()),
                       "schoolId", request.matches[2].str())) {
          const int own = theClass["artCategory"].isInt() ? theClass["artCategory"].asInt() : 0;
          // Classes without a category show up under every filter: asking for 1 lists classes of
          // category 1 and 0 and skips those of 2.
          if (category != 0 && own != 0 && own != category)
            continue;
          Json::Value row(Json::objectValue);
          row["classId"] = theClass["classId"];
          row["className"] = theClass["className"];
          rows.append(row);
        }
        SendData(response, rows);
      });
  GetWithToken(context, "/platform/api/class/get_students/([^/]+)",
               [&state](const auto &request, auto &response) {
                 const Json::Value theClass = FirstRowWhere(state.DataMember("classes"), "classId",
                                                            request.matches[1].str());
                 // An unknown class, or one without a student list, gives an empty array, so the
                 // caller can iterate the answer in either case.
                 SendData(response, theClass["students"].isArray() ? theClass["students"]
                                                                   : Json::Value(Json::arrayValue));
               });
  PostWithToken(context, "/exam/api/examstudent/save_single_student_for_scan",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  SaveSingleStudent(state, body, response);
                });
  PostWithToken(context, "/exam/api/examstudent/add_join_course_by_template_course",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  JoinCourse(state, body, response);
                });
  GetWithToken(context, "/mark/api/marking/list_rescan_by_template_course",
               [&state](const auto &request, auto &response) {
                 // A copy of the stored rows, so removing the member below does not touch the
                 // fixture; FinishRescan still needs it there to tell courses apart.
                 Json::Value rows = RowsWhere(state.DataMember("rescans"), "templateCourseId",
                                              request.get_param_value("templateCourseId"));
                 for (Json::Value &row : rows)
                   row.removeMember("templateCourseId");
                 SendData(response, rows);
               });
  PostWithToken(context, "/mark/api/marking/finish_rescan_by_template_course",
                [&state](const Json::Value &body, const auto &request, auto &response) {
                  // The course comes from the query string, the finished secrets from the body.
                  FinishRescan(state, body, request.get_param_value("templateCourseId"), response);
                });
}

} // namespace devserver
