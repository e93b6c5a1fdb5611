// Every platform operation against devserver replies whose members have the wrong types: the
// operation answers (success or failure), it never lets an exception out.
#include "network_scan_fixture.h"

#include "replyvalues.h"
#include "standardanswer.h"

#include <functional>

namespace {

using Operation = std::function<void(NetwkServer &, std::string &)>;

// The members the operations read, each set to the same wrong value.
const char *const kMembers[] = {"absentNum",
                                "account",
                                "areaId",
                                "areaLevel",
                                "artCategory",
                                "attachments",
                                "barcode",
                                "choice",
                                "chooseQuestionNo",
                                "classId",
                                "className",
                                "code",
                                "config",
                                "countyId",
                                "countyName",
                                "courseId",
                                "courseName",
                                "data",
                                "dataList",
                                "examCourseId",
                                "examId",
                                "examLevel",
                                "examNo",
                                "examRoom",
                                "examRoomNo",
                                "exceptionNum",
                                "force",
                                "hasFrameSelect",
                                "hasRelatedAnswerCard",
                                "hasSetTemplate",
                                "hasSplit",
                                "id",
                                "index",
                                "isAbsent",
                                "isAdd",
                                "isGroupCourse",
                                "isOffender",
                                "isSingle",
                                "level",
                                "list",
                                "message",
                                "name",
                                "objectiveAnswerStr",
                                "objectiveCalculateState",
                                "objectiveInfoPoint",
                                "offenderNum",
                                "orgId",
                                "originalValue",
                                "pageNum",
                                "pagenum",
                                "paperList",
                                "paperTemplateId",
                                "platformCourseId",
                                "questionNo",
                                "answer",
                                "records",
                                "refreshToken",
                                "refreshTokenExpiryDate",
                                "regionId",
                                "rescanCount",
                                "roomNo",
                                "scanCount",
                                "schoolCount",
                                "schoolId",
                                "schoolName",
                                "seatNo",
                                "state",
                                "status",
                                "teachMode",
                                "templateUrls",
                                "token",
                                "tokenExpiryDate",
                                "total",
                                "totalCount",
                                "totalPage",
                                "updateUrl",
                                "uploadCount",
                                "url",
                                "versionCode",
                                "volumeType",
                                "yueJuanState"};

// Builds one object that holds `wrong` under each name in kMembers, so an operation meets the
// wrong type whichever of those members it reads. For `wrong` = 7 the result is
// {"absentNum":7,"account":7,...}. A member that is not in kMembers is simply absent from the
// reply, so a new member that an operation starts to read has to be added there to be covered.
Json::Value Poisoned(const Json::Value &wrong) {
  Json::Value object(Json::objectValue);
  for (const char *key : kMembers)
    object[key] = wrong;
  return object;
}

// Template texts whose pages hold fields of the wrong type.
std::vector<std::string> WrongTemplates() {
  // The texts go wrong at different depths: a field of the wrong type, a row that is not an object
  // (5, "page"), an object where the others have an array, and numbers too large for an integer.
  // 1e10 is past the 32-bit limit of 2147483647, and 1e300 is past 64 bits too. The two
  // neighbouring literals with 1e10 have no comma between them, so they join into one text. The
  // last text is well formed but nested 5000 deep.
  return {R"([{"pagenum":65537,"isSingle":"yes","choice":[{"index":"1"}],"barcode":"x"}])",
          R"([{"pagenum":65537,"isSingle":[1],"choice":"x","iscolor":{},"barcode":{"type":"3"}}])",
          R"([{"pagenum":"1","isSingle":{"a":1},"choice":[7,"x",null]}, 5, "page"])",
          R"({"pagenum":1})",
          R"([{"pagenum":1e10,"isSingle":1e300,"choice":[{"index":1e10},{"index":-1e10}],)"
          R"("barcode":{"type":1e10}}])",
          std::string(5000, '[') + std::string(5000, ']')};
}

// Text nested deeper than any reader allows.
std::string DeeplyNested() {
  // Every opening brace gets its closing one, so the text is valid JSON and depth alone is the
  // problem. With 2 levels instead of 5000 it would read {"data":{"data":1}}. jsoncpp's reader
  // stops at 1000 levels by default and reports that by throwing, not by returning false, which is
  // why depth belongs in a test about exceptions.
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += R"({"data":)";
  text += "1";
  text += std::string(5000, '}');
  return text;
}

// The replies: every wrong value in place of `data`, as every member of `data`, as rows of a
// list, and templates with wrong fields.
std::vector<std::string> WrongReplies() {
  // There is a value for each JSON type, plus numbers that fail in different ways: -1 for unsigned
  // reads, 1.5 for whole ones, 1e10 for 32 bits and -1e300 for any integer. jsoncpp throws on
  // conversions such as asInt() on text or asString() on an array. Some values happen to be right
  // for some members, "text" for a name or 7 for a count, so an operation may well succeed on part
  // of these replies.
  const Json::Value wrongValues[] = {Json::Value("text"),
                                     Json::Value(7),
                                     Json::Value(-1),
                                     Json::Value(1.5),
                                     Json::Value(1e10),
                                     Json::Value(-1e300),
                                     Json::Value(true),
                                     Json::Value(),
                                     Json::Value(Json::arrayValue),
                                     Json::Value(Json::objectValue)};
  std::vector<Json::Value> data;
  // Each wrong value yields four entries: the value itself, an object full of it, an array of
  // rows, and an object whose lists hold those rows. Ten values give 40 entries, and the six
  // templates bring `data` to 46.
  for (const Json::Value &wrong : wrongValues) {
    data.push_back(wrong);
    // The second row is the bare value, so a loop that takes each row for an object is tested as
    // well. For 7 the rows are [{"absentNum":7,...},7].
    Json::Value rows(Json::arrayValue);
    rows.append(Poisoned(wrong));
    rows.append(wrong);
    data.push_back(Poisoned(wrong));
    data.push_back(rows);
    // Starts from the poisoned object and then overwrites the five list members with real arrays.
    // Without that step the list itself would have the wrong type, and an operation could stop
    // there without ever reading the fields of a row.
    Json::Value listed = Poisoned(wrong);
    for (const char *list : {"dataList", "list", "records", "attachments", "templateUrls"})
      listed[list] = rows;
    data.push_back(listed);
  }
  // The template is stored as a string, not as nested JSON, so it passes through the reply's own
  // parse unharmed and its faults show when an operation parses the text a second time. The same
  // text goes under both names because operations may read either one.
  for (const std::string &config : WrongTemplates()) {
    Json::Value row(Json::objectValue);
    row["config"] = config;
    row["objectiveInfoPoint"] = config;
    data.push_back(row);
  }
  std::vector<std::string> replies;
  for (const Json::Value &value : data) {
    // The envelope is correct here, so the reply passes the check of `code` and the operation goes
    // on to the bad `data`.
    Json::Value reply(Json::objectValue);
    reply["code"] = 200;
    reply["message"] = "ok";
    reply["data"] = value;
    replies.push_back(CompactJson(reply));
  }
  // The last five replies damage the envelope or the parse itself, which brings the total to 51.
  // They are written as raw text because they do not follow the pattern of the loop above.
  replies.push_back(R"({"code":"200","message":7,"data":{}})");
  // Cut to a whole number, 8801.5 would turn into 8801, a genuine platform code, so a reader that
  // truncates would take a different path from one that refuses fractions. The array in `message`
  // is a value that asString() throws on.
  replies.push_back(R"({"code":8801.5,"message":[],"data":{}})");
  // The top level is an array, and in jsoncpp looking up a member by name on an array throws.
  replies.push_back(R"([200])");
  replies.push_back(DeeplyNested());
  // Unlike the reply before it, this one opens with a good code and message, so the depth limit is
  // met partway through an envelope that looked right. The final "}" closes the envelope, since
  // DeeplyNested() is balanced by itself.
  replies.push_back(R"({"code":200,"message":"ok","data":)" + DeeplyNested() + "}");
  return replies;
}

// Gives SubmitScanResults a list entry with just the exam number and the category filled in. The
// exam number is the one the other operations pass.
RESULT_DATA BlankPaper() {
  RESULT_DATA paper;
  paper.examNo = "20240001";
  paper.nCategory = 1;
  return paper;
}

// Each operation with arguments that reach its reply.
std::vector<std::pair<const char *, Operation>> Operations() {
  // The lambdas run after this function has returned, so those that need `ids` capture the whole
  // array by copy; a reference would dangle. Each lambda keeps its outputs in locals and drops
  // them, as the test looks at nothing but exceptions. The texts are the same exam, course and
  // template ids that other operations pass singly.
  const std::string ids[3] = {"e-1", "c-math", "tpl-2"};
  return {
      {"ListExams",
       [](NetwkServer &c, std::string &e) {
         std::list<_EXAM_ITEM> out;
         c.ListExams(e, true, 0, out);
       }},
      {"ListCourses",
       [](NetwkServer &c, std::string &e) {
         // All four kinds run against the same reply, each with an empty list. If one of them
         // throws, the later kinds are skipped for that reply, so a failure report may hide a
         // second one.
         for (int kind : {0, 1, 2, 3}) {
           std::list<_EXAM_SUBJECT> out;
           c.ListCourses(e, "e-1", out, kind);
         }
       }},
      {"ListTemplateEditCourses",
       [](NetwkServer &c, std::string &e) {
         int status = 0;
         c.ListTemplateEditCourses(e, "e-1", "c-math", status);
       }},
      {"FindCourseStudentZipUrl",
       [](NetwkServer &c, std::string &e) {
         std::string url;
         c.FindCourseStudentZipUrl(e, "e-1", "c-math", url);
       }},
      {"CheckExist",
       [](NetwkServer &c, std::string &e) {
         Json::Value body(Json::arrayValue);
         body.append("20240001");
         c.CheckExist(e, "c-math", body);
       }},
      {"GetPaperTemplate",
       [](NetwkServer &c, std::string &e) {
         std::string config;
         std::list<_PAGE_IMAGE> pages;
         c.GetPaperTemplate(e, "tpl-2", &config, &pages);
       }},
      {"FindByPaperTemplateId",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.FindByPaperTemplateId(e, "tpl-2", data);
       }},
      {"ScanStandardAnswers",
       [](NetwkServer &c, std::string &e) {
         c.ScanStandardAnswers(e, "c-math", _STANDARD_ANSWER{"A", {{"1", "A"}}});
       }},
      {"SubmitScanResults",
       [ids](NetwkServer &c, std::string &e) {
         // Runs both values of localOnly, and the list is built anew in each pass, so the second
         // pass does not start from papers the first one may have changed.
         for (bool localOnly : {true, false}) {
           std::list<RESULT_DATA> papers = {BlankPaper()};
           c.SubmitScanResults(e, ids, papers, localOnly, false, true, false);
         }
       }},
      {"CreateStudentPapersBatch2",
       [](NetwkServer &c, std::string &e) {
         Json::Value paper(Json::objectValue);
         paper["examNo"] = "20240001";
         c.CreateStudentPapersBatch2(e, paper, "e-1", "", {"https://x/1.png"});
       }},
      {"ScanResultPage",
       [ids](NetwkServer &c, std::string &e) {
         std::list<RESULT_DATA> out;
         int total = 0;
         c.ScanResultPage(e, ids, "", &out, 1, 10, &total, false, false, "", "", "", 0, 0, 0,
                          false);
       }},
      {"FindStudentPaper",
       [](NetwkServer &c, std::string &e) {
         std::list<std::string> urls;
         c.FindStudentPaper(e, "c-math", "20240001", &urls);
       }},
      {"MissScanResultPage",
       [ids](NetwkServer &c, std::string &e) {
         std::list<RESULT_DATA> out;
         int total = 0;
         c.MissScanResultPage(e, ids, "", &out, 1, 10, &total, "", "", "");
       }},
      {"DownloadMissScan",
       [ids](NetwkServer &c, std::string &e) {
         std::string url;
         c.DownloadMissScan(e, ids, "", &url, "", "");
       }},
      {"FindExamById",
       [](NetwkServer &c, std::string &e) {
         std::list<_EXAM_COUNTY> out;
         c.FindExamById(e, "e-1", out);
       }},
      {"ListSchools",
       [](NetwkServer &c, std::string &e) {
         std::list<_EXAM_SCHOOL> out;
         c.ListSchools(e, "e-1", out);
       }},
      {"StudentPage",
       [](NetwkServer &c, std::string &e) {
         std::list<_STUDENT_LABEL> out;
         int total = 0;
         c.StudentPage(e, "e-1", "", &out, 1, 10, &total, 0, "", "");
       }},
      {"FindExamRoomList",
       [](NetwkServer &c, std::string &e) {
         std::list<std::string> rooms;
         c.FindExamRoomList(e, "e-1", "s-1", &rooms);
       }},
      {"FindScanStatistics",
       [ids](NetwkServer &c, std::string &e) {
         // Goes through the levels 0 to 4 with a new list for each, so that rows left by one level
         // cannot affect the next.
         for (int level : {0, 1, 2, 3, 4}) {
           std::list<_SCAN_STATISTICS> out;
           c.FindScanStatistics(e, ids, "id-1", &out, level);
         }
       }},
      {"CheckVersion",
       [](NetwkServer &c, std::string &e) {
         Json::Value body;
         c.CheckVersion(e, body);
       }},
      {"ListObjectiveQuestions",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.ListObjectiveQuestions(e, "tpl-2", data);
       }},
      {"FindExamRoom",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.FindExamRoom(e, "c-math", "s-1", data);
       }},
      {"ListSingleCourses",
       [](NetwkServer &c, std::string &e) {
         int marking = 0, objective = 0;
         c.ListSingleCourses(e, "e-1", "c-math", marking, objective);
       }},
      {"ValidScanStudent",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.ValidScanStudent(e, "c-math", "20240001", "s-1", data);
       }},
      {"GetClassStudents",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.GetClassStudents(e, "cl-1", data);
       }},
      {"ListClassesBySchool",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.ListClassesBySchool(e, "s-1", "e-1", data, 0);
       }},
      {"ListRescan",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.ListRescan(e, "c-math", data);
       }},
      {"FindScanCountDetail",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         // Both calls share `data`, so the second one starts with whatever the first left in it
         // after a bad reply.
         c.FindScanCountDetail(e, "c-math", data);
         c.FindScanCountDetailByParam(e, "c-math", "", "", "", data);
       }},
      {"GetAllowScannerSignMissExam",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         c.GetAllowScannerSignMissExam(e, "e-1", data);
       }},
      {"FindPageSchoolScanStatistics",
       [](NetwkServer &c, std::string &e) {
         std::list<_SCAN_STATISTICS> out;
         int total = 0;
         c.FindPageSchoolScanStatistics(e, "e-1", "c-math", "s-1", 1, 10, &total, &out);
       }},
      {"FindConfigByPaperTemplateId",
       [](NetwkServer &c, std::string &e) {
         std::string point;
         std::list<_PAGE_IMAGE> pages;
         c.FindConfigByPaperTemplateId(e, "tpl-2", &point, &pages);
       }},
      {"ListLocationsForScan",
       [](NetwkServer &c, std::string &e) {
         Json::Value data;
         // As with the scan count details, FindSecretArea receives the `data` that the call before
         // it has used.
         c.ListLocationsForScan(e, "tpl-2", data);
         c.FindSecretArea(e, "tpl-2", "A", data);
       }},
      {"FindPageSchoolScanStudentPaper",
       [](NetwkServer &c, std::string &e) {
         std::vector<_ONLINE_PAPER> out;
         int total = 0, pages = 0;
         c.FindPageSchoolScanStudentPaper(e, "c-math", "s-1", 1, 10, &total, &pages, &out);
       }},
      {"RefreshToken", [](NetwkServer &c, std::string &e) { c.RefreshToken(e); }},
      {"LoginByToken",
       [](NetwkServer &c, std::string &e) {
         // RefreshToken, LoginByToken and Login are the last three entries. One client serves the
         // whole list in order, so whatever these calls change in its session comes after the
         // other operations have run. New operations that rely on the session belong above them.
         std::string env = "test", name, role, region, area;
         c.LoginByToken(e, env, "t", "r", "", "", name, role, region, area);
       }},
      {"Login",
       [](NetwkServer &c, std::string &e) {
         std::string name, role, region, area;
         c.Login(e, name, role, region, area, "teacher01", "Secret#2024");
       }},
  };
}

// Adds nothing to ScanPlatformTest; the subclass gives these tests a suite name of their own while
// m_server and m_client still come from the fixture.
class ReplyTypesTest : public ScanPlatformTest {};

} // namespace

// Runs every operation against every reply with one server and one client, so state left by a bad
// reply carries over into the next call. The return values are ignored on purpose: a wrong type in
// a member the operation does not read is no failure.
TEST_F(ReplyTypesTest, NoOperationLetsAnExceptionOutWhateverTheReplyHolds) {
  const std::vector<std::string> replies = WrongReplies();
  for (const auto &[name, operation] : Operations()) {
    for (const std::string &reply : replies) {
      // The old reply is removed before the next is added, so exactly one faulty reply is in
      // force. It has to last for the whole operation, since several operations send more than one
      // request.
      m_server.ClearFaults();
      m_server.AddFault(devserver::Fault::Body("", reply, -1));
      std::string errorText;
      // EXPECT rather than ASSERT lets the remaining combinations run after a failure, and the
      // message names the operation and the reply needed to repeat it.
      EXPECT_NO_THROW(operation(m_client, errorText)) << name << " with " << reply;
    }
  }
  // Takes away the last bad reply, so that it does not answer requests made while the fixture
  // shuts down.
  m_server.ClearFaults();
}
