// What the platform holds per course, for scripts that check a scanning run end to end:
// GET /devserver/summary answers {"courses": [{"examId", "courseId", "courseName",
// "results": [{"examNo", "answers", "isAbsent"}], "pageImages": [{"examNo", "pageNum",
// "url", "stored"}]}]}, "stored" telling whether the image's object is in the store. Only
// loopback callers are answered: it shows every examinee's answers without a token.
#include "fixturerows.h"
#include "objectaddress.h"
#include "routes.h"

namespace devserver {
namespace {

bool IsLoopback(const std::string &address) {
  return address == "::1" || address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0;
}

Json::Value Summary(ServiceState &state) {
  const Json::Value data = state.WithData([](Json::Value &all) { return all; });
  Json::Value courses(Json::arrayValue);
  for (const Json::Value &course : data["courses"]) {
    const std::string courseId = FieldText(course["courseId"]);
    Json::Value row(Json::objectValue);
    row["examId"] = FieldText(course["examId"]);
    row["courseId"] = courseId;
    row["courseName"] = FieldText(course["courseName"]);
    row["results"] = Json::Value(Json::arrayValue);
    for (const Json::Value &result : RowsWhere(data["scanResults"], "examCourseId", courseId)) {
      Json::Value held(Json::objectValue);
      held["examNo"] = FieldText(result["examNo"]);
      held["answers"] = FieldText(result["objectiveAnswerStr"]);
      held["isAbsent"] = result["isAbsent"].isIntegral() ? result["isAbsent"].asInt() : 0;
      row["results"].append(held);
    }
    row["pageImages"] = Json::Value(Json::arrayValue);
    for (const Json::Value &paper : RowsWhere(data["studentPapers"], "examCourseId", courseId)) {
      Json::Value held(Json::objectValue);
      held["examNo"] = FieldText(paper["examNo"]);
      held["pageNum"] = paper["pageNum"];
      held["url"] = FieldText(paper["url"]);
      const auto address = ObjectAddressOfUrl(held["url"].asString());
      held["stored"] =
          address.has_value() && state.GetObject(address->bucket + "/" + address->key).has_value();
      row["pageImages"].append(held);
    }
    courses.append(row);
  }
  Json::Value summary(Json::objectValue);
  summary["courses"] = courses;
  return summary;
}

} // namespace

void AddSummaryRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Get("/devserver/summary", [&state](const auto &request, auto &response) {
    if (!IsLoopback(request.remote_addr)) {
      response.status = 403;
      return;
    }
    SendJson(response, Summary(state));
  });
}

} // namespace devserver
