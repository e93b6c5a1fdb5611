// A signed-in devserver, a window of template pages loaded from a generated sheet, and a
// data folder: what the template save tests run against.
#pragma once

#include <content/template/templateverifypage.h>
#include <pagekey.h>

#include <editor_test_support.h>
#include <pages_platform.h>

#include <sheetgen/layout.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace savetest {

using namespace templatetest;

inline constexpr char kExamId[] = "e-1";
inline constexpr char kCourseId[] = "c-math:2"; // the folder is named up to the ':'
inline constexpr char kTemplateId[] = "tpl-1";

// The two-page and four-page arrays describe the same layout, and the images are its front and
// back; volume B has no images of its own.
struct Sheet {
  Json::Value pages2;
  Json::Value pages4;
  std::array<cv::Mat, 2> images;
};

inline const Sheet &Generated() {
  // Built on first use and shared by every later test in the process. Copy the JSON before
  // changing it, and do not draw on the images: a copied cv::Mat still shares its pixels.
  static const Sheet sheet = [] {
    const sheetgen::SheetTemplate layout =
        sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    Sheet out;
    out.pages2 = ParseJson(sheetgen::TemplateToJson(layout));
    out.pages4 = ParseJson(sheetgen::TwoVolumeTemplateJson(layout));
    out.images = sheetgen::RenderTemplatePages(layout);
    return out;
  }();
  return sheet;
}

inline std::string ReadFile(const std::filesystem::path &path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string, not an error.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SaveFixture : public PagerFixture {
protected:
  void SetUp() override {
    // The configuration home comes first, so that everything the base fixture and the sign-in do
    // already runs inside it.
    m_configHome.emplace("template-save");
    PagerFixture::SetUp();
    OpenWindow("CheckTemplateWindow", 1200, 900);
    platform.Start(TestFixture());
    // Seeded before the sign-in, so the session never sees the course list without the test's
    // course.
    SeedPlatform();
    platform.SignIn("teacher01", "Secret#2024");
    // The process id and the test name keep the folders of parallel runs apart; a leftover folder
    // of the same name is removed before use.
    dataDir = std::filesystem::temp_directory_path() /
              ("template-save-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
  }
  void TearDown() override {
    // The server stops before the window goes, and the configuration home is released last, in
    // reverse of SetUp.
    platform.Stop();
    PagerFixture::TearDown();
    std::filesystem::remove_all(dataDir);
    m_configHome.reset();
  }

  // The course (marking state as given), the template and its objective questions as the
  // generated sheet has them.
  void SeedPlatform(int marking = 0, int objective = 0) {
    // Replaces the three arrays instead of adding to them, so a test may call this again with
    // other states and still have one course.
    platform.server.State().WithData([&](Json::Value &data) {
      Json::Value course(Json::objectValue);
      course["examId"] = kExamId;
      course["courseId"] = kCourseId;
      course["courseName"] = "数学";
      course["paperTemplateId"] = kTemplateId;
      course["yueJuanState"] = marking;
      course["objectiveCalculateState"] = objective;
      data["courses"] = Json::Value(Json::arrayValue);
      data["courses"].append(course);
      Json::Value stored(Json::objectValue);
      stored["id"] = kTemplateId;
      stored["config"] = "[]";
      data["templates"] = Json::Value(Json::arrayValue);
      data["templates"].append(stored);
      data["objectiveQuestions"] = Json::Value(Json::arrayValue);
      // The platform's questions come from the front page only, so the unchanged generated
      // template agrees with them.
      for (const Json::Value &question : Generated().pages2[0u]["choice"]) {
        Json::Value row(Json::objectValue);
        row["paperTemplateId"] = kTemplateId;
        row["questionNum"] = std::to_string(question["index"].asInt());
        row["optionNum"] = question["options"].size();
        data["objectiveQuestions"].append(row);
      }
    });
  }

  // Pages of the page array, their objects changed by `change` before they are loaded.
  template <class Page = TestPager>
  std::map<PageKey, ControlPager *>
  LoadPages(const Json::Value &pages,
            const std::function<void(PageKey, Json::Value &)> &change = nullptr) {
    std::map<PageKey, ControlPager *> loaded;
    // Each page object is a copy, so `change` cannot alter the shared generated sheet.
    for (Json::Value object : pages) {
      // The key is read before `change` runs. Its low 16 bits are the side, counted from 1: side 2
      // takes images[1], in volume B as in volume A.
      const PageKey key = object["pagenum"].asUInt();
      if (change)
        change(key, object);
      auto *page = new Page;
      // The holder takes the page, so the pointers in the returned map are borrowed and must not
      // be deleted by the test.
      holder->Add(page);
      page->SetPageKey(key);
      EXPECT_EQ(page->SetImage(BitmapOf(Generated().images[(key & 0xFFFF) - 1]), false,
                               "ImageLayoutCurrent"),
                0);
      page->SetVisible(false);
      EXPECT_EQ(page->LoadJson(object), 0);
      page->SetModified(true);
      loaded[key] = page;
    }
    kit->PumpUntilIdle();
    return loaded;
  }

  pagetest::SignedInPlatform platform;
  std::filesystem::path dataDir;

private:
  std::optional<ScopedConfigHome> m_configHome;
};

} // namespace savetest
