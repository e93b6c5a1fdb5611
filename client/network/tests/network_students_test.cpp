// Examinees, schools, classes, exam-number validation, the rescan list and downloads by
// address, against the devserver.
#include "network_scan_fixture.h"

#include "examareas.h"
#include "replyvalues.h"

#include <devserver/certificates.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using StudentsTest = ScanPlatformTest;

TEST_F(StudentsTest, TheStudentArchiveDownloadsAsAZipOfTheCourseExaminees) {
  std::string url;
  // The download takes two steps: the platform first gives the archive's address, then DownloadUrl
  // fetches it.
  ASSERT_EQ(m_client.FindCourseStudentZipUrl(m_errorText, "e-1", "c-math", url), 200);
  std::string bytes;
  const int size = m_client.DownloadUrl(m_errorText, url, &bytes);
  ASSERT_GT(size, 0) << m_errorText;
  EXPECT_EQ(size, static_cast<int>(bytes.size()));
  // ArchiveArray gives a null value when the zip or its JSON cannot be read, which the isArray
  // check below catches.
  const Json::Value students = ArchiveArray(bytes);
  ASSERT_TRUE(students.isArray());
  // Everyone of the exam but the examinee who takes chemistry only; the doubled exam number
  // is listed twice, as the platform has it.
  ASSERT_EQ(students.size(), 6u);
  // The two entries with the same number stand side by side. These indexes follow the order of the
  // demo's examinees, so a change to that data moves them.
  EXPECT_EQ(students[2]["examNo"], students[3]["examNo"]);
  const Json::Value &bare = students[4];
  EXPECT_EQ(bare["examNo"], "20240005");
  // Missing values come in two forms: room and seat are empty strings, while class id and class
  // name are null. Code that reads the list has to cope with both.
  EXPECT_EQ(bare["examRoomNo"], "");
  EXPECT_EQ(bare["seatNo"], "");
  EXPECT_TRUE(bare["classId"].isNull());
  EXPECT_TRUE(bare["className"].isNull());
  EXPECT_EQ(students[0]["artCategory"], 1);
  EXPECT_EQ(students[0]["className"], "高一(1)班");
}

TEST_F(StudentsTest, DownloadsOfOtherSchemesOrMissingFilesFailWithTheirResult) {
  std::string bytes = "kept";
  // An HTTP error comes back as the negated status, here 404 as -404, and the text repeats the
  // number.
  EXPECT_EQ(
      m_client.DownloadUrl(m_errorText, m_server.BaseUrl("/files/students/e-1/none.zip"), &bytes),
      -404);
  EXPECT_EQ(m_errorText, "access server failed -404");
  // An address handed back by the platform never reads a local file.
  const int refused = m_client.DownloadUrl(m_errorText, "file:///etc/hostname", &bytes);
  // The exact number is left open for a refused scheme; it must be negative and be the one shown
  // in the text.
  EXPECT_LT(refused, 0);
  EXPECT_EQ(m_errorText, "access server failed " + std::to_string(refused));
  // Neither failed download touched the caller's buffer.
  EXPECT_EQ(bytes, "kept");
}

TEST_F(StudentsTest, CountiesSchoolsRoomsAndLabelsComeFromTheExam) {
  std::list<_EXAM_COUNTY> counties;
  // The calls that fill lists return the number of rows, here 2 counties, while those that hand
  // back JSON, such as FindExamRoom, return 200.
  EXPECT_EQ(m_client.FindExamById(m_errorText, "e-1", counties), 2);
  ASSERT_EQ(counties.size(), 2u);
  EXPECT_EQ(counties.front().countyName, "东城区");
  EXPECT_EQ(counties.front().examLevel, 2);
  EXPECT_FALSE(counties.front().delFlag);

  std::list<_EXAM_SCHOOL> schools;
  EXPECT_EQ(m_client.ListSchools(m_errorText, "e-1", schools), 3);
  // Rows are appended to what the caller holds.
  EXPECT_EQ(m_client.ListSchools(m_errorText, "e-1", schools), 3);
  // Two calls with 3 rows each leave 6 in the list.
  ASSERT_EQ(schools.size(), 6u);
  EXPECT_EQ(schools.front().orgId, "s-1");
  EXPECT_EQ(schools.back().schoolName, "第三中学");

  std::list<std::string> rooms;
  EXPECT_EQ(m_client.FindExamRoomList(m_errorText, "e-1", "s-1", &rooms), 2);
  EXPECT_EQ(rooms, (std::list<std::string>{"101", "102"}));

  Json::Value courseRooms;
  EXPECT_EQ(m_client.FindExamRoom(m_errorText, "c-math", "s-2", courseRooms), 200);
  ASSERT_EQ(courseRooms.size(), 1u);
  EXPECT_EQ(courseRooms[0]["studentCount"], 2);

  // The list starts with one blank label and holds 2 after a page of 2, so StudentPage replaces
  // the content where ListSchools appends to it.
  std::list<_STUDENT_LABEL> labels{_STUDENT_LABEL{}};
  int total = -1;
  EXPECT_EQ(m_client.StudentPage(m_errorText, "e-1", "", &labels, 1, 2, &total, 2, "", ""), 2);
  EXPECT_EQ(total, 2);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels.front().name, "李华");
  EXPECT_EQ(labels.front().artCategory, 2);
  EXPECT_EQ(labels.front().className, "高一(2)班");
  EXPECT_TRUE(labels.front().subject.empty());

  labels.clear();
  // Page 2 with 4 rows a page skips the first 4 of 7 examinees and returns the remaining 3. The
  // result counts this page, total counts all matches.
  EXPECT_EQ(m_client.StudentPage(m_errorText, "e-1", "", &labels, 2, 4, &total, 0, "", ""), 3);
  EXPECT_EQ(total, 7);
}

TEST_F(StudentsTest, ValidationAnswersEveryType) {
  struct Case {
    const char *course;
    const char *examNo;
    const char *school;
    int validType;
    const char *name; // the matched examinee, when one is
  };
  const Case cases[] = {
      {"c-math", "2024 0001", "s-1", 1, nullptr}, // not a number
      {"c-math", "20240001", "s-1", 2, "王小明"}, // matched
      {"c-phys-1", "20240002", "s-1", 3, "李华"}, // science examinee, arts course
      {"c-math", "20249999", "s-1", 4, nullptr},  // nobody
      {"c-math", "20240003", "s-1", 5, "赵敏"},   // another school
      {"c-math", "20240006", "s-1", 6, "周杰"},   // chemistry only
      {"c-math", "20240003", "-1", 2, "赵敏"},    // no school to compare
  };
  // The call returns 200 for each case, a mismatch included; what was found is told by validType
  // alone.
  for (const Case &c : cases) {
    Json::Value reply;
    ASSERT_EQ(m_client.ValidScanStudent(m_errorText, c.course, c.examNo, c.school, reply), 200)
        << c.examNo;
    EXPECT_EQ(reply["validType"], c.validType) << c.examNo;
    // A name comes with types 2, 3, 5 and 6, where an examinee was found. Types 1 and 4 found
    // nobody, and the member is then absent rather than empty.
    if (c.name != nullptr)
      EXPECT_EQ(reply["name"], c.name) << c.examNo;
    else
      EXPECT_FALSE(reply.isMember("name")) << c.examNo;
  }
  // The exam number cannot add a parameter of its own.
  Json::Value reply;
  // Unescaped, this text would reach the server as the number 20240001 followed by a second
  // schoolId. Escaped, it stays one value, which is not a number and so gives type 1.
  EXPECT_EQ(m_client.ValidScanStudent(m_errorText, "c-math", "20240001&schoolId=s-2", "s-1", reply),
            200);
  EXPECT_EQ(reply["validType"], 1);
  const auto sent = m_server.RequestsTo("/mark/api/scanner/valid_scan_student");
  // The server shows the query after decoding, so the whole text must come back under examNo and
  // schoolId must still be s-1.
  EXPECT_EQ(sent.back().Query("examNo"), "20240001&schoolId=s-2");
  EXPECT_EQ(sent.back().Query("schoolId"), "s-1");
}

TEST_F(StudentsTest, AStudentSavedOrJoinedDuringScanningValidatesAsMatched) {
  Json::Value classes;
  EXPECT_EQ(m_client.ListClassesBySchool(m_errorText, "s-1", "e-1", classes, 1), 200);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]["classId"], "cl-1");
  // The path has the exam before the school, the other way round from the method's arguments.
  EXPECT_EQ(m_server.Requests().back().path, "/exam/api/query/list_classes_by_school/e-1/s-1");
  EXPECT_EQ(m_server.Requests().back().Query("artCategory"), "1");
  Json::Value students;
  EXPECT_EQ(m_client.GetClassStudents(m_errorText, "cl-1", students), 200);
  ASSERT_EQ(students.size(), 2u);

  Json::Value body(Json::objectValue);
  // The account comes from the class list just read, which ties the saved examinee to an existing
  // student.
  body["accountId"] = students[1]["id"];
  body["classId"] = "cl-1";
  body["templateCourseId"] = "c-math";
  body["examId"] = "e-1";
  // This number belongs to nobody in the demo data and would give validType 4 before the save.
  body["examNo"] = "20249999";
  body["examRoomNo"] = "101";
  // The template course is given by id and the joined course by name. Both must count afterwards,
  // which the loop below checks for c-math and c-chem.
  body["joinCourseNameList"].append("化学");
  // The call works on a copy, so the second save starts from the same body whatever the first did
  // to its argument.
  Json::Value sent = body;
  EXPECT_EQ(m_client.SaveSingleStudentForScan(m_errorText, sent), 200);
  for (const char *course : {"c-math", "c-chem"}) {
    Json::Value reply;
    ASSERT_EQ(m_client.ValidScanStudent(m_errorText, course, "20249999", "s-1", reply), 200);
    EXPECT_EQ(reply["validType"], 2) << course;
    EXPECT_EQ(reply["name"], "李四");
  }
  // The number is taken now.
  sent = body;
  // Saving the same body again fails because the number is in use, and the platform's own message
  // reaches the caller.
  EXPECT_EQ(m_client.SaveSingleStudentForScan(m_errorText, sent), -400);
  EXPECT_EQ(m_errorText, "考号已存在");

  Json::Value reply;
  ASSERT_EQ(m_client.ValidScanStudent(m_errorText, "c-math", "20240006", "s-1", reply), 200);
  // The assertion stops the test here, because the join below needs the examStudentId that came
  // with this type 6 reply.
  ASSERT_EQ(reply["validType"], 6);
  Json::Value join(Json::objectValue);
  join["examStudentId"] = reply["examStudentId"];
  join["templateCourseId"] = "c-math";
  EXPECT_EQ(m_client.AddJoinCourseByTemplateCourse(m_errorText, join), 200);
  ASSERT_EQ(m_client.ValidScanStudent(m_errorText, "c-math", "20240006", "s-1", reply), 200);
  // The same number and course gave 6 before the join and 2 after it.
  EXPECT_EQ(reply["validType"], 2);
}

TEST_F(StudentsTest, FinishingRescanItemsRemovesThemFromTheList) {
  Json::Value items;
  ASSERT_EQ(m_client.ListRescan(m_errorText, "c-math", items), 200);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["studentSecret"], "rs-1");
  EXPECT_EQ(items[1]["schoolName"], "第二中学");

  // rs-3 is not in the list of this course, which held rs-1 and rs-2. It is posted along with rs-1
  // and does not make the call fail.
  EXPECT_EQ(m_client.FinishRescan(m_errorText, "c-math", {"rs-1", "rs-3"}), 200);
  const Json::Value posted =
      m_server.RequestsTo("/mark/api/marking/finish_rescan_by_template_course").back().JsonBody();
  // The request body is the bare array of ids, with no object around it.
  EXPECT_EQ(posted, *ParseJson(R"(["rs-1","rs-3"])"));
  ASSERT_EQ(m_client.ListRescan(m_errorText, "c-math", items), 200);
  // One item and not three: ListRescan replaces what the value held before.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["studentSecret"], "rs-2");
  // Another course's item of the same text stays.
  ASSERT_EQ(m_client.ListRescan(m_errorText, "c-chem", items), 200);
  EXPECT_EQ(items.size(), 1u);

  // The code says 200 but data is an object where a list is expected, so success is decided by the
  // shape of the data as well.
  m_server.AddFault(devserver::Fault::Body("/mark/api/marking/list_rescan_by_template_course",
                                           R"({"code":200,"message":"","data":{"n":1}})"));
  EXPECT_EQ(m_client.ListRescan(m_errorText, "c-math", items), -1);
}

TEST_F(StudentsTest, SchoolPagesListStatisticsOnlinePapersAndCounts) {
  std::string text;
  // The first paper has two pages and the second just one, so the list below can show both a
  // filled and an empty second page. They belong to different schools, which the statistics rely
  // on.
  std::list<RESULT_DATA> papers(2);
  papers.front().examNo = "20240001";
  papers.front().schoolId = "s-1";
  papers.front().images.resize(2);
  papers.front().images[0] = {"A", 1, 0, 0, "", 0, "png", "front-1"};
  papers.front().images[1] = {"A", 2, 0, 0, "", 0, "png", "back-1"};
  papers.back().examNo = "20240003";
  papers.back().schoolId = "s-2";
  papers.back().examRoom = "201";
  papers.back().images.resize(1);
  papers.back().images[0] = {"A", 1, 0, 0, "", 0, "png", "front-3"};
  const std::string ids[3] = {"e-1", "c-math", "tpl-2"};
  // Everything below counts these two papers, so the test ends here if they are not accepted.
  ASSERT_EQ(m_client.SubmitScanResults(text, ids, papers, false, false, false, false), 200) << text;

  std::vector<_ONLINE_PAPER> online;
  int total = 0, pages = 0;
  // Pages of one row are read one after the other into the same vector. Each call returns the rows
  // of its page, while total and pages describe the whole: 2 papers at 1 a page make 2 pages.
  EXPECT_EQ(m_client.FindPageSchoolScanStudentPaper(m_errorText, "c-math", "", 1, 1, &total, &pages,
                                                    &online),
            1);
  EXPECT_EQ(m_client.FindPageSchoolScanStudentPaper(m_errorText, "c-math", "", 2, 1, &total, &pages,
                                                    &online),
            1);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(online.size(), 2u); // appended
  EXPECT_EQ(online[0].pageUrl2, "back-1");
  EXPECT_EQ(online[1].pageUrl1, "front-3");
  EXPECT_EQ(online[1].pageUrl2, ""); // one page only
  EXPECT_EQ(online[1].schoolId, "s-2");

  std::list<_SCAN_STATISTICS> schools;
  EXPECT_EQ(m_client.FindPageSchoolScanStatistics(m_errorText, "e-1", "c-math", "", 1, 10, &total,
                                                  &schools),
            3);
  EXPECT_EQ(total, 3);
  // The second row is s-2, where one paper was submitted. A std::list has no index, hence
  // std::next.
  EXPECT_EQ(std::next(schools.begin())->scannedTotal, 1);
  EXPECT_EQ(std::next(schools.begin())->shouldScanTotal, 1); // one number, two examinees
  EXPECT_EQ(schools.front().countyName, "东城区");

  const std::string exam[2] = {"e-1", "c-math"};
  std::list<_SCAN_STATISTICS> byCounty;
  EXPECT_EQ(m_client.FindScanStatistics(m_errorText, exam, "cty-1", &byCounty, 2), 4);
  EXPECT_EQ(byCounty.front().examCourseName, "数学");
  // The county's first row counts both papers, although they came from two schools.
  EXPECT_EQ(byCounty.front().scannedTotal, 2);

  Json::Value counts;
  // School and room narrow the count to the second paper, submitted for s-2 in room 201: one
  // scanned, none missing.
  EXPECT_EQ(m_client.FindScanCountDetailByParam(m_errorText, "c-math", "", "s-2", "201", counts),
            200);
  EXPECT_EQ(counts["scannedTotal"], 1);
  EXPECT_EQ(counts["missNum"], 0);
  Json::Value allowed;
  EXPECT_EQ(m_client.GetAllowScannerSignMissExam(m_errorText, "e-1", allowed), 200);
  EXPECT_EQ(allowed["isAllowScannerSignMissExam"], true);

  // The missing papers' export: the address of a zip holding their list.
  std::string url;
  // The export covers school s-1 after one of its examinees, 20240001, has been scanned.
  EXPECT_EQ(m_client.DownloadMissScan(m_errorText, ids, "", &url, "", "s-1"), 200);
  std::string bytes;
  ASSERT_GT(m_client.DownloadUrl(m_errorText, url, &bytes), 0) << url;
  const auto entries = devserver::ReadZip(bytes);
  // The result is tested before it is used, as ReadZip gives nothing for bytes it cannot read.
  ASSERT_TRUE(entries && entries->size() == 1u);
  const std::string &csv = entries->front().second;
  // The list must name those of s-1 without a paper, 20240002 and 20240005. 20240001 has been
  // scanned, and 20240003 has been scanned too and belongs to s-2.
  EXPECT_NE(csv.find("20240002,李华"), std::string::npos);
  EXPECT_NE(csv.find("20240005"), std::string::npos);
  EXPECT_EQ(csv.find("20240001"), std::string::npos);
  EXPECT_EQ(csv.find("20240003"), std::string::npos);
}

TEST_F(StudentsTest, TheVersionCheckKeepsTheReplyWhateverItsCode) {
  m_server.AddFault(
      devserver::Fault::Body("/update/update/checkRom",
                             R"({"code":500,"message":"x","data":{"updateUrl":"","force":true}})"));
  Json::Value reply;
  // The result is 1 although the reply's own code is 500, and the data is handed to the caller all
  // the same.
  EXPECT_EQ(m_client.CheckVersion(m_errorText, reply), 1);
  EXPECT_EQ(reply["updateUrl"], "");
  EXPECT_EQ(reply["force"], true);
  const Json::Value sent = m_server.RequestsTo("/update/update/checkRom").back().JsonBody();
  EXPECT_EQ(sent["applicationId"], "varnel");
  // The number has the same digits as the version text v2.8.8 without its dots, so the two should
  // be changed together.
  EXPECT_EQ(sent["versionCode"], 288);

  // The update service is a setting of its own; the ini file gives it.
  const fs::path ini = fs::temp_directory_path() / ("version-" + std::to_string(getpid()) + ".ini");
  // The temporary stream closes the file at the end of the statement, so the settings reader finds
  // it complete.
  std::ofstream(ini) << "[Server]\nUpdate=https://update.example.invalid/\n";
  // The slash at the end of the configured address is dropped.
  EXPECT_EQ(ReadPlatformSettings(ini).updateService, "https://update.example.invalid");
  fs::remove(ini);
  PlatformSettings settings = m_client.Settings();
  // Only this address is emptied. The others stay set, so the failure shows that the version check
  // does not fall back on one of them.
  settings.updateService.clear();
  m_client.UseSettings(settings);
  EXPECT_EQ(m_client.CheckVersion(m_errorText, reply), -87);
  EXPECT_EQ(m_errorText, "服务器地址未配置");
}

// Uses its own server, client and certificates rather than the fixture, because the fixture's
// server speaks plain http.
TEST(StudentArchiveOverHttpsTest, TheArchiveAddressKeepsTheSchemeTheClientUsed) {
  const fs::path folder = fs::temp_directory_path() / ("archive-https-" + std::to_string(getpid()));
  const devserver::TestPki pki = devserver::MakeTestPki(folder);
  devserver::DevServer server;
  server.Start(ScanFixture(), {"127.0.0.1", 0, pki.valid, 0});
  PlatformSettings settings = SettingsFor(server);
  // Replaces the production set from SettingsFor with one built for https.
  settings.production = ServerSetOf(server, true);
  // With plain http refused even on loopback, an archive address that came back as http would fail
  // to download.
  settings.transport.allowLoopbackHttp = false;
  // The server's certificate is made for this test, so the client has to be told which authority
  // to accept.
  settings.transport.caFile = pki.caFile;
  NetwkServer client;
  client.UseSettings(settings);
  std::string errorText, name, role, region, area;
  ASSERT_EQ(client.Login(errorText, name, role, region, area, "teacher01", "Secret#2024"), 200)
      << errorText;
  std::string url;
  ASSERT_EQ(client.FindCourseStudentZipUrl(errorText, "e-1", "c-phys-2", url), 200);
  // The platform builds this address itself, so it must take over the scheme of the request that
  // asked for it.
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  std::string bytes;
  ASSERT_GT(client.DownloadUrl(errorText, url, &bytes), 0) << errorText;
  const auto entries = devserver::ReadZip(bytes);
  ASSERT_TRUE(entries && !entries->empty());
  // The refresh thread ends before the server does, so it cannot call a server that is going away.
  client.StopRefreshThread();
  // Transport options are set through a free function and outlive this client. Resetting them
  // keeps later tests from using the CA file in the folder removed below.
  net::SetTransportOptions({});
  server.Stop();
  fs::remove_all(folder);
}

} // namespace
