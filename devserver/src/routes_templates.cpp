// Mark service: exams, courses, paper templates and their attachments, template configs,
// answer keys, objective questions, locations and secret areas. Fixture collections:
// "exams" (rows as listed, with "state"), "courses" (rows with "examId"; "status" for the
// template-edit list, "yueJuanState" and "objectiveCalculateState" for the single-course
// list, "studentZipUrl": an address, or a path of this server's own files), "templates" ({"id",
// "config", "attachments" (their "url" an address, or a path of this server's own objects),
// "objectiveInfoPoint", "templateUrls"}; one without "config" is answered with code
// 81000001), "objectiveQuestions", "locations" and "secretAreas" (rows with
// "paperTemplateId"; secret areas also with "volumeType", "id", "pageNum" and their
// rectangle). "objectiveQuestions" rows carry "questionNum" and "optionNum". Posted answer
// keys go to "answerKeys".
#include "fixturerows.h"
#include "routes.h"

namespace devserver {
namespace {

using Rows = std::function<Json::Value(const Json::Value &data)>;

// Brings ids and configs to text for comparison: strings stay as they are, null or a missing
// member becomes empty, and other values go through CompactText, so an id stored as a number can
// be compared with one sent as a string.
std::string Text(const Json::Value &value) {
  if (value.isString())
    return value.asString();
  if (value.isNull())
    return {};
  return CompactText(value);
}

// Returns a copy of the first template with this id, or nothing. Changes to the result do not
// reach the stored data; set_paper_template_config therefore walks the live rows itself.
std::optional<Json::Value> TemplateOf(ServiceState &state, const std::string &id) {
  const Json::Value rows = RowsWhere(state.DataMember("templates"), "id", id);
  if (rows.empty())
    return std::nullopt;
  return rows[0];
}

// Copies the named members that the row has. An absent member stays absent in the answer and is
// not turned into null, and members not named are never sent.
Json::Value Picked(const Json::Value &row, std::initializer_list<const char *> keys) {
  Json::Value out(Json::objectValue);
  for (const char *key : keys)
    if (row.isMember(key))
      out[key] = row[key];
  return out;
}

// A GET whose answer needs the token and the path's id (the first capture).
void GetWithId(
    RouteContext &context, const std::string &pattern,
    std::function<void(const std::string &, const httplib::Request &, httplib::Response &)>
        answer) {
  ServiceState &state = context.state;
  // The callback is captured by value because the parameter is gone by the time a request arrives;
  // the state is captured by reference and has to outlive the router.
  context.router.Get(pattern, [&state, answer](const auto &request, auto &response) {
    if (!RequireToken(state, request, response))
      return;
    // Match 0 is the whole path and match 1 the first group. Patterns without a group have only
    // match 0, so their handlers get an empty id and read the query parameters instead.
    answer(request.matches.size() > 1 ? request.matches[1].str() : "", request, response);
  });
}

// Sends one page of the exams, in the order they are stored. The token is checked before the body
// is parsed, and a failure of either ends the handler at once.
void ListExams(ServiceState &state, const httplib::Request &request, httplib::Response &response) {
  if (!RequireToken(state, request, response))
    return;
  const auto body = RequireJsonBody(request, response);
  if (!body)
    return;
  const Json::Value &paging = (*body)["pageableDto"];
  // Pages count from 1. Requiring both values to be at least 1 keeps the index computed below from
  // going negative and the page from being empty by request.
  if (!paging["page"].isInt() || !paging["size"].isInt() || paging["page"].asInt() < 1 ||
      paging["size"].asInt() < 1) {
    SendEnvelope(response, 400, "分页参数错误");
    return;
  }
  const Json::Value exams = state.DataMember("exams");
  Json::Value data(Json::objectValue);
  data["dataList"] = Json::Value(Json::arrayValue);
  // Index of the page's first exam: page 3 with size 20 starts at (3 - 1) * 20 = 40 and covers 40
  // to 59.
  const auto first =
      static_cast<Json::ArrayIndex>((paging["page"].asInt() - 1) * paging["size"].asInt());
  const auto size = static_cast<Json::ArrayIndex>(paging["size"].asInt());
  // A fixture without an exam array counts as having no exams, and the loop is then skipped.
  const Json::ArrayIndex count = exams.isArray() ? exams.size() : 0;
  // Bounded by the list as well as the page, so the last page may be shorter, and a page past the
  // end gives an empty list.
  for (Json::ArrayIndex i = first; i < count && i < first + size; ++i)
    data["dataList"].append(exams[i]);
  // The number of all exams, not of those on this page, so the caller can work out how many pages
  // there are.
  data["totalCount"] = count;
  SendData(response, data);
}

} // namespace

// Registers the mark service's handlers. GetWithId checks the token for the GET routes; the POST
// and PUT handlers are put on the router directly, so each one has to call RequireToken and then
// RequireJsonBody before touching the state. A new POST or PUT handler needs the same two steps.
void AddTemplatesRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Post("/mark/api/scanner/exam_page", [&state](const auto &request, auto &response) {
    ListExams(state, request, response);
  });
  GetWithId(context, "/mark/api/scanner/list_courses/([^/]+)",
            [&state](const std::string &examId, const auto &request, auto &response) {
              // Only the exact text "true" asks for the rescan counts; anything else, or no
              // parameter, leaves them out.
              const bool withRescans = request.get_param_value("isNeedRescanNum") == "true";
              Json::Value rows = RowsWhere(state.DataMember("courses"), "examId", examId);
              for (Json::Value &row : rows) {
                // Members that serve other routes or the server itself are stripped here, while
                // the rest of the row passes through. A new internal member of "courses" would
                // therefore show up in this answer unless it is added to the list below.
                Json::Value listed = row;
                for (const char *key : {"examId", "status", "yueJuanState",
                                        "objectiveCalculateState", "studentZipUrl"})
                  listed.removeMember(key);
                if (!withRescans)
                  listed.removeMember("rescanCount");
                // Replaces the row in the local result only; the stored courses keep all their
                // members for the other routes.
                row = listed;
              }
              SendData(response, rows);
            });
  GetWithId(
      context, "/mark/api/scanner/list_template_edit_courses/([^/]+)",
      [&state](const std::string &examId, const auto &, auto &response) {
        Json::Value rows(Json::arrayValue);
        // Works the other way round from list_courses: only the named members are sent, so
        // additions to the fixture rows stay hidden here.
        for (const Json::Value &row : RowsWhere(state.DataMember("courses"), "examId", examId))
          rows.append(
              Picked(row, {"artCategory", "courseId", "courseName", "paperTemplateId", "status"}));
        SendData(response, rows);
      });
  GetWithId(context, "/mark/api/v2/exam-course/list_single_courses/([^/]+)",
            [&state](const std::string &examId, const auto &, auto &response) {
              Json::Value rows(Json::arrayValue);
              for (const Json::Value &row :
                   RowsWhere(state.DataMember("courses"), "examId", examId)) {
                // Both states are left out of the answer when the course row does not have them.
                Json::Value single = Picked(row, {"yueJuanState", "objectiveCalculateState"});
                // This route gives the course's id under "id", where the other course lists use
                // "courseId".
                single["id"] = row["courseId"];
                rows.append(single);
              }
              SendData(response, rows);
            });
  GetWithId(context, "/mark/api/scanner/find_course_student_zip_oss_url",
            [&state](const std::string &, const auto &request, auto &response) {
              const Json::Value rows = RowsWhere(state.DataMember("courses"), "courseId",
                                                 request.get_param_value("courseId"));
              // The course must also belong to the given exam and have an archive address as a
              // string. Rows that fail either test are passed over, and if none is left the answer
              // is the 404 below.
              for (const Json::Value &row : rows)
                if (Text(row["examId"]) == request.get_param_value("examId") &&
                    row["studentZipUrl"].isString()) {
                  // A path is a file this server serves (the examinee archives).
                  const std::string url = row["studentZipUrl"].asString();
                  SendData(response, url.rfind('/', 0) == 0 ? ServedUrl(request, url) : url);
                  return;
                }
              SendEnvelope(response, 404, "考生名单不存在");
            });
  GetWithId(context, "/mark/api/scanner/find_by_paper_template_id/([^/]+)",
            [&state](const std::string &id, const auto &, auto &response) {
              const auto found = TemplateOf(state, id);
              // An unknown template and one not set up are told apart: this case answers 404, the
              // next one a code of its own.
              if (!found) {
                SendEnvelope(response, 404, "模板不存在");
                return;
              }
              // The platform's own code for a template nobody has set up yet.
              if (Text((*found)["config"]).empty()) {
                // Reached when "config" is missing, null or an empty string, as Text gives empty
                // text for all three. A successful set_paper_template_config call ends this state,
                // since it stores only nonempty strings.
                SendEnvelope(response, kCodeTemplateNotConfigured, "该模板尚未配置");
                return;
              }
              SendData(response, Picked(*found, {"id", "config", "name", "pageCount"}));
            });
  GetWithId(context, "/mark/api/scanner/get_paper_template_attachments",
            [&state](const std::string &, const auto &request, auto &response) {
              const auto found = TemplateOf(state, request.get_param_value("paperTemplateId"));
              if (!found) {
                SendEnvelope(response, 404, "模板不存在");
                return;
              }
              // A copy, so the addresses rewritten below depend on this request alone and the
              // stored paths stay as they are. A template without an attachment array gives an
              // empty list.
              Json::Value attachments = (*found)["attachments"].isArray()
                                            ? (*found)["attachments"]
                                            : Json::Value(Json::arrayValue);
              // A path is an object this server stores (a generated corpus's pages).
              for (Json::Value &row : attachments)
                if (row["url"].isString() && row["url"].asString().rfind('/', 0) == 0)
                  row["url"] = ServedUrl(request, row["url"].asString());
              SendData(response, attachments);
            });
  GetWithId(context, "/mark/api/scanner/find_config_by_paper_template_id/([^/]+)",
            [&state](const std::string &id, const auto &, auto &response) {
              const auto found = TemplateOf(state, id);
              if (!found) {
                SendEnvelope(response, 404, "模板不存在");
                return;
              }
              // Unlike find_by_paper_template_id, this does not ask for a "config": a template not
              // set up yet is answered with whichever of the two members it has.
              SendData(response, Picked(*found, {"objectiveInfoPoint", "templateUrls"}));
            });
  context.router.Post("/mark/api/scanner/set_paper_template_config",
                      [&state](const auto &request, auto &response) {
                        if (!RequireToken(state, request, response))
                          return;
                        const auto body = RequireJsonBody(request, response);
                        if (!body)
                          return;
                        const std::string id = Text((*body)["paperTemplateId"]);
                        // An empty config is refused because it would make the template read as
                        // not configured again.
                        if (!(*body)["config"].isString() || (*body)["config"].asString().empty()) {
                          SendEnvelope(response, 400, "模板配置为空");
                          return;
                        }
                        // Works on the stored rows by reference, so the new config is seen by the
                        // next read. It stops at the first template with the id, the same one
                        // TemplateOf finds, and creates none if the id is unknown.
                        const bool found = state.WithData([&](Json::Value &data) {
                          for (Json::Value &row : data["templates"])
                            if (Text(row["id"]) == id) {
                              row["config"] = (*body)["config"];
                              return true;
                            }
                          return false;
                        });
                        if (!found) {
                          SendEnvelope(response, 404, "模板不存在");
                          return;
                        }
                        SendData(response, Json::Value());
                      });
  context.router.Post(
      "/mark/api/scanner/scan_standard_answers", [&state](const auto &request, auto &response) {
        if (!RequireToken(state, request, response))
          return;
        const auto body = RequireJsonBody(request, response);
        if (!body)
          return;
        // Only the presence and kind of these three members are checked; the answers inside the
        // list are stored unexamined.
        if (!(*body)["answerList"].isArray() || !(*body)["examCourseId"].isString() ||
            !(*body)["volumeType"].isString()) {
          SendEnvelope(response, 400, "参数错误");
          return;
        }
        // The whole body is appended as one entry. A second key for the same course and volume
        // does not replace the first, so the order of the entries is the order in which they were
        // posted.
        state.WithData([&](Json::Value &data) { data["answerKeys"].append(*body); });
        SendData(response, Json::Value());
      });
  GetWithId(context, "/mark/api/v2/exam-question/list_objective_questions_by_template/([^/]+)",
            [&state](const std::string &id, const auto &, auto &response) {
              SendData(response,
                       RowsWhere(state.DataMember("objectiveQuestions"), "paperTemplateId", id));
            });
  context.router.Put("/mark/api/v2/exam-question/create_objective_question_for_windows",
                     [&state](const auto &request, auto &response) {
                       if (!RequireToken(state, request, response))
                         return;
                       const auto body = RequireJsonBody(request, response);
                       if (!body)
                         return;
                       // Rows are appended as sent, with no comparison against those already
                       // there, so posting the same question twice stores it twice. A row shows up
                       // in list_objective_questions_by_template through its own
                       // "paperTemplateId".
                       state.WithData([&](Json::Value &data) {
                         for (const Json::Value &row : *body)
                           data["objectiveQuestions"].append(row);
                       });
                       SendData(response, Json::Value());
                     });
  GetWithId(context, "/mark/api/v2/setup/location/list_locations_for_scan",
            [&state](const std::string &, const auto &request, auto &response) {
              // Locations are selected by template alone; the rows go out whole, with the "id"
              // that batch_update_for_scan matches on.
              SendData(response, RowsWhere(state.DataMember("locations"), "paperTemplateId",
                                           request.get_param_value("paperTemplateId")));
            });
  context.router.Put("/mark/api/v2/setup/location/batch_update_for_scan",
                     [&state](const auto &request, auto &response) {
                       if (!RequireToken(state, request, response))
                         return;
                       const auto body = RequireJsonBody(request, response);
                       if (!body)
                         return;
                       // Each update replaces the stored row completely, so a member left out of
                       // the update is lost; callers have to send full rows. An update whose id is
                       // not stored changes nothing and adds nothing, yet the answer is still a
                       // success.
                       state.WithData([&](Json::Value &data) {
                         for (const Json::Value &update : *body)
                           for (Json::Value &row : data["locations"])
                             if (Text(row["id"]) == Text(update["id"]))
                               row = update;
                       });
                       SendData(response, Json::Value());
                     });
  GetWithId(context, "/mark/api/secret-area/find_secret_area_by_template_and_volume_type",
            [&state](const std::string &, const auto &request, auto &response) {
              // Both filters must hold, so an area without the requested "volumeType" is not
              // listed.
              SendData(response,
                       RowsWhere(RowsWhere(state.DataMember("secretAreas"), "paperTemplateId",
                                           request.get_param_value("paperTemplateId")),
                                 "volumeType", request.get_param_value("volumeType")));
            });
  // Entries with a known "id" take the members sent; the others are added as sent.
  context.router.Post("/mark/api/secret-area/create_or_modify_secret_area",
                      [&state](const auto &request, auto &response) {
                        if (!RequireToken(state, request, response))
                          return;
                        const auto body = RequireJsonBody(request, response);
                        if (!body)
                          return;
                        // Checked before any change is made, so a refused body leaves the stored
                        // areas as they were.
                        if (!body->isArray()) {
                          SendEnvelope(response, 400, "参数错误");
                          return;
                        }
                        state.WithData([&](Json::Value &data) {
                          for (const Json::Value &entry : *body) {
                            // Anything but an object is skipped without failing the request, as
                            // the member lookups below need an object; the remaining entries still
                            // take effect.
                            if (!entry.isObject())
                              continue;
                            // Reset for each entry and used before the next append, which matters
                            // because it points into the stored array. The search covers entries
                            // added earlier in the same request, and if several rows share the id
                            // the last one is taken.
                            Json::Value *known = nullptr;
                            if (entry.isMember("id"))
                              for (Json::Value &row : data["secretAreas"])
                                if (Text(row["id"]) == Text(entry["id"]))
                                  known = &row;
                            // Covers an entry without an "id" as well as one whose id is not
                            // stored; neither is given an id here.
                            if (!known) {
                              data["secretAreas"].append(entry);
                              continue;
                            }
                            // Merges member by member, unlike the location update: sending {"id":
                            // "a", "pageNum": 2} changes the page of area "a" and keeps its
                            // rectangle and "volumeType".
                            for (const std::string &key : entry.getMemberNames())
                              (*known)[key] = entry[key];
                          }
                        });
                        SendData(response, Json::Value());
                      });
}

} // namespace devserver
