// Reading the fixture's rows: texts of ids that come as strings or numbers, rows picked by a
// member, the paging of the platform's list queries, and addresses of files this server
// serves itself.
#pragma once

#include <devserver/router.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <httplib.h>
#include <json/value.h>

namespace devserver {

// A string as it is, a number as decimal text, anything else empty.
std::string FieldText(const Json::Value &value);

Json::Value RowsWhere(const Json::Value &rows, const char *key, const std::string &value);
// The first row whose member equals the value, or null.
Json::Value FirstRowWhere(const Json::Value &rows, const char *key, const std::string &value);

// Rows looked up by the texts of some of their members, indexed once: a query over
// thousands of rows asks it per row instead of scanning the collection each time.
class RowIndex {
public:
  RowIndex(const Json::Value &rows, std::initializer_list<const char *> keys);
  // The first row whose members equal the values (in the keys' order), or null.
  const Json::Value &First(std::initializer_list<std::string> values) const;

private:
  static std::string Key(std::initializer_list<std::string> values);
  std::vector<const char *> m_keys;
  std::unordered_map<std::string, const Json::Value *> m_first;
};

// {dataList, totalCount, totalPage} of one page of `rows`; nothing (and code 400 answered)
// when the body's pageableDto holds no valid page and size.
std::optional<Json::Value> PageOf(const Json::Value &body, const Json::Value &rows,
                                  httplib::Response &response);

// "scheme://host:port" of the request, followed by the path: the address under which the
// client reaches this server, whichever port and scheme it used.
std::string ServedUrl(const httplib::Request &request, const std::string &path);

// "path?name=value&..." with the values percent-encoded.
std::string WithQuery(const std::string &path,
                      std::initializer_list<std::pair<const char *, std::string>> parameters);

// Registers a handler that needs a valid token first.
void GetWithToken(RouteContext &context, const std::string &pattern,
                  std::function<void(const httplib::Request &, httplib::Response &)> answer);
// The same for a POST with a JSON body.
void PostWithToken(
    RouteContext &context, const std::string &pattern,
    std::function<void(const Json::Value &, const httplib::Request &, httplib::Response &)> answer);

// Exams, courses, schools and examinees as the mark and exam services see them.
struct CourseView {
  Json::Value course;   // the course row (null when unknown)
  Json::Value students; // its examinees, fixture order
};
// The examinees of a course: those of its exam whose "courseIds" (when given) name it.
CourseView CourseStudents(const Json::Value &data, const std::string &courseId);
bool StudentTakesCourse(const Json::Value &student, const std::string &courseId);

} // namespace devserver
