// Mark service: queries of submitted and missing papers, page images of a paper, scan
// statistics and counts (counted from the course's examinees against its posted results),
// result removal (administrators only) and whether an exam lets scanners mark missing papers
// ("exams" rows' "allowScannerSignMiss").
#include "fixturerows.h"
#include "routes.h"

#include <algorithm>
#include <map>
#include <set>

namespace devserver {
namespace {

// Reads a yes/no field stored either as a boolean or as a number: true and 1 are set, while false,
// 0, null and a missing member are not. Text does not count, so "1" is not set.
bool Flag(const Json::Value &value) {
  if (value.isBool())
    return value.asBool();
  return value.isNumeric() && value.asInt() != 0;
}

// What a listed result is completed with, indexed once per query.
struct ResultLookups {
  // Building the indexes reads each collection, so make one of these before a loop over results,
  // not inside it. Students need both keys because an examinee is identified by exam and number
  // together.
  explicit ResultLookups(const Json::Value &data)
      : courses(data["courses"], {"courseId"}), schools(data["schools"], {"id"}),
        students(data["students"], {"examId", "examNo"}) {}
  RowIndex courses;
  RowIndex schools;
  RowIndex students;
};

// A posted result as the queries list it: with the names of its course, school and class.
Json::Value ListedResult(const ResultLookups &lookups, const Json::Value &row) {
  Json::Value listed = row;
  const Json::Value &course = lookups.courses.First({FieldText(row["examCourseId"])});
  const Json::Value &school = lookups.schools.First({FieldText(row["schoolId"])});
  // The exam comes from the course row, not from the result, so the examinee is found through the
  // course the paper was posted for.
  const Json::Value &student =
      lookups.students.First({FieldText(course["examId"]), FieldText(row["examNo"])});
  listed["examCourseName"] = course["courseName"];
  // The examinee's own schoolName stands in when the school id is not found. The county has no
  // such fallback: it is taken from the school row and stays null without one.
  listed["schoolName"] = school.isNull() ? student["schoolName"] : school["schoolName"];
  listed["countyId"] = school["countyId"];
  listed["className"] = student["className"];
  return listed;
}

// Completes each stored result, keeps those passing every filter, then sorts them. Paging is left
// to the route, so the returned array holds all matches.
Json::Value SubmittedPapers(const Json::Value &data, const Json::Value &param,
                            const Json::Value &paging) {
  // An empty set means no status filter, so a missing or empty statusList lists results of every
  // status.
  std::set<int> statuses;
  for (const Json::Value &status : param["statusList"])
    statuses.insert(status.asInt());
  const std::string examId = FieldText(param["examId"]);
  const std::string courseId = FieldText(param["examCourseId"]);
  const std::string examNo = FieldText(param["examNo"]);
  const std::string room = FieldText(param["examRoom"]);
  const std::string countyId = FieldText(param["countyId"]);
  const std::string schoolId = FieldText(param["schoolId"]);
  std::vector<Json::Value> rows;
  const ResultLookups lookups(data);
  for (const Json::Value &stored : data["scanResults"]) {
    // Completion has to come before the filters, because the county compared below is put into the
    // row by ListedResult.
    const Json::Value row = ListedResult(lookups, stored);
    // An empty parameter switches its filter off. The exam number matches on any part, so "10"
    // finds "2103", and an empty one is found in every number. isAbsent and isOffender only narrow
    // the list: when unset they let all rows through instead of hiding the flagged ones.
    if ((!examId.empty() && FieldText(row["examId"]) != examId) ||
        (!courseId.empty() && FieldText(row["examCourseId"]) != courseId) ||
        FieldText(row["examNo"]).find(examNo) == std::string::npos ||
        (!room.empty() && FieldText(row["examRoom"]) != room) ||
        (Flag(param["isAbsent"]) && row["isAbsent"].asInt() != 1) ||
        (Flag(param["isOffender"]) && !Flag(row["isOffender"])) ||
        (!countyId.empty() && FieldText(row["countyId"]) != countyId) ||
        (!schoolId.empty() && FieldText(row["schoolId"]) != schoolId) ||
        (!statuses.empty() && statuses.count(row["status"].asInt()) == 0))
      continue;
    rows.push_back(row);
  }
  // Any sort property other than "updated_at" falls back to the exam number, and any direction
  // other than "desc" is ascending. Exam numbers compare as text, so "10" comes before "9".
  const bool byTime = FieldText(paging["sortProperties"][0]) == "updated_at";
  const bool descending = FieldText(paging["sort"]) == "desc";
  // Descending order swaps the operands instead of negating the result. Negating would report
  // equal rows as ordered before each other, which std::stable_sort does not allow. Rows with
  // equal keys keep their stored order in both directions.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json::Value &a, const Json::Value &b) {
    const bool less = byTime ? a["updated_at"].asUInt() < b["updated_at"].asUInt()
                             : FieldText(a["examNo"]) < FieldText(b["examNo"]);
    const bool greater = byTime ? b["updated_at"].asUInt() < a["updated_at"].asUInt()
                                : FieldText(b["examNo"]) < FieldText(a["examNo"]);
    return descending ? greater : less;
  });
  Json::Value out(Json::arrayValue);
  for (const Json::Value &row : rows)
    out.append(row);
  return out;
}

// Several results for one number collapse into one entry, since callers only ask whether a number
// was posted at all.
std::set<std::string> SubmittedNumbers(const Json::Value &data, const std::string &courseId) {
  std::set<std::string> numbers;
  for (const Json::Value &row : RowsWhere(data["scanResults"], "examCourseId", courseId))
    numbers.insert(FieldText(row["examNo"]));
  return numbers;
}

// Starts from the examinees of the course and drops those with a posted result. The status of that
// result does not matter: an examinee posted as absent counts as submitted and is not listed here.
Json::Value MissingPapers(const Json::Value &data, const Json::Value &param) {
  const std::string courseId = FieldText(param["examCourseId"]);
  const std::string examNo = FieldText(param["examNo"]);
  const std::string room = FieldText(param["examRoomNo"]);
  const std::string countyId = FieldText(param["countyId"]);
  const std::string schoolId = FieldText(param["schoolId"]);
  const CourseView view = CourseStudents(data, courseId);
  const std::set<std::string> submitted = SubmittedNumbers(data, courseId);
  std::vector<Json::Value> rows;
  const RowIndex schools(data["schools"], {"id"});
  for (const Json::Value &student : view.students) {
    // The county is known only from the school row, so it is looked up for each examinee before
    // the county filter can be applied.
    const Json::Value &school = schools.First({FieldText(student["schoolId"])});
    if (submitted.count(FieldText(student["examNo"])) != 0 ||
        FieldText(student["examNo"]).find(examNo) == std::string::npos ||
        (!room.empty() && FieldText(student["examRoomNo"]) != room) ||
        (!countyId.empty() && FieldText(school["countyId"]) != countyId) ||
        (!schoolId.empty() && FieldText(student["schoolId"]) != schoolId))
      continue;
    // The row is built from chosen members instead of copying the examinee, so a new column has to
    // be added to this list. A member the examinee lacks is sent as null.
    Json::Value row(Json::objectValue);
    for (const char *key : {"examNo", "schoolId", "schoolName", "name", "examRoomNo", "seatNo",
                            "classId", "className"})
      row[key] = student[key];
    row["examCourseName"] = view.course["courseName"];
    rows.push_back(row);
  }
  // Numbers are ordered as text, the same way SubmittedPapers orders them by default.
  std::stable_sort(rows.begin(), rows.end(), [](const Json::Value &a, const Json::Value &b) {
    return FieldText(a["examNo"]) < FieldText(b["examNo"]);
  });
  Json::Value out(Json::arrayValue);
  for (const Json::Value &row : rows)
    out.append(row);
  return out;
}

// Which examinees and results of a course a count covers.
struct CountScope {
  // An empty member sets no limit, so a scope of {} covers the whole course. The route for counts
  // by parameter fills the members by position, so reordering them here would silently swap
  // school, county and room.
  std::string schoolId;
  std::string countyId;
  std::string roomId;
};

// Takes the school and room as text, not as a row, because examinees name their room "examRoomNo"
// and results "examRoom". All limits that are set must hold. The county comes last, as it alone
// needs a search of the schools, and that search is skipped when no county is asked for.
bool InScope(const Json::Value &data, const CountScope &scope, const std::string &schoolId,
             const std::string &room) {
  if (!scope.schoolId.empty() && schoolId != scope.schoolId)
    return false;
  if (!scope.roomId.empty() && room != scope.roomId)
    return false;
  return scope.countyId.empty() ||
         FieldText(FirstRowWhere(data["schools"], "id", schoolId)["countyId"]) == scope.countyId;
}

// What a statistics row counts for one school or county: examinees expected (by course and
// exam number) and the results posted for them.
struct Tally {
  // Both sets must use keys built the same way, or every examinee would look missing. Counts uses
  // the bare exam number, while TallyBySchool puts the course id in front of it.
  std::set<std::string> expected;
  std::set<std::string> seen;
  // These count posted rows, not examinees: two results for one number add 2 to scanned but a
  // single key to seen.
  int scanned = 0, absent = 0, offender = 0, added = 0, exceptions = 0;

  // One posted result; `key` names its examinee.
  void Count(const Json::Value &row, const std::string &key) {
    ++scanned;
    seen.insert(key);
    absent += row["isAbsent"].asInt() == 1 ? 1 : 0;
    offender += Flag(row["isOffender"]) ? 1 : 0;
    added += Flag(row["isAdd"]) ? 1 : 0;
    // Every status other than 0 is an exception, whichever value it has.
    exceptions += row["status"].asInt() != 0 ? 1 : 0;
  }
  // Merges the sets instead of adding up their sizes, so an examinee listed under two of the
  // merged schools is expected once. The counters are plain sums.
  void Add(const Tally &other) {
    expected.insert(other.expected.begin(), other.expected.end());
    seen.insert(other.seen.begin(), other.seen.end());
    scanned += other.scanned;
    absent += other.absent;
    offender += other.offender;
    added += other.added;
    exceptions += other.exceptions;
  }
  // Missing is counted key by key, not as expected minus scanned. With 1, 2 and 3 expected and
  // results for 1, 1 and 9, scanned is 3 and a subtraction would give 0, but 2 and 3 are missing,
  // so missNum is 2.
  Json::Value Row() const {
    int missing = 0;
    for (const std::string &key : expected)
      missing += seen.count(key) == 0 ? 1 : 0;
    Json::Value row(Json::objectValue);
    row["shouldScanTotal"] = static_cast<int>(expected.size());
    row["scannedTotal"] = scanned;
    row["absentNum"] = absent;
    row["offenderNum"] = offender;
    row["scanAddNum"] = added;
    row["exceptionNum"] = exceptions;
    row["missNum"] = missing;
    return row;
  }
};

Json::Value Counts(const Json::Value &data, const std::string &courseId, const CountScope &scope) {
  const CourseView view = CourseStudents(data, courseId);
  Tally tally;
  // The expected side is limited by the school and room of the examinee, and the results below by
  // those stored in the result itself.
  for (const Json::Value &student : view.students)
    if (InScope(data, scope, FieldText(student["schoolId"]), FieldText(student["examRoomNo"])))
      tally.expected.insert(FieldText(student["examNo"]));
  for (const Json::Value &row : RowsWhere(data["scanResults"], "examCourseId", courseId))
    if (InScope(data, scope, FieldText(row["schoolId"]), FieldText(row["examRoom"])))
      tally.Count(row, FieldText(row["examNo"]));
  // A course without examinees or results in scope still gives a full row, with every total 0.
  Json::Value counts = tally.Row();
  counts["examCourseId"] = courseId;
  counts["examCourseName"] = view.course["courseName"];
  return counts;
}

// Tallies by school id of the courses' examinees and results, each collection read once per
// course: an exam of thousands of schools is counted in one pass, not once per school.
std::map<std::string, Tally> TallyBySchool(const Json::Value &data,
                                           const std::vector<Json::Value> &courses) {
  // A school gets an entry once an examinee or a result names it. One with neither is absent from
  // the map, so callers must handle a failed find and use an empty Tally for its row.
  std::map<std::string, Tally> tallies;
  for (const Json::Value &course : courses) {
    const std::string courseId = FieldText(course["courseId"]);
    // The course id in the key keeps courses apart when several are summed. Examinee 1001 taking
    // courses 7 and 8 gives "7\n1001" and "8\n1001", so two papers are expected, and a result for
    // course 7 leaves the other one missing.
    for (const Json::Value &student : data["students"])
      if (FieldText(student["examId"]) == FieldText(course["examId"]) &&
          StudentTakesCourse(student, courseId))
        tallies[FieldText(student["schoolId"])].expected.insert(courseId + "\n" +
                                                                FieldText(student["examNo"]));
    for (const Json::Value &row : data["scanResults"]) {
      if (FieldText(row["examCourseId"]) != courseId)
        continue;
      // The result is counted under the school it was posted with. Its key has to match the form
      // used for expected above, as Tally::Row compares the two.
      tallies[FieldText(row["schoolId"])].Count(row, courseId + "\n" + FieldText(row["examNo"]));
    }
  }
  return tallies;
}

// When a county id occurs twice in the exam, emplace keeps the name that came first.
std::map<std::string, std::string> CountyNames(const Json::Value &data, const std::string &examId) {
  std::map<std::string, std::string> names;
  for (const Json::Value &county : RowsWhere(data["counties"], "examId", examId))
    names.emplace(FieldText(county["countyId"]), FieldText(county["countyName"]));
  return names;
}

// One row per school of the exam (one school when given) for the course, or summed over
// every course of the exam when no course is given.
Json::Value CourseStatistics(const Json::Value &data, std::string examId,
                             const std::string &courseId, const std::string &schoolId) {
  std::vector<Json::Value> courses;
  // A given course decides the exam, and the examId passed in is overwritten. That is why the
  // route by course can pass an empty exam id.
  if (!courseId.empty()) {
    courses.push_back(FirstRowWhere(data["courses"], "courseId", courseId));
    examId = FieldText(courses.front()["examId"]);
  } else
    for (const Json::Value &course : RowsWhere(data["courses"], "examId", examId))
      courses.push_back(course);
  const std::map<std::string, Tally> tallies = TallyBySchool(data, courses);
  const std::map<std::string, std::string> counties = CountyNames(data, examId);
  Json::Value rows(Json::arrayValue);
  for (const Json::Value &school : RowsWhere(data["schools"], "examId", examId)) {
    const std::string id = FieldText(school["id"]);
    if (!schoolId.empty() && id != schoolId)
      continue;
    // Schools drive the loop, not tallies, so a school of the exam with nothing to count still
    // gets a row of zeros. Results posted under a school id outside the exam's list do not appear
    // in any row.
    const auto tally = tallies.find(id);
    Json::Value row = tally == tallies.end() ? Tally().Row() : tally->second.Row();
    row["examCourseId"] = courseId;
    // front() is read only when a course was given, which is when the list surely has an entry.
    // Without a course the exam may have none, and the summed row has no single course name to
    // show.
    row["examCourseName"] = courseId.empty() ? Json::Value("") : courses.front()["courseName"];
    row["schoolId"] = school["id"];
    row["schoolName"] = school["schoolName"];
    row["countyId"] = school["countyId"];
    // A county without a name row gives an empty name, and the school's row is kept.
    const auto county = counties.find(FieldText(school["countyId"]));
    row["countyName"] = county == counties.end() ? "" : county->second;
    rows.append(row);
  }
  return rows;
}

// Per course of the exam: the row of one school, of one county, or (no county given) of
// every county of the exam's schools in the order they first appear.
Json::Value ExamStatistics(const Json::Value &data, const httplib::Request &request, bool county) {
  // The county flag picks the shape of the rows: false reads schoolId and gives that school's row
  // per course, true gives county rows and ignores schoolId.
  const std::string examId = request.get_param_value("examId");
  const std::string schoolId = request.get_param_value("schoolId");
  const std::string countyId = request.get_param_value("countyId");
  const Json::Value schools = RowsWhere(data["schools"], "examId", examId);
  const std::map<std::string, std::string> countyNames = CountyNames(data, examId);
  // A vector searched linearly keeps the counties in the order of the school rows, where a
  // std::set would sort them. Schools in counties 5, 2, 5 give 5, 2.
  std::vector<std::string> countyOrder;
  for (const Json::Value &school : schools) {
    const std::string id = FieldText(school["countyId"]);
    if ((countyId.empty() || id == countyId) &&
        std::find(countyOrder.begin(), countyOrder.end(), id) == countyOrder.end())
      countyOrder.push_back(id);
  }
  // A county that was asked for but has no school in the exam still gets its row of zeros for each
  // course.
  if (county && countyOrder.empty() && !countyId.empty())
    countyOrder.push_back(countyId);
  Json::Value rows(Json::arrayValue);
  for (const Json::Value &course : RowsWhere(data["courses"], "examId", examId)) {
    // One course is tallied at a time, because the answer has separate rows for each course.
    // CourseStatistics passes the whole list instead to get sums.
    const std::map<std::string, Tally> tallies = TallyBySchool(data, {course});
    // Takes the row by value and returns the copy with the course filled in. It holds a reference
    // to the loop's course, so it must not be kept beyond this iteration.
    auto named = [&course](Json::Value row) {
      row["examCourseId"] = course["courseId"];
      row["examCourseName"] = course["courseName"];
      return row;
    };
    if (!county) {
      // The search covers only this exam's schools. An id from another exam, or none at all, skips
      // every course and leaves the answer an empty array.
      const Json::Value school = FirstRowWhere(schools, "id", schoolId);
      if (school.isNull())
        continue;
      const auto tally = tallies.find(schoolId);
      Json::Value row = named(tally == tallies.end() ? Tally().Row() : tally->second.Row());
      row["schoolId"] = school["id"];
      row["schoolName"] = school["schoolName"];
      row["countyId"] = school["countyId"];
      rows.append(row);
      continue;
    }
    for (const std::string &id : countyOrder) {
      Tally sum;
      // Adds up the tallies of the county's schools. Schools without an entry have nothing to add,
      // and if none has one the row shows zeros.
      for (const Json::Value &school : schools)
        if (FieldText(school["countyId"]) == id)
          if (const auto tally = tallies.find(FieldText(school["id"])); tally != tallies.end())
            sum.Add(tally->second);
      Json::Value row = named(sum.Row());
      row["countyId"] = id;
      const auto name = countyNames.find(id);
      row["countyName"] = name == countyNames.end() ? "" : name->second;
      rows.append(row);
    }
  }
  return rows;
}

// The page images of one paper, in page order.
Json::Value PaperUrls(const Json::Value &data, const std::string &courseId,
                      const std::string &examNo) {
  // The map sorts by page number and holds one image per page, the last one stored. Rows for pages
  // 2, 1, 2 give two addresses: page 1, then the later page 2. Gaps in the numbering are not
  // marked, so a position in the answer need not equal the page number.
  std::map<int, Json::Value> pages;
  for (const Json::Value &row :
       RowsWhere(RowsWhere(data["studentPapers"], "examCourseId", courseId), "examNo", examNo))
    pages[row["pageNum"].asInt()] = row["url"];
  Json::Value urls(Json::arrayValue);
  for (const auto &[page, url] : pages)
    urls.append(url);
  return urls;
}

Json::Value SchoolPapers(const Json::Value &data, const Json::Value &param) {
  const std::string courseId = FieldText(param["examCourseId"]);
  const std::string schoolId = FieldText(param["schoolId"]);
  // Gives one row per exam number, ordered as text. If a number has several results, the last one
  // read supplies the school, while the page list is the same for all, as PaperUrls goes by course
  // and number.
  std::map<std::string, Json::Value> byNumber;
  for (const Json::Value &result : RowsWhere(data["scanResults"], "examCourseId", courseId)) {
    const std::string number = FieldText(result["examNo"]);
    if (!schoolId.empty() && FieldText(result["schoolId"]) != schoolId)
      continue;
    Json::Value row(Json::objectValue);
    row["examNo"] = number;
    row["schoolId"] = result["schoolId"];
    row["paperList"] = PaperUrls(data, courseId, number);
    byNumber[number] = row;
  }
  Json::Value rows(Json::arrayValue);
  for (const auto &[number, row] : byNumber)
    rows.append(row);
  return rows;
}

// Removes the results (and page images) of the course's exam numbers, or of the course's
// results from one school.
int RemoveResults(ServiceState &state, const Json::Value &body) {
  // Every way of choosing papers is turned into one set of exam numbers, which then drives the
  // removal. The choices add up: examNo "1001" together with a schoolId removes 1001 and all
  // numbers of that school. With nothing chosen the set stays empty, no row matches and the answer
  // is 0.
  const std::string courseId = FieldText(body["examCourseId"]);
  const std::string schoolId = FieldText(body["schoolId"]);
  std::set<std::string> numbers;
  if (body["examNo"].isString())
    numbers.insert(body["examNo"].asString());
  for (const char *list : {"examNos", "examNoList"})
    for (const Json::Value &number : body[list])
      numbers.insert(FieldText(number));
  return state.WithData([&](Json::Value &data) {
    // The school's numbers have to be collected before the loop below, which replaces the
    // scanResults they are read from. Page images are then matched by course and number, without
    // needing a school.
    if (!schoolId.empty())
      for (const Json::Value &row : RowsWhere(data["scanResults"], "examCourseId", courseId))
        if (FieldText(row["schoolId"]) == schoolId)
          numbers.insert(FieldText(row["examNo"]));
    int removed = 0;
    for (const char *collection : {"scanResults", "studentPapers"}) {
      // The rows to keep go into a new array that replaces the old one after the loop, so the
      // collection is not changed while it is being iterated.
      Json::Value kept(Json::arrayValue);
      for (const Json::Value &row : data[collection]) {
        const bool gone =
            FieldText(row["examCourseId"]) == courseId && numbers.count(FieldText(row["examNo"]));
        // Only results are counted: removing one result with four page images returns 1. The
        // collection name is compared through std::string because == on two char pointers would
        // compare addresses, not text.
        if (!gone)
          kept.append(row);
        else if (collection == std::string("scanResults"))
          ++removed;
      }
      data[collection] = kept;
    }
    return removed;
  });
}

// Removals are for administrators: a role code containing "GLY".
bool IsAdministrator(ServiceState &state, const httplib::Request &request,
                     httplib::Response &response) {
  // A false return means the response is already dealt with, by RequireToken or by the 403 below,
  // so the caller must not send anything more.
  const auto session = RequireToken(state, request, response);
  if (!session)
    return false;
  const auto user = state.UserById(session->userId);
  // One matching role is enough, and the code may hold "GLY" at any position. A user who is no
  // longer found falls through to the 403 as well.
  if (user)
    for (const Json::Value &role : (*user)["roles"])
      if (FieldText(role["code"]).find("GLY") != std::string::npos)
        return true;
  SendEnvelope(response, 403, "没有删除扫描数据的权限");
  return false;
}

// Copies the whole data set, so a query works on one unchanging state after WithData has returned.
// Changes made to the copy would not reach the stored data, so RemoveResults works inside WithData
// instead.
Json::Value Snapshot(ServiceState &state) {
  return state.WithData([](Json::Value &data) { return data; });
}

} // namespace

// The query handlers follow one pattern: take a snapshot, build all the rows, then cut out a page
// where the request is paged. Only the removal at the end changes data. The lambdas refer to the
// state, which has to outlive the router.
void AddQueriesRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  PostWithToken(context, "/mark/api/scanner/scan_result_page",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  const Json::Value rows =
                      SubmittedPapers(Snapshot(state), body["paramDto"], body["pageableDto"]);
                  // PageOf gets the response as well as the rows; when it returns no page, nothing
                  // further is sent here.
                  if (const auto page = PageOf(body, rows, response))
                    SendData(response, *page);
                });
  PostWithToken(context, "/mark/api/scanner/miss_scan_result_page",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  const Json::Value rows = MissingPapers(Snapshot(state), body["paramDto"]);
                  if (const auto page = PageOf(body, rows, response))
                    SendData(response, *page);
                });
  GetWithToken(context, "/mark/api/scanner/find_student_paper",
               [&state](const auto &request, auto &response) {
                 SendData(response,
                          PaperUrls(Snapshot(state), request.get_param_value("examCourseId"),
                                    request.get_param_value("examNo")));
               });
  GetWithToken(context, "/mark/api/scanner/find_scan_statistics_by_course",
               [&state](const auto &request, auto &response) {
                 // The exam id is left empty because CourseStatistics takes it from the course.
                 SendData(response, CourseStatistics(Snapshot(state), "",
                                                     request.get_param_value("examCourseId"),
                                                     request.get_param_value("schoolId")));
               });
  GetWithToken(context, "/mark/api/scanner/find_scan_statistics_by_school",
               [&state](const auto &request, auto &response) {
                 SendData(response, ExamStatistics(Snapshot(state), request, false));
               });
  GetWithToken(context, "/mark/api/scanner/find_all_scan_statistics_by_county",
               [&state](const auto &request, auto &response) {
                 SendData(response, ExamStatistics(Snapshot(state), request, true));
               });
  PostWithToken(context, "/mark/api/scanner/find_page_school_scan_statistics",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  const Json::Value &param = body["paramDto"];
                  // When the body has both ids the course wins, and examId matters only for the
                  // sum over all courses.
                  const Json::Value rows = CourseStatistics(
                      Snapshot(state), FieldText(param["examId"]), FieldText(param["examCourseId"]),
                      FieldText(param["schoolId"]));
                  if (const auto page = PageOf(body, rows, response))
                    SendData(response, *page);
                });
  PostWithToken(context, "/mark/api/scanner/find_page_school_scan_student_paper",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  const Json::Value rows = SchoolPapers(Snapshot(state), body["paramDto"]);
                  if (const auto page = PageOf(body, rows, response))
                    SendData(response, *page);
                });
  GetWithToken(context, "/mark/api/setup/teacher/v4/find_scan_count_detail",
               [&state](const auto &request, auto &response) {
                 // The empty scope sets no limit, so the whole course is counted.
                 SendData(response,
                          Counts(Snapshot(state), request.get_param_value("examCourseId"), {}));
               });
  PostWithToken(context, "/mark/api/scanner/find_scan_count_detail_by_param",
                [&state](const Json::Value &body, const auto &, auto &response) {
                  SendData(response,
                           Counts(Snapshot(state), FieldText(body["examCourseId"]),
                                  {FieldText(body["schoolId"]), FieldText(body["countyId"]),
                                   FieldText(body["roomId"])}));
                });
  GetWithToken(context, "/mark/api/scanner/get_allow_scanner_sign_miss_exam/([^/]+)",
               [&state](const auto &request, auto &response) {
                 // Needs only the exams, so it reads that one member instead of copying
                 // everything. An unknown exam id finds no row, and Flag turns the null into
                 // false.
                 const Json::Value exam =
                     FirstRowWhere(state.DataMember("exams"), "id", request.matches[1].str());
                 Json::Value data(Json::objectValue);
                 data["isAllowScannerSignMissExam"] = Flag(exam["allowScannerSignMiss"]);
                 SendData(response, data);
               });
  PostWithToken(context, "/mark/api/scanner/remove_scan_result_by_param",
                [&state](const Json::Value &body, const auto &request, auto &response) {
                  // The role check must come first, as RemoveResults itself asks for no
                  // permission. On refusal the response is already filled in.
                  if (IsAdministrator(state, request, response))
                    SendData(response, RemoveResults(state, body));
                });
}

} // namespace devserver
