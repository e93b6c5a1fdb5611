// Queries of submitted and missing papers, counties, schools, classes and rooms, examinees,
// exam-number validation, scan statistics, the rescan list, downloads and the version check.
#include "applogger.h"
#include "examareas.h"
#include "globals.h"
#include "httprequest.h"
#include "netwkserver.h"
#include "percentencode.h"
#include "replyvalues.h"

namespace {

constexpr char kApplicationId[] = "varnel";
constexpr int kVersionCode = 288;
constexpr char kDownloadFailedText[] = "access server failed ";
constexpr char kUnknownLevelText[] = "统计级别错误";

std::string TextOr(const Json::Value &row, const char *key) {
  return ReplyIdText(row, key).value_or(std::string());
}

// Reads a number leniently: true and false become 1 and 0, and a member that is missing, is text
// or does not fit an int becomes 0. Callers cannot tell such a 0 from a real one.
int IntOr(const Json::Value &row, const char *key) {
  if (const Json::Value *member = ReplyMember(row, key)) {
    // Booleans need their own case, because isInt does not accept them and a plain true would
    // otherwise read as 0.
    if (member->isBool())
      return member->asBool() ? 1 : 0;
    if (member->isInt())
      return member->asInt();
  }
  return 0;
}

// Works like IntOr for unsigned fields; a negative number such as -1 is not a valid unsigned value
// and becomes 0.
std::uint32_t UIntOr(const Json::Value &row, const char *key) {
  if (const Json::Value *member = ReplyMember(row, key)) {
    if (member->isBool())
      return member->asBool() ? 1 : 0;
    if (member->isUInt())
      return member->asUInt();
  }
  return 0;
}

// Building a string from a null pointer is undefined, so the methods that take C strings pass them
// through here and send a null id as empty text.
std::string Id(const char *text) { return text == nullptr ? std::string() : std::string(text); }

// Only the id is encoded; encoding the joined text would also change the slashes of the path.
std::string WithId(const char *path, const std::string &id) {
  return std::string(path) + "/" + PercentEncoded(id);
}

// "path?name=value&..." with every value percent-encoded.
std::string WithQuery(const char *path,
                      std::initializer_list<std::pair<const char *, std::string>> parameters) {
  // WithQuery("/p", {{"a", "1"}, {"b", "2"}}) gives "/p?a=1&b=2". The names are written as they
  // are, so they must need no encoding themselves.
  std::string url = path;
  // The first pair is joined with '?', and the loop then switches to '&' for the rest.
  char separator = '?';
  for (const auto &[name, value] : parameters) {
    url += separator;
    url += name;
    url += '=';
    url += PercentEncoded(value);
    separator = '&';
  }
  return url;
}

// The paging of the queries that do not sort.
Json::Value UnsortedPaging(int page, int size) {
  // Appending to the missing `sortProperties` member turns it into an array, so it goes out as a
  // list.
  Json::Value paging(Json::objectValue);
  paging["page"] = page;
  paging["size"] = size;
  paging["sort"] = "";
  paging["sortProperties"].append("");
  return paging;
}

Json::Value StatusList(std::initializer_list<int> statuses) {
  Json::Value list(Json::arrayValue);
  for (int status : statuses)
    list.append(status);
  return list;
}

// Returns the rows by reference, so `data` must outlive the result. A reply without a proper list
// yields the static empty array, which lets callers loop without a check and stays valid after the
// return.
const Json::Value &DataList(const Json::Value &data) {
  static const Json::Value empty(Json::arrayValue);
  const Json::Value *rows = ReplyMember(data, "dataList");
  return rows != nullptr && rows->isArray() ? *rows : empty;
}

// A missing or unusable total is stored as 0, so the caller's variable never keeps the count of an
// earlier query. A null `out` means that the caller does not want it.
void StoreTotal(const Json::Value &data, const char *key, int *out) {
  if (out != nullptr)
    *out = ReplyInt32(data, key).value_or(0);
}

// Missing members become empty texts or zeros, so one incomplete row does not fail the whole page.
// `isAdd` may arrive as true or as a number; true is stored as 1, the value ScanResultRow tests
// for. The page images are not filled from this reply.
RESULT_DATA SubmittedPaperOf(const Json::Value &row) {
  RESULT_DATA paper;
  paper.examNo = TextOr(row, "examNo");
  paper.examCourseName = TextOr(row, "examCourseName");
  paper.examCourseId = TextOr(row, "examCourseId");
  paper.paperTemplateId = TextOr(row, "paperTemplateId");
  paper.name = TextOr(row, "name");
  paper.schoolId = TextOr(row, "schoolId");
  paper.schoolName = TextOr(row, "schoolName");
  paper.examRoom = TextOr(row, "examRoom");
  paper.seatNo = TextOr(row, "seatNo");
  paper.volumeType = TextOr(row, "volumeType");
  paper.objectiveAnswerStr = TextOr(row, "objectiveAnswerStr");
  paper.chooseQuestionNo = TextOr(row, "chooseQuestionNo");
  paper.originalValue = TextOr(row, "originalValue");
  paper.originalChooseValue = TextOr(row, "originalChooseValue");
  paper.scanPlace = TextOr(row, "scanPlace");
  paper.scanAccountName = TextOr(row, "scanAccountName");
  paper.scanAccountId = TextOr(row, "scanAccountId");
  paper.classId = TextOr(row, "classId");
  paper.className = TextOr(row, "className");
  paper.isAbsent = IntOr(row, "isAbsent");
  paper.status = IntOr(row, "status");
  paper.isOffender = UIntOr(row, "isOffender");
  paper.isAdd = UIntOr(row, "isAdd");
  return paper;
}

// Rows of missing papers name the room `examRoomNo`, not `examRoom` as submitted papers do, yet
// both end up in the same field. The course and template ids, the answers and the status are not
// read here.
RESULT_DATA MissingPaperOf(const Json::Value &row) {
  RESULT_DATA paper;
  paper.examNo = TextOr(row, "examNo");
  paper.schoolId = TextOr(row, "schoolId");
  paper.examCourseName = TextOr(row, "examCourseName");
  paper.schoolName = TextOr(row, "schoolName");
  paper.name = TextOr(row, "name");
  paper.examRoom = TextOr(row, "examRoomNo");
  paper.seatNo = TextOr(row, "seatNo");
  paper.classId = TextOr(row, "classId");
  paper.className = TextOr(row, "className");
  return paper;
}

// Serves both the statistics by level and the paged school statistics. Members that a reply does
// not carry simply stay empty or 0.
_SCAN_STATISTICS StatisticsOf(const Json::Value &row) {
  _SCAN_STATISTICS statistics;
  statistics.absentNum = IntOr(row, "absentNum");
  statistics.exceptionNum = IntOr(row, "exceptionNum");
  statistics.offenderNum = IntOr(row, "offenderNum");
  statistics.scanAddNum = IntOr(row, "scanAddNum");
  statistics.shouldScanTotal = IntOr(row, "shouldScanTotal");
  statistics.scannedTotal = IntOr(row, "scannedTotal");
  statistics.examCourseId = TextOr(row, "examCourseId");
  statistics.examCourseName = TextOr(row, "examCourseName");
  statistics.schoolId = TextOr(row, "schoolId");
  statistics.schoolName = TextOr(row, "schoolName");
  statistics.countyId = TextOr(row, "countyId");
  statistics.countyName = TextOr(row, "countyName");
  return statistics;
}

_EXAM_COUNTY CountyOf(const Json::Value &row) {
  _EXAM_COUNTY county;
  county.cityId = TextOr(row, "cityId");
  county.countyId = TextOr(row, "countyId");
  county.countyName = TextOr(row, "countyName");
  county.createAt = TextOr(row, "createAt");
  county.createBy = TextOr(row, "createBy");
  // The flag may arrive as a boolean or as a number; it is reduced to true or false here, while
  // SchoolOf keeps the number.
  county.delFlag = IntOr(row, "delFlag") != 0;
  county.examId = TextOr(row, "examId");
  county.examLevel = IntOr(row, "examLevel");
  county.id = TextOr(row, "id");
  county.updateAt = TextOr(row, "updateAt");
  county.updateBy = TextOr(row, "updateBy");
  return county;
}

_EXAM_SCHOOL SchoolOf(const Json::Value &row) {
  _EXAM_SCHOOL school;
  school.countyId = TextOr(row, "countyId");
  school.createAt = TextOr(row, "createAt");
  school.createBy = TextOr(row, "createBy");
  school.delFlag = IntOr(row, "delFlag");
  school.examId = TextOr(row, "examId");
  school.examLevel = IntOr(row, "examLevel");
  school.id = TextOr(row, "id");
  school.orgId = TextOr(row, "orgId");
  school.schoolName = TextOr(row, "schoolName");
  school.updateAt = TextOr(row, "updateAt");
  school.updateBy = TextOr(row, "updateBy");
  return school;
}

// A listed element as text: strings as they are, anything else as compact JSON.
std::string ElementText(const Json::Value &element) {
  // CompactJson would put quotes around a string, so strings are taken directly.
  return element.isString() ? element.asString() : CompactJson(element);
}

// Appends each element of an array `data`; the count appended.
int AppendTexts(const Json::Value &data, std::list<std::string> *out) {
  // Adds to the end of `out` without clearing it. The count is that of the array, even when `out`
  // is null, so a caller can ask for the number alone. Anything but an array counts as 0.
  if (!data.isArray())
    return 0;
  for (const Json::Value &element : data)
    if (out != nullptr)
      out->push_back(ElementText(element));
  return static_cast<int>(data.size());
}

} // namespace

// Fetches one page of submitted papers. The result is the number of rows on this page, while the
// total goes to `totalCount`: a page of 20 out of 135 returns 20 and stores 135. When the request
// fails, `out` and `totalCount` keep their old values.
int NetwkServer::ScanResultPage(std::string &errorText, const std::string examIds[2],
                                std::string examNo, std::list<RESULT_DATA> *out, int page, int size,
                                int *totalCount, bool absentOnly, bool offenderOnly,
                                std::string countyId, std::string schoolId, std::string examRoom,
                                int status1, int status2, int status3, bool allCourses) {
  Json::Value body(Json::objectValue);
  // `paging` and `param` refer into `body`. They must not be used after Request, which replaces
  // the body with the reply.
  Json::Value &paging = body["pageableDto"];
  paging["page"] = page;
  paging["size"] = size;
  // The disputed papers' statuses list the latest changes first.
  const bool latestFirst = status1 == 2 && status2 == 4 && status3 == 5;
  // The three statuses must match in this very order: 2, 4, 5 sorts by `updated_at` descending,
  // while 4, 2, 5 sorts by exam number ascending.
  paging["sort"] = latestFirst ? "desc" : "asc";
  paging["sortProperties"].append(latestFirst ? "updated_at" : "examNo");
  Json::Value &param = body["paramDto"];
  param["examId"] = examIds[0];
  // With allCourses the course id is sent empty, and the exam id above still says which exam is
  // meant.
  param["examCourseId"] = allCourses ? std::string() : examIds[1];
  param["examNo"] = examNo;
  param["examRoom"] = examRoom;
  // A filter that is off is left out of the request, not sent as false. Both filters may be on
  // together.
  if (absentOnly)
    param["isAbsent"] = true;
  if (offenderOnly)
    param["isOffender"] = true;
  param["roleCode"] = g_strUserRoles;
  param["scanAccountId"] = "";
  param["scanPlace"] = "";
  param["countyId"] = countyId;
  param["schoolId"] = schoolId;
  param["statusList"] = StatusList({status1, status2, status3});
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/scan_result_page"), kRequestPost, false, true);
  if (result < 0)
    return result;
  // From here `body` holds the reply, and `rows` refers into it.
  const Json::Value &rows = DataList(body);
  if (out != nullptr) {
    out->clear();
    for (const Json::Value &row : rows)
      out->push_back(SubmittedPaperOf(row));
  }
  StoreTotal(body, "totalCount", totalCount);
  return static_cast<int>(rows.size());
}

// Looks up the stored pages of one exam number in one course. The addresses are added to `urls`
// without clearing it, so a caller that reuses a list must empty it first. The result is the
// number of pages found.
int NetwkServer::FindStudentPaper(std::string &errorText, std::string examCourseId,
                                  std::string examNo, std::list<std::string> *urls) {
  Json::Value data;
  const int result =
      Request(errorText, data,
              MarkUrl(WithQuery("/api/scanner/find_student_paper",
                                {{"examCourseId", examCourseId}, {"examNo", examNo}})),
              kRequestGet, false, true);
  if (result < 0)
    return result;
  return AppendTexts(data, urls);
}

// Fetches one page of examinees whose papers are missing. It reports like ScanResultPage: rows on
// this page as the result, the total through `totalCount`, and the outputs left alone when the
// request fails. The course and template come from examIds[1] and examIds[2]; examIds[0] is not
// sent.
int NetwkServer::MissScanResultPage(std::string &errorText, const std::string examIds[3],
                                    std::string examNo, std::list<RESULT_DATA> *out, int page,
                                    int size, int *totalCount, std::string countyId,
                                    std::string schoolId, std::string examRoomNo) {
  Json::Value body(Json::objectValue);
  body["pageableDto"] = UnsortedPaging(page, size);
  Json::Value &param = body["paramDto"];
  param["examCourseId"] = examIds[1];
  param["examNo"] = examNo;
  param["examRoomNo"] = examRoomNo;
  param["paperTemplateId"] = examIds[2];
  param["roleCode"] = g_strUserRoles;
  param["scanAccountId"] = "";
  param["scanPlace"] = "";
  param["countyId"] = countyId;
  param["schoolId"] = schoolId;
  // The status list is fixed here and is the same in DownloadMissScan, so that the list and the
  // download cover the same statuses; change both together.
  param["statusList"] = StatusList({0, 1, 2});
  const int result = Request(errorText, body, MarkUrl("/api/scanner/miss_scan_result_page"),
                             kRequestPost, false, true);
  if (result < 0)
    return result;
  const Json::Value &rows = DataList(body);
  if (out != nullptr) {
    out->clear();
    for (const Json::Value &row : rows)
      out->push_back(MissingPaperOf(row));
  }
  StoreTotal(body, "totalCount", totalCount);
  return static_cast<int>(rows.size());
}

// Uses nearly the same filters as MissScanResultPage, but they stand at the top level of the body
// and there is no paging or room. The reply is a single value, normally the address of the file,
// not a list of rows.
int NetwkServer::DownloadMissScan(std::string &errorText, const std::string examIds[3],
                                  std::string examNo, std::string *url, std::string countyId,
                                  std::string schoolId) {
  Json::Value body(Json::objectValue);
  body["examCourseId"] = examIds[1];
  body["examNo"] = examNo;
  body["paperTemplateId"] = examIds[2];
  body["scanAccountId"] = "";
  body["scanPlace"] = "";
  body["countyId"] = countyId;
  body["schoolId"] = schoolId;
  body["statusList"] = StatusList({0, 1, 2});
  const int result = Request(errorText, body, MarkUrl("/api/scanner/download_miss_scan"),
                             kRequestPost, false, true);
  // A null reply is stored as an empty address, because ElementText would turn it into the JSON
  // text for null. After a failed request `url` is not touched.
  if (result >= 0 && url != nullptr)
    *url = body.isNull() ? std::string() : ElementText(body);
  return result;
}

// Reads the counties that belong to an exam and adds them to `out`, which is not cleared first.
// The result is the number of counties in the reply.
int NetwkServer::FindExamById(std::string &errorText, const char *examId,
                              std::list<_EXAM_COUNTY> &out) {
  Json::Value data;
  const int result =
      Request(errorText, data, ExamUrl(WithId("/api/query/find_by_exam_id", Id(examId))),
              kRequestGet, false, true);
  if (result < 0)
    return result;
  // A reply that is not an array counts as no counties; the caller gets 0, just as for an empty
  // list.
  if (!data.isArray())
    return 0;
  for (const Json::Value &row : data)
    out.push_back(CountyOf(row));
  return static_cast<int>(data.size());
}

// Works like FindExamById, but for schools: rows are added to the end of `out`, and a reply that
// is not an array gives 0.
int NetwkServer::ListSchools(std::string &errorText, const char *examId,
                             std::list<_EXAM_SCHOOL> &out) {
  Json::Value data;
  const int result =
      Request(errorText, data, ExamUrl(WithId("/api/query/list_schools", Id(examId))), kRequestGet,
              false, true);
  if (result < 0)
    return result;
  if (!data.isArray())
    return 0;
  for (const Json::Value &row : data)
    out.push_back(SchoolOf(row));
  return static_cast<int>(data.size());
}

// Fetches one page of examinees as labels. `out` is replaced, not extended, and the result counts
// the rows on this page, not the total.
int NetwkServer::StudentPage(std::string &errorText, const std::string &examId, std::string examNo,
                             std::list<_STUDENT_LABEL> *out, int page, int size, int *totalCount,
                             int artCategory, std::string schoolId, std::string examRoomNo) {
  Json::Value body(Json::objectValue);
  body["pageableDto"] = UnsortedPaging(page, size);
  Json::Value &param = body["paramDto"];
  param["examId"] = examId;
  param["examNo"] = examNo;
  param["schoolId"] = schoolId;
  param["examRoomNo"] = examRoomNo;
  // 0 means every category, so the member is then left out of the request.
  if (artCategory != 0)
    param["artCategory"] = artCategory;
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/student_page"), kRequestPost, false, true);
  if (result < 0)
    return result;
  const Json::Value &rows = DataList(body);
  if (out != nullptr) {
    out->clear();
    for (const Json::Value &row : rows) {
      _STUDENT_LABEL label;
      label.examNo = TextOr(row, "examNo");
      label.artCategory = IntOr(row, "artCategory");
      label.schoolName = TextOr(row, "schoolName");
      label.name = TextOr(row, "name");
      label.examRoomNo = TextOr(row, "examRoomNo");
      label.seatNo = TextOr(row, "seatNo");
      label.className = TextOr(row, "className");
      out->push_back(label);
    }
  }
  StoreTotal(body, "totalCount", totalCount);
  return static_cast<int>(rows.size());
}

// The reply is a plain list of rooms, so it goes through AppendTexts: rooms are added to what the
// list already holds, and a null list still gets the count as result.
int NetwkServer::FindExamRoomList(std::string &errorText, const std::string &examId,
                                  std::string schoolId, std::list<std::string> *rooms) {
  Json::Value data;
  const int result = Request(errorText, data,
                             MarkUrl(WithQuery("/api/scanner/find_exam_room_list",
                                               {{"examId", examId}, {"schoolId", schoolId}})),
                             kRequestGet, false, true);
  if (result < 0)
    return result;
  return AppendTexts(data, rooms);
}

// Fetches a complete address directly, without the service prefixes and JSON handling of the
// queries. On failure the text ends with the code, so -5 gives "access server failed -5".
int NetwkServer::DownloadUrl(std::string &errorText, std::string url, std::string *bytes) {
  // The transport refuses every scheme but https (and http to loopback in tests), so an
  // address the platform hands back cannot read a local file.
  const int result = HttpDownload(url.c_str(), bytes);
  if (result < 0)
    errorText = kDownloadFailedText + std::to_string(result);
  return result;
}

// `level` chooses both the endpoint and the meaning of `id`: for 0 and 1 it is a school, within a
// course or within the exam, and for 2 it is a county within the exam. Level 0 needs examIds[1],
// the other two need examIds[0].
int NetwkServer::FindScanStatistics(std::string &errorText, const std::string examIds[2],
                                    std::string id, std::list<_SCAN_STATISTICS> *out, int level) {
  std::string url;
  if (level == 0)
    url = WithQuery("/api/scanner/find_scan_statistics_by_course",
                    {{"examCourseId", examIds[1]}, {"schoolId", id}});
  else if (level == 1)
    url = WithQuery("/api/scanner/find_scan_statistics_by_school",
                    {{"examId", examIds[0]}, {"schoolId", id}});
  else if (level == 2)
    url = WithQuery("/api/scanner/find_all_scan_statistics_by_county",
                    {{"examId", examIds[0]}, {"countyId", id}});
  else {
    // An unknown level is refused before any request is made, and `out` keeps its rows.
    errorText = kUnknownLevelText;
    return -87;
  }
  Json::Value data;
  const int result = Request(errorText, data, MarkUrl(url), kRequestGet, false, true);
  if (result < 0)
    return result;
  // Cleared before the shape of the reply is checked, so an unexpected reply leaves an empty list
  // and not the rows of an earlier query.
  if (out != nullptr)
    out->clear();
  if (!data.isArray())
    return 0;
  if (out != nullptr)
    for (const Json::Value &row : data)
      out->push_back(StatisticsOf(row));
  return static_cast<int>(data.size());
}

// Sends the caller's body to the update service, and the reply comes back in the same `body`.
// Other members of the caller's object are kept and sent along.
int NetwkServer::CheckVersion(std::string &errorText, Json::Value &body) {
  // Members can only be set on an object, so any other value is replaced by an empty one.
  if (!body.isObject())
    body = Json::Value(Json::objectValue);
  // Set after the caller's members, so these two values always win over any that the caller
  // supplied.
  body["applicationId"] = kApplicationId;
  body["versionCode"] = kVersionCode;
  const std::string service = Settings().updateService;
  // Without an update address the bare path is refused as not configured.
  const int result =
      Request(errorText, body, service + "/update/update/checkRom", kRequestPost, false, false);
  // The result is logged on success and on failure alike.
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] check_version ret = %d", __FILE__, __LINE__,
                             result);
  return result;
}

// Hands the reply on as it came, without checking its shape. The callers of this and the similar
// methods below must test `data` before walking it.
int NetwkServer::FindExamRoom(std::string &errorText, std::string examCourseId,
                              std::string schoolId, Json::Value &data) {
  // `data` is also the body given to Request, so it is reset first; otherwise values left from an
  // earlier call would go in with the new request.
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithQuery("/api/exam/find_exam_room",
                                   {{"examCourseId", examCourseId}, {"schoolId", schoolId}})),
                 kRequestGet, false, true);
}

// Asks about one exam number in a course and school. A non-negative result only says that the
// request went through; what the platform found is in `data`, which is not interpreted here.
int NetwkServer::ValidScanStudent(std::string &errorText, std::string examCourseId,
                                  std::string examNo, std::string schoolId, Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithQuery(
                     "/api/scanner/valid_scan_student",
                     {{"examCourseId", examCourseId}, {"examNo", examNo}, {"schoolId", schoolId}})),
                 kRequestGet, false, true);
}

// The class id is part of the path, and the address is built with PlatformUrl, not MarkUrl as in
// most queries here.
int NetwkServer::GetClassStudents(std::string &errorText, std::string classId, Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data, PlatformUrl(WithId("/api/class/get_students", classId)),
                 kRequestGet, false, true);
}

// Lists the classes of a school within an exam and leaves the reply in `data` unchecked. Unlike
// StudentPage, it sends `artCategory` even when it is 0.
int NetwkServer::ListClassesBySchool(std::string &errorText, std::string schoolId,
                                     std::string examId, Json::Value &data, int artCategory) {
  data = Json::Value();
  // The exam id comes first in the path although it is the second argument.
  const std::string path = "/api/query/list_classes_by_school/" + PercentEncoded(examId) + "/" +
                           PercentEncoded(schoolId) + "?artCategory=" + std::to_string(artCategory);
  return Request(errorText, data, ExamUrl(path), kRequestGet, false, true);
}

// `body` carries the student to the platform and the reply back, so a caller that still needs the
// input must keep its own copy.
int NetwkServer::SaveSingleStudentForScan(std::string &errorText, Json::Value &body) {
  return Request(errorText, body, ExamUrl("/api/examstudent/save_single_student_for_scan"),
                 kRequestPost, false, true);
}

// Uses `body` in both directions, as SaveSingleStudentForScan does; neither method checks or
// changes the members.
int NetwkServer::AddJoinCourseByTemplateCourse(std::string &errorText, Json::Value &body) {
  return Request(errorText, body, ExamUrl("/api/examstudent/add_join_course_by_template_course"),
                 kRequestPost, false, true);
}

// Gets the rescan list of a template course into `data`. It returns the result of Request, not the
// number of entries.
int NetwkServer::ListRescan(std::string &errorText, const char *templateCourseId,
                            Json::Value &data) {
  data = Json::Value();
  const int result = Request(errorText, data,
                             MarkUrl(WithQuery("/api/marking/list_rescan_by_template_course",
                                               {{"templateCourseId", Id(templateCourseId)}})),
                             kRequestGet, false, true);
  if (result < 0)
    return result;
  // A reply that is not an array counts as a failure, so after a non-negative result `data` can be
  // walked as a list.
  return data.isArray() ? result : -1;
}

// Sends the given items as the body while the course goes into the query string.
int NetwkServer::FinishRescan(std::string &errorText, const char *templateCourseId,
                              std::list<std::string> items) {
  // Created as an array, so an empty list of items goes out as [] and not as null.
  Json::Value body(Json::arrayValue);
  for (const std::string &item : items)
    body.append(item);
  return Request(errorText, body,
                 MarkUrl(WithQuery("/api/marking/finish_rescan_by_template_course",
                                   {{"templateCourseId", Id(templateCourseId)}})),
                 kRequestPost, false, true);
}

// A null course id is sent as empty text through Id, and the reply is handed over unchecked in
// `data`.
int NetwkServer::FindScanCountDetail(std::string &errorText, const char *examCourseId,
                                     Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithQuery("/api/setup/teacher/v4/find_scan_count_detail",
                                   {{"examCourseId", Id(examCourseId)}})),
                 kRequestGet, false, true);
}

// Narrows the count by county, school and room. All four ids are always sent, and a null one goes
// out as empty text.
int NetwkServer::FindScanCountDetailByParam(std::string &errorText, const char *examCourseId,
                                            const char *countyId, const char *schoolId,
                                            const char *roomId, Json::Value &out) {
  Json::Value body(Json::objectValue);
  body["examCourseId"] = Id(examCourseId);
  body["countyId"] = Id(countyId);
  body["schoolId"] = Id(schoolId);
  body["roomId"] = Id(roomId);
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/find_scan_count_detail_by_param"),
              kRequestPost, false, true);
  // The request works on a local body, so `out` is replaced only on success and keeps its old
  // value when the request fails.
  if (result >= 0)
    out = body;
  return result;
}

// Only a non-negative result makes `data` meaningful; the answer itself is left to the caller to
// read.
int NetwkServer::GetAllowScannerSignMissExam(std::string &errorText, const char *id,
                                             Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithId("/api/scanner/get_allow_scanner_sign_miss_exam", Id(id))),
                 kRequestGet, false, true);
}

// Fetches one page of per-school statistics. Null ids are sent as empty text, `out` is replaced,
// and the result is the number of rows on this page while the total goes to `totalCount`.
int NetwkServer::FindPageSchoolScanStatistics(std::string &errorText, const char *examId,
                                              const char *examCourseId, const char *schoolId,
                                              int page, int size, int *totalCount,
                                              std::list<_SCAN_STATISTICS> *out) {
  Json::Value body(Json::objectValue);
  body["pageableDto"] = UnsortedPaging(page, size);
  // The first use of `paramDto` creates it as an object, and the following lines add to the same
  // one.
  body["paramDto"]["examId"] = Id(examId);
  body["paramDto"]["examCourseId"] = Id(examCourseId);
  body["paramDto"]["schoolId"] = Id(schoolId);
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/find_page_school_scan_statistics"),
              kRequestPost, false, true);
  if (result < 0)
    return result;
  const Json::Value &rows = DataList(body);
  if (out != nullptr) {
    out->clear();
    for (const Json::Value &row : rows)
      out->push_back(StatisticsOf(row));
  }
  StoreTotal(body, "totalCount", totalCount);
  return static_cast<int>(rows.size());
}

// The caller's `body` alone decides which results are removed; nothing is added or checked here,
// so it must be complete before the call. The reply then takes its place.
int NetwkServer::RemoveScanResultByParam(std::string &errorText, Json::Value &body) {
  return Request(errorText, body, MarkUrl("/api/scanner/remove_scan_result_by_param"), kRequestPost,
                 false, true);
}

// Fetches one page of papers with their page addresses. Unlike the other paged queries it does not
// clear `out`, so successive pages gather in one vector; a caller starting afresh must empty it.
// The result is the number of rows on this page.
int NetwkServer::FindPageSchoolScanStudentPaper(std::string &errorText, std::string examCourseId,
                                                std::string schoolId, int page, int size,
                                                int *totalCount, int *totalPage,
                                                std::vector<_ONLINE_PAPER> *out) {
  Json::Value body(Json::objectValue);
  body["pageableDto"] = UnsortedPaging(page, size);
  body["paramDto"]["examCourseId"] = examCourseId;
  body["paramDto"]["schoolId"] = schoolId;
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/find_page_school_scan_student_paper"),
              kRequestPost, false, true);
  if (result < 0)
    return result;
  const Json::Value &rows = DataList(body);
  if (out != nullptr)
    for (const Json::Value &row : rows) {
      _ONLINE_PAPER paper;
      paper.examNo = TextOr(row, "examNo");
      paper.schoolId = TextOr(row, "schoolId");
      if (const Json::Value *pages = ReplyMember(row, "paperList");
          pages != nullptr && pages->isArray()) {
        // The position decides the side: [null, "b"] leaves pageUrl1 empty and sets pageUrl2 to
        // "b". Entries after the second are ignored, and the size is checked before each access.
        if (pages->size() > 0 && (*pages)[0].isString())
          paper.pageUrl1 = (*pages)[0].asString();
        if (pages->size() > 1 && (*pages)[1].isString())
          paper.pageUrl2 = (*pages)[1].asString();
      }
      out->push_back(paper);
    }
  // Both totals are stored even when the page has no rows, and either pointer may be null.
  StoreTotal(body, "totalCount", totalCount);
  StoreTotal(body, "totalPage", totalPage);
  return static_cast<int>(rows.size());
}
