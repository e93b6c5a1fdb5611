/*
 * Turns a folder of generated answer sheets into fixture rows for one exam. The template text,
 * both page images and the truth files are read and checked before the first row is added, so an
 * unusable folder throws early. The rows then refer to each other by the fixed ids from the header
 * and the constants below, and each truth file yields one examinee. The page images travel inside
 * the fixture as base64 objects, which the template's attachments address by path.
 */
#include <devserver/corpuscourse.h>

#include <devserver/router.h>

#include <net/crypto.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace devserver {
namespace {

namespace fs = std::filesystem;

constexpr char kBucket[] = "varn-dev";
constexpr char kSchoolId[] = "s-1";
constexpr char kSchoolName[] = "第一中学";
constexpr char kRoom[] = "101";

std::string ReadBytes(const fs::path &file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    throw std::runtime_error("the corpus has no " + file.string());
  std::stringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

struct SheetTruth {
  std::string id;
  std::string examNumber;
};

std::vector<SheetTruth> ReadTruths(const fs::path &folder) {
  std::vector<SheetTruth> sheets;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception; the check after the loop then reports it.
  for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".json")
      continue;
    const auto truth = ParseText(ReadBytes(entry.path()));
    // One malformed truth file rejects the whole corpus, rather than leaving a sheet without its
    // examinee.
    if (!truth || !(*truth)["id"].isString() || !(*truth)["exam_number"].isString())
      throw std::runtime_error(entry.path().string() + " is not a sheet's truth");
    sheets.push_back({(*truth)["id"].asString(), (*truth)["exam_number"].asString()});
  }
  if (error || sheets.empty())
    throw std::runtime_error("the corpus has no truth files in " + folder.string());
  // Directory order is unspecified, so sorting keeps seat numbers the same from run to run. Ids
  // compare as text: "10" comes before "2".
  std::sort(sheets.begin(), sheets.end(),
            [](const SheetTruth &a, const SheetTruth &b) { return a.id < b.id; });
  return sheets;
}

// Pages count from 1. The key starts with the bucket, giving a path such as
// "/varn-dev/corpus/front.png".
Json::Value Attachment(int page, const std::string &key) {
  Json::Value row(Json::objectValue);
  row["pageNum"] = page;
  row["volumeType"] = "A";
  // A path: the server answers it with its own address.
  row["url"] = "/" + key;
  return row;
}

} // namespace

Json::Value WithCorpusCourse(Json::Value fixture, const fs::path &corpus) {
  // Parsed only to check that it is a JSON array; the template row later stores the original text
  // unchanged.
  const std::string templateText = ReadBytes(corpus / "template.json");
  if (!ParseText(templateText) || !ParseText(templateText)->isArray())
    throw std::runtime_error("the corpus's template.json is not a template");
  const std::string pages[2] = {ReadBytes(corpus / "template" / "front.png"),
                                ReadBytes(corpus / "template" / "back.png")};
  const std::vector<SheetTruth> sheets = ReadTruths(corpus / "truth");

  Json::Value exam(Json::objectValue);
  exam["id"] = kCorpusExamId;
  exam["name"] = kCorpusExamName;
  exam["gradeName"] = "高一";
  exam["startTime"] = "2024-12-01 08:00:00";
  exam["orgId"] = "org-1";
  exam["schoolCount"] = 1;
  exam["hasSplit"] = false;
  exam["level"] = 4;
  exam["teachMode"] = 0;
  exam["state"] = 3;
  exam["allowScannerSignMiss"] = true;
  fixture["exams"].append(exam);

  Json::Value course(Json::objectValue);
  course["examId"] = kCorpusExamId;
  course["courseId"] = kCorpusCourseId;
  course["courseName"] = kCorpusCourseName;
  course["paperTemplateId"] = kCorpusTemplateId;
  course["artCategory"] = 0;
  course["scanCount"] = 0;
  course["uploadCount"] = 0;
  // Each sheet has exactly one examinee, and one school holds them all, so the exam-wide and
  // school totals are equal.
  course["totalCount"] = static_cast<Json::UInt>(sheets.size());
  course["schoolScanCount"] = 0;
  course["schoolTotalCount"] = static_cast<Json::UInt>(sheets.size());
  course["rescanCount"] = 0;
  course["isGroupCourse"] = false;
  course["hasRelatedAnswerCard"] = true;
  course["hasSetTemplate"] = true;
  course["hasFrameSelect"] = false;
  course["platformCourseId"] = "pc-scan";
  course["hasSplit"] = false;
  course["status"] = 2;
  course["yueJuanState"] = 1;
  course["objectiveCalculateState"] = 0;
  course["studentZipUrl"] =
      std::string("/files/students/") + kCorpusExamId + "/" + kCorpusCourseId + ".zip";
  fixture["courses"].append(course);

  Json::Value sheetTemplate(Json::objectValue);
  sheetTemplate["id"] = kCorpusTemplateId;
  sheetTemplate["name"] = "扫描演示答题卡";
  sheetTemplate["pageCount"] = 2;
  // A string holding JSON, not a nested JSON value, so readers have to parse it themselves.
  sheetTemplate["config"] = templateText;
  // Same order as the pages array: index 0 is the front and becomes page 1, index 1 the back and
  // page 2.
  const char *names[2] = {"front.png", "back.png"};
  for (int page = 0; page < 2; ++page) {
    const std::string key = std::string(kBucket) + "/corpus/" + names[page];
    // The fixture's "objects" map bucket/key to base64, since JSON strings cannot carry raw PNG
    // bytes. The attachment below uses the same key, so its path leads to this object.
    fixture["objects"][key] = net::Base64Encode(pages[page]);
    sheetTemplate["attachments"].append(Attachment(page + 1, key));
  }
  fixture["templates"].append(sheetTemplate);
  // The template pages are read like the platform's other public files.
  if (!fixture["storage"]["buckets"].isMember(kBucket))
    fixture["storage"]["buckets"][kBucket] = "public-read";

  Json::Value county(Json::objectValue);
  county["examId"] = kCorpusExamId;
  county["id"] = "ec-scan";
  county["countyId"] = "cty-1";
  county["countyName"] = "东城区";
  county["cityId"] = "city-1";
  county["examLevel"] = 2;
  county["delFlag"] = false;
  fixture["counties"].append(county);
  // Tied to the county row through "cty-1" and to the exam by its id; the room and the examinees
  // below repeat this school's id.
  Json::Value school(Json::objectValue);
  school["examId"] = kCorpusExamId;
  school["id"] = kSchoolId;
  school["orgId"] = kSchoolId;
  school["schoolName"] = kSchoolName;
  school["countyId"] = "cty-1";
  school["examLevel"] = 2;
  school["delFlag"] = 0;
  fixture["schools"].append(school);
  Json::Value room(Json::objectValue);
  room["examId"] = kCorpusExamId;
  room["schoolId"] = kSchoolId;
  room["examRoomNo"] = kRoom;
  fixture["rooms"].append(room);

  int seat = 0;
  for (const SheetTruth &sheet : sheets) {
    char seatText[8];
    // Two digits, counted from "01" in sheet order. The modulo keeps the text within that width:
    // the 100th sheet gets "00" and the 101st "01" again.
    std::snprintf(seatText, sizeof seatText, "%02d", ++seat % 100);
    Json::Value student(Json::objectValue);
    student["examId"] = kCorpusExamId;
    student["id"] = "cs-" + sheet.id;
    // The number from the sheet's truth file, so a sheet whose number is read correctly finds its
    // examinee.
    student["examNo"] = sheet.examNumber;
    student["name"] = "考生" + sheet.id;
    student["schoolId"] = kSchoolId;
    student["schoolName"] = kSchoolName;
    student["examRoomNo"] = kRoom;
    student["seatNo"] = seatText;
    student["classId"] = "cl-1";
    student["className"] = "高一(1)班";
    student["artCategory"] = 0;
    fixture["students"].append(student);
  }
  return fixture;
}

} // namespace devserver
