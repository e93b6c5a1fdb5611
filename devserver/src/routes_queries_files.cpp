// Files the platform hands out by address, and the update service. Downloads carry no token,
// as the object store's public files do: a course's examinee archive (a zip whose one entry
// is the JSON array of its examinees), the export of missing papers (a zip holding a CSV
// file) and the update package (a zip of the fixture's "version"."package" entries). The
// version check answers from the fixture's "version" ({"versionCode", "versionName",
// "force", "isAlert", "package"}).
#include "fixturerows.h"
#include "routes.h"

#include <devserver/ziparchive.h>

namespace devserver {
namespace {

constexpr char kZipType[] = "application/zip";

// Shared by the three downloads. The archive is built completely in memory before it is handed to
// the response.
void SendZip(httplib::Response &response, const ZipEntries &entries) {
  response.status = 200;
  response.set_content(MakeZip(entries), kZipType);
}

// Gives every examinee the same members with fixed types, whatever the fixture holds: artCategory
// is an integer, 0 when missing or of another type, and the members of the first list are text.
Json::Value ArchiveRow(const Json::Value &student) {
  Json::Value row(Json::objectValue);
  row["artCategory"] = student["artCategory"].isInt() ? student["artCategory"] : 0;
  for (const char *key : {"examNo", "name", "schoolId", "schoolName", "examRoomNo", "seatNo"})
    row[key] = FieldText(student[key]);
  // No class is written as null.
  for (const char *key : {"classId", "className"})
    row[key] = student[key].isString() ? student[key] : Json::Value();
  return row;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside.
// The text Li, "Al" becomes "Li, ""Al""", so it stays one column.
std::string CsvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The examinees of the course without a submitted paper, filtered as the export asks.
std::string MissingCsv(const Json::Value &data, const httplib::Request &request) {
  const std::string courseId = request.get_param_value("examCourseId");
  const std::string schoolId = request.get_param_value("schoolId");
  const std::string countyId = request.get_param_value("countyId");
  const std::string examNo = request.get_param_value("examNo");
  // The first three bytes are the UTF-8 byte order mark, by which spreadsheet programs such as
  // Excel recognise the encoding. The headings must stay in the order in which the fields are
  // appended below.
  std::string csv = "\xEF\xBB\xBF考号,姓名,学校,考场,座位\r\n";
  for (const Json::Value &student : CourseStudents(data, courseId).students) {
    const std::string number = FieldText(student["examNo"]);
    const Json::Value school = FirstRowWhere(data["schools"], "id", FieldText(student["schoolId"]));
    // Any result for the number takes the examinee off the list, whatever its status, which is the
    // rule MissingPapers follows too. An empty parameter switches its filter off, and an empty
    // examNo is found in every number. Rows keep the order of CourseStudents and are not sorted.
    if (!RowsWhere(RowsWhere(data["scanResults"], "examCourseId", courseId), "examNo", number)
             .empty() ||
        (!schoolId.empty() && FieldText(student["schoolId"]) != schoolId) ||
        (!countyId.empty() && FieldText(school["countyId"]) != countyId) ||
        number.find(examNo) == std::string::npos)
      continue;
    csv += CsvField(number) + "," + CsvField(FieldText(student["name"])) + "," +
           CsvField(FieldText(student["schoolName"])) + "," +
           CsvField(FieldText(student["examRoomNo"])) + "," +
           CsvField(FieldText(student["seatNo"])) + "\r\n";
  }
  return csv;
}

// The version check hands this path out and the download route compares the request with it, so
// both follow a change here. The result must also keep matching the route's pattern: one name
// under /files/update/ that ends in .zip.
std::string PackagePath(const Json::Value &version) {
  return "/files/update/varnel-" + FieldText(version["versionName"]) + ".zip";
}

} // namespace

void AddDownloadsRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Get(
      "/files/students/([^/]+)/([^/]+)\\.zip", [&state](const auto &request, auto &response) {
        const Json::Value data = state.WithData([](Json::Value &all) { return all; });
        const CourseView view = CourseStudents(data, request.matches[2].str());
        // The path names the exam, then the course, and both must fit: /files/students/3/12.zip is
        // served only if course 12 belongs to exam 3. An unknown course gives the same 404.
        if (view.course.isNull() || FieldText(view.course["examId"]) != request.matches[1].str()) {
          response.status = 404;
          return;
        }
        Json::Value rows(Json::arrayValue);
        for (const Json::Value &student : view.students)
          rows.append(ArchiveRow(student));
        SendZip(response, {{"students.json", CompactText(rows)}});
      });
  context.router.Get("/files/miss_scan\\.zip", [&state](const auto &request, auto &response) {
    const Json::Value data = state.WithData([](Json::Value &all) { return all; });
    SendZip(response, {{"missing.csv", MissingCsv(data, request)}});
  });
  context.router.Get("/files/update/([^/]+)\\.zip", [&state](const auto &request, auto &response) {
    const Json::Value version = state.DataMember("version");
    // The pattern lets any file name through, so the path is compared with that of the current
    // version. After versionName changes, the address of the earlier package answers 404.
    if (request.path != PackagePath(version) || !version["package"].isObject()) {
      response.status = 404;
      return;
    }
    ZipEntries entries;
    // Each member name of the package object becomes an entry name in the zip, and its text the
    // content.
    for (const std::string &name : version["package"].getMemberNames())
      entries.emplace_back(name, FieldText(version["package"][name]));
    SendZip(response, entries);
  });
  PostWithToken(
      context, "/mark/api/scanner/download_miss_scan",
      [](const Json::Value &body, const auto &request, auto &response) {
        // Only an address is returned; MissingCsv runs when it is fetched, so the file shows the
        // results posted by then. The filters travel in the query, and their names must match
        // those MissingCsv reads.
        SendData(response,
                 ServedUrl(request, WithQuery("/files/miss_scan.zip",
                                              {{"examCourseId", FieldText(body["examCourseId"])},
                                               {"countyId", FieldText(body["countyId"])},
                                               {"schoolId", FieldText(body["schoolId"])},
                                               {"examNo", FieldText(body["examNo"])}})));
      });
  // The update service answers without a token: the check may run before sign-in.
  context.router.Post("/update/update/checkRom", [&state](const auto &request, auto &response) {
    const auto body = RequireJsonBody(request, response);
    if (!body)
      return;
    const Json::Value version = state.DataMember("version");
    // An update is offered only to the known application id and when both codes are integers, with
    // the stored one strictly greater. With 12 stored, a client at 11 gets an address and one at
    // 12 does not.
    const bool newer = FieldText((*body)["applicationId"]) == "varnel" &&
                       (*body)["versionCode"].isInt() && version["versionCode"].isInt() &&
                       version["versionCode"].asInt() > (*body)["versionCode"].asInt();
    Json::Value data(Json::objectValue);
    // An empty address tells the client there is nothing to fetch. The members below are sent
    // either way, so force may be true without an update on offer.
    data["updateUrl"] = newer ? ServedUrl(request, PackagePath(version)) : "";
    data["force"] = version["force"].isBool() && version["force"].asBool();
    // The defaults differ: without a boolean in the fixture isAlert is true, while force is false.
    data["isAlert"] = version["isAlert"].isBool() ? version["isAlert"] : Json::Value(true);
    data["versionName"] = FieldText(version["versionName"]);
    data["versionCode"] = version["versionCode"].isInt() ? version["versionCode"] : 0;
    SendData(response, data);
  });
}

} // namespace devserver
