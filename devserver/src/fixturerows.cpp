/*
 * Picks, indexes and pages rows of the JSON fixture, builds addresses, and wraps handlers with
 * token and body checks. Ids are compared through FieldText, so the number 12 and the string "12"
 * match. Lookups return copies of rows, except RowIndex, which points into the collection it was
 * built from.
 */
#include "fixturerows.h"

namespace devserver {

// A fraction such as 7.5, a null or a missing member gives an empty text. Searching for an empty
// value therefore also finds rows that lack the member.
std::string FieldText(const Json::Value &value) {
  if (value.isString())
    return value.asString();
  if (value.isIntegral())
    return value.asString();
  return {};
}

Json::Value RowsWhere(const Json::Value &rows, const char *key, const std::string &value) {
  Json::Value out(Json::arrayValue);
  if (rows.isArray())
    for (const Json::Value &row : rows)
      if (row.isObject() && FieldText(row[key]) == value)
        out.append(row);
  return out;
}

Json::Value FirstRowWhere(const Json::Value &rows, const char *key, const std::string &value) {
  const Json::Value found = RowsWhere(rows, key, value);
  return found.empty() ? Json::Value() : found[0];
}

// Stores pointers to the rows, so the collection must outlive the index and stay unchanged. For
// rows with equal keys emplace keeps the first.
RowIndex::RowIndex(const Json::Value &rows, std::initializer_list<const char *> keys)
    : m_keys(keys) {
  if (!rows.isArray())
    return;
  for (const Json::Value &row : rows) {
    if (!row.isObject())
      continue;
    std::string key;
    for (const char *member : m_keys)
      key += FieldText(row[member]) + '\x1f';
    m_first.emplace(std::move(key), &row);
  }
}

// Must build keys just as the constructor does. The separator after each part keeps ("1", "23")
// apart from ("12", "3").
std::string RowIndex::Key(std::initializer_list<std::string> values) {
  std::string key;
  for (const std::string &value : values)
    key += value + '\x1f';
  return key;
}

const Json::Value &RowIndex::First(std::initializer_list<std::string> values) const {
  // Static, so that the reference returned for a miss stays valid.
  static const Json::Value none;
  const auto found = m_first.find(Key(values));
  return found == m_first.end() ? none : *found->second;
}

std::optional<Json::Value> PageOf(const Json::Value &body, const Json::Value &rows,
                                  httplib::Response &response) {
  const Json::Value &paging = body["pageableDto"];
  if (!paging["page"].isInt() || !paging["size"].isInt() || paging["page"].asInt() < 1 ||
      paging["size"].asInt() < 1) {
    SendEnvelope(response, 400, "分页参数错误");
    return std::nullopt;
  }
  const auto size = static_cast<Json::ArrayIndex>(paging["size"].asInt());
  // Pages count from 1: page 3 of size 20 starts at row 40. With 45 rows it holds 5, and totalPage
  // is (45 + 19) / 20 = 3. A page past the end has an empty dataList but the same totals.
  const auto first = static_cast<Json::ArrayIndex>(paging["page"].asInt() - 1) * size;
  Json::Value data(Json::objectValue);
  data["dataList"] = Json::Value(Json::arrayValue);
  const Json::ArrayIndex count = rows.isArray() ? rows.size() : 0;
  for (Json::ArrayIndex i = first; i < count && i < first + size; ++i)
    data["dataList"].append(rows[i]);
  data["totalCount"] = count;
  data["totalPage"] = (count + size - 1) / size;
  return data;
}

std::string ServedUrl(const httplib::Request &request, const std::string &path) {
  // The address the connection reached, never the Host header a client may set to anything.
  const std::string host = request.local_addr.find(':') != std::string::npos
                               ? "[" + request.local_addr + "]"
                               : request.local_addr;
  return std::string(request.ssl != nullptr ? "https" : "http") + "://" + host + ":" +
         std::to_string(request.local_port) + path;
}

// The path must not hold a query yet, as the first parameter gets '?'. Only values are encoded:
// "a&b" becomes "a%26b".
std::string WithQuery(const std::string &path,
                      std::initializer_list<std::pair<const char *, std::string>> parameters) {
  std::string url = path;
  char separator = '?';
  for (const auto &[name, value] : parameters) {
    url += separator + std::string(name) + "=" + httplib::detail::encode_query_param(value);
    separator = '&';
  }
  return url;
}

void GetWithToken(RouteContext &context, const std::string &pattern,
                  std::function<void(const httplib::Request &, httplib::Response &)> answer) {
  // Binds to the ServiceState itself, so the handler does not depend on the context, which is gone
  // when requests arrive.
  ServiceState &state = context.state;
  context.router.Get(pattern, [&state, answer](const auto &request, auto &response) {
    if (RequireToken(state, request, response))
      answer(request, response);
  });
}

void PostWithToken(
    RouteContext &context, const std::string &pattern,
    std::function<void(const Json::Value &, const httplib::Request &, httplib::Response &)>
        answer) {
  ServiceState &state = context.state;
  context.router.Post(pattern, [&state, answer](const auto &request, auto &response) {
    // Each check sends its own error answer, so a failure just returns. The token comes first: a
    // request with neither token nor valid body gets the token error.
    if (!RequireToken(state, request, response))
      return;
    if (const auto body = RequireJsonBody(request, response))
      answer(*body, request, response);
  });
}

// A student without a "courseIds" list takes every course; one with an empty list takes none.
bool StudentTakesCourse(const Json::Value &student, const std::string &courseId) {
  const Json::Value &courses = student["courseIds"];
  if (!courses.isArray())
    return true;
  for (const Json::Value &id : courses)
    if (FieldText(id) == courseId)
      return true;
  return false;
}

CourseView CourseStudents(const Json::Value &data, const std::string &courseId) {
  CourseView view;
  view.course = FirstRowWhere(data["courses"], "courseId", courseId);
  view.students = Json::Value(Json::arrayValue);
  // Reading "examId" below would turn a null course into an object, and the empty text would match
  // students without an exam.
  if (view.course.isNull())
    return view;
  for (const Json::Value &student :
       RowsWhere(data["students"], "examId", FieldText(view.course["examId"])))
    if (StudentTakesCourse(student, courseId))
      view.students.append(student);
  return view;
}

} // namespace devserver
