// A course generated for real scans against devserver: its template and blank pages stored
// there, examinees for its sheets in one room, the operator signed in, and the page opened
// on it with a folder source that feeds generated sheets.
#pragma once

#include "scanrows_fixture.h"

#include "../../../network/tests/network_scan_fixture.h"
#include "generated_course.h"

#include <recogbits.h>
#include <twain/folder_source.h>

#include <opencv2/imgcodecs.hpp>

#include <set>

namespace scanbatchtest {

using namespace scanrowstest;

inline constexpr char kFeederScanner[] = "Batch Feeder";
inline constexpr char kRoom[] = "301";

using namespace generatedcourse;

inline const GeneratedCourse &Generated() {
  static const GeneratedCourse course = MakeCourse(23, 4, true);
  return course;
}

// Without the course box the recognition library has no course to check.
inline const GeneratedCourse &GeneratedWithoutCourseBox() {
  static const GeneratedCourse course = MakeCourse(23, 4, false);
  return course;
}

// The course's template as tpl-2 and an examinee of the room for each sheet ("考生1", ...).
inline void SeedGeneratedCourse(devserver::DevServer &server, const std::string &room,
                                const GeneratedCourse &course = Generated()) {
  StoreTemplate(server, course, "tpl-2");
  server.State().WithData([&](Json::Value &data) {
    int n = 0;
    for (const auto &sheet : course.sheets)
      data["students"].append(JsonRow({{"examId", "e-1"},
                                       {"examNo", sheet.truth.numberText},
                                       {"name", "考生" + std::to_string(++n)},
                                       {"schoolId", "s-1"},
                                       {"schoolName", "第一中学"},
                                       {"className", "高三(2)班"},
                                       {"examRoomNo", room},
                                       {"seatNo", std::to_string(n)},
                                       {"artCategory", 0}}));
  });
}

// The one folder source of this program; each scan reads what the folder holds then.
inline const fs::path &Feeder() {
  static const fs::path folder = [] {
    const fs::path made = SuiteFolder() / "batch-feeder";
    fs::create_directories(made);
    twain::AddFolderSource(made, kFeederScanner);
    return made;
  }();
  return folder;
}

inline void Feed(const std::vector<std::array<cv::Mat, 2>> &sheets) {
  fs::remove_all(Feeder());
  fs::create_directories(Feeder());
  for (std::size_t i = 0; i < sheets.size(); ++i)
    for (int side = 0; side < 2; ++side) {
      char name[32];
      std::snprintf(name, sizeof name, "%02zu_%d.png", i, side + 1);
      cv::imwrite((Feeder() / name).string(), sheets[i][static_cast<std::size_t>(side)]);
    }
}

inline std::size_t PngsIn(const std::string &folder) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(folder, ignored))
    count += entry.path().extension() == ".png";
  return count;
}

class ScanBatchTest : public ScanRowsTest {
protected:
  void SetUp() override {
    ScanRowsTest::SetUp();
    Feeder();
    m_server.Start(ScanFixture());
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    SeedGeneratedCourse(m_server, kRoom);
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);
    // The exam is the organisation's, and so is the operator.
    g_strAreaId = "org-1";
  }
  void TearDown() override {
    if (host && host->Page()) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    g_strAreaId.clear();
    ScanRowsTest::TearDown();
  }

  // The page with the generated course chosen and loaded.
  void OpenCourse() {
    rows = new RowsProbe(&host->Task());
    page = rows;
    host->Adopt(rows);
    Settle();
    auto *exams = Find<CComboUI>(page, "ComboExam");
    Pick(exams, rows->FindItemByUserData("e-1", exams));
    auto *courses = Find<CComboUI>(page, "ComboCourse");
    for (int i = 0; i < courses->GetCount(); ++i)
      if (std::string(courses->GetItemAt(i)->GetText()) == "数学")
        Pick(courses, i);
    ASSERT_TRUE(ScanButton()->IsEnabled()) << LastBox();
    for (int i = 0; i < Find<CComboUI>(page, "ComboDevice")->GetCount(); ++i)
      if (Find<CComboUI>(page, "ComboDevice")->GetItemAt(i)->GetText() == kFeederScanner)
        Choose("ComboDevice", i);
    rows->m_bNetwkLocal = 0;
  }
  void ScanAll(std::size_t rowsExpected) {
    ScanToTheEnd();
    PumpUntil(
        [&] { return rows->m_nRecognised == rows->m_nQueued && Rows().size() >= rowsExpected; });
    Settle();
  }

  std::string Describe() const {
    std::string text =
        rows->m_strCourseId + " students " + std::to_string(rows->m_mapStudents.size()) + "\n";
    for (const auto &[number, student] : rows->m_mapStudents)
      text += number + " ";
    for (const Row &row : Rows())
      text += row.examNo + " " + row.status + " " +
              std::to_string(row.paper ? row.paper->errorMask : 0) + "\n";
    return text;
  }

  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;
};

} // namespace scanbatchtest
