// The check dialog opened from the paper-scan page: the page's course and template, cut to
// their first ids, and the template saved there taken by the page for its next scans.
#include "check_window_fixture.h"

// The paper-scan page lists its scanners: this program too keeps SANE to no backends.
#include "../../tests/pages_fixture.h"

#include <content/result/contentpattern.h>
#include <content/template/templatesave.h>

namespace {

using namespace checkwindowtest;

class ScanPageOpener : public ContentPattern {
public:
  using ContentBase::m_strCourseId;
  using ContentBase::m_strDataDir;
  using ContentBase::m_strExamId;
  using ContentBase::m_strTemplateId;
  using ContentPattern::ContentPattern;
  using ContentResult::m_hTemplatePages;
  using ContentResult::m_nTemplatePages;
  using ContentResult::m_strTemplate;
};

class CheckFromScanPage : public CheckWindowTest {
protected:
  void SetUp() override {
    CheckWindowTest::SetUp();
    host->RemovePage();
    page = new ScanPageOpener(&host->Task());
    host->Adopt(page);
    kit->PumpUntilIdle();
  }

  ScanPageOpener *page = nullptr;
};

TEST_F(CheckFromScanPage, TheButtonOpensTheCourseTemplateAndThePageTakesTheSavedOne) {
  SeedTemplate(Generated().pages2);
  platform.server.State().WithData(
      [](Json::Value &data) { data["courses"][0u]["courseId"] = "c-math"; });
  // A merged course: the dialog works on the first course and template.
  page->m_strExamId = kExamId;
  page->m_strCourseId = "c-math:c-physics";
  page->m_strTemplateId = std::string(kTemplateId) + ":tpl-9";
  page->m_strDataDir = dataDir.string() + "/";
  // As a course related to an answer card leaves it for an administrator.
  DuiLib::CControlUI *button = page->FindSubControl("ButtonCheckTemplate");
  ASSERT_NE(button, nullptr);
  button->SetVisible(true);
  button->SetEnabled(true);
  kit->PumpUntilIdle();

  WhenOpen([&](DlgCheckTemplate &dialog) {
    ASSERT_EQ(dialog.Pages().size(), 2u) << "the course's stored template";
    // Every box 5 px to the right: the saved template is not the one loaded.
    In(dialog, "EditX")->SetText("5");
    kit->Click(In(dialog, "ButtonMove"));
    Save(dialog);
    ASSERT_FALSE(kit->MessageBoxes().empty());
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  kit->Click(button);
  kit->OnModal({});

  const Json::Value stored = StoredConfig();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored, Generated().pages2);
  EXPECT_EQ(templatetest::ParseJson(page->m_strTemplate), stored);
  EXPECT_EQ(page->m_nTemplatePages, 2);
  EXPECT_NE(page->m_hTemplatePages[0], nullptr);
  EXPECT_NE(page->m_hTemplatePages[1], nullptr);
  EXPECT_TRUE(std::filesystem::exists(dataDir / TemplateImageName(kPageKeyAFront)));
}

} // namespace
