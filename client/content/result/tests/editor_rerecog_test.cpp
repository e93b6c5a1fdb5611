// Re-recognition in the editor panel: a generated sheet shown with its pages swapped is read
// again with the remembered template once the operator says page 1 is not the front.
#include "editor_fixture.h"

#include "../../../image/tests/test_support.h"

#include <globalblocks.h>

#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <win/desktop.h>

#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <filesystem>

using namespace DuiLib;
using namespace editortest;

namespace {

// An upright sheet of the generated course, its template and its blank pages.
struct Course {
  // The template is kept both as an object, from which sheets are made, and as the JSON text that
  // SetRecogTemplate takes.
  sheetgen::SheetTemplate sheet;
  std::string json;
  std::array<cv::Mat, 2> blank;
  // The scans come with their truth: the number on the sheet and, in frontScan, the index of the
  // scan that shows the front.
  sheetgen::GeneratedSheet filled;
};

// Rendering is done once per process, on the first call, and the tests share the result, which is
// const so that none can change it for the next.
const Course &Generated() {
  static const Course course = [] {
    Course out;
    out.sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    out.json = sheetgen::TemplateToJson(out.sheet);
    out.blank = sheetgen::RenderTemplatePages(out.sheet);
    const sheetgen::Profile profile = *sheetgen::FindProfile("clean");
    // Tries one index after another until neither scan is turned. The page order is then the one
    // thing wrong with the sheet when ShowSwapped exchanges its pages. The loop has no upper limit
    // and relies on the profile giving such a sheet.
    for (int index = 0;; ++index) {
      out.filled = sheetgen::MakeSheet(out.sheet, out.blank, profile, 40, index);
      if (out.filled.truth.scans[0].turn == 0 && out.filled.truth.scans[1].turn == 0)
        break;
    }
    return out;
  }();
  return course;
}

// Adds to the editor page what re-recognition works on: a paper, a list with a second paper, a
// mutex and a folder for the recognised pages. ShowSwapped brings the panel to the point where the
// operator is asked about the front page.
class EditorRecognitionTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    PanelEditor::SetRecogRoot((folder / "recog-root").string());
    // Two null handles give the paper a place for each page before recognition fills them.
    node.pageImages.assign(2, nullptr);
    nodes = {&other, &node};
    // The mutex is created without an owner, so the first one to wait for it gets it at once.
    hmData = CreateMutex(nullptr, FALSE, nullptr);
  }
  void TearDown() override {
    FreePageImages(node);
    CloseHandle(hmData);
    EditorTest::TearDown();
  }

  // Shows the sheet with the back as page 1 and offers the front-page question.
  void ShowSwapped() {
    const Course &course = Generated();
    const int front = course.filled.truth.frontScan;
    // The front is scan 0 or 1, so 1 - front is the back. With front 0 the pages are shown as scan
    // 1, then scan 0.
    HGLOBAL pages[2] = {EncodedBlock(course.filled.scans[1 - front]),
                        EncodedBlock(course.filled.scans[front])};
    editor->Reset();
    // The context names the paper to rewrite, the list searched for its number, the callback that
    // counts finished recognitions and the mutex. It is set after Reset and before the pages are
    // shown.
    editor->SetContext(
        &node, &nodes, [this] { ++recognised; }, "", "", hmData);
    // Show takes the blocks over and clears the handles in the array, so they aren't freed here.
    editor->Show(node.answer, pages, true, nullptr, nullptr, nullptr, 0);
    // Brings up the front-page question and locks the modify button by hand. The tests can then
    // tell by these controls whether a recognition ended: success hides the question and enables
    // the button again.
    for (const char *name :
         {"ButtonReRecog", "ResultPCPerper", "ResultPCPerper1", "ResultPCPerper2"})
      Find(name)->SetVisible(true);
    Find("ButtonModify")->SetEnabled(false);
    kit->PumpUntilIdle();
  }

  _RESULT_NODE node;
  _RESULT_NODE other;
  PanelEditor::ResultList nodes;
  HANDLE hmData = nullptr;
  int recognised = 0;
};

// First in this file: the template is remembered process-wide from the next test on.
TEST_F(EditorRecognitionTest, WithoutATemplateOnlyTheFrontPageChoiceIsCleared) {
  // The template can't be taken back once set, so this test is skipped when another order of
  // tests, such as a shuffled one, has set it before.
  if (PanelEditor::GetRecogTemplate().count != 0)
    GTEST_SKIP() << "a template was remembered by an earlier test of this process";
  ShowSwapped();
  Option("ResultPCPerper2")->Selected(true, false);
  // Without a template the call still returns 0 but starts nothing: no busy message, no callback.
  // It only takes back the choice and leaves the button in view.
  EXPECT_EQ(editor->ReRecognize(), 0);
  Settle();
  EXPECT_FALSE(Option("ResultPCPerper2")->IsSelected());
  EXPECT_TRUE(Find("ButtonReRecog")->IsVisible());
  EXPECT_EQ(recognised, 0);
  EXPECT_TRUE(host->busy.empty());
}

TEST_F(EditorRecognitionTest, NoFrontPageChoiceIsAskedFor) {
  ShowSwapped();
  // With neither option selected the click ends in one message box and the callback isn't called.
  Click("ButtonReRecog");
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "未确定是否为正面试卷~");
  EXPECT_EQ(recognised, 0);
}

TEST_F(EditorRecognitionTest, SwappedPagesAreReadAgainAndWrittenUnderTheDataFolder) {
  const Course &course = Generated();
  std::vector<HGLOBAL> templatePages = {EncodedBlock(course.blank[0]),
                                        EncodedBlock(course.blank[1])};
  // The blocks are freed right after this call, so the panel can't go on using the caller's
  // handles and has to hold the template pages itself.
  PanelEditor::SetRecogTemplate(course.json, 2, templatePages.data());
  for (HGLOBAL block : templatePages)
    GlobalFree(block);

  const std::string number = course.filled.truth.numberText;
  other.student.examNo = number; // the number is on the list already
  // The slash can't be part of a folder name; the pages are expected under "3_01".
  node.student.examRoomNo = "3/01";
  node.student.schoolId = "s-1";
  // One bit has to survive the new recognition and the other has to go: kDeleteAfterUpload is
  // kept, while 0x2 is cleared by the successful reading.
  node.errorMask = kDeleteAfterUpload | 0x2;
  node.pagePaths = {"3_01/old_1.png", "3_01/old_2.png"};
  node.pageUrls = {"https://oss/old_1.png", "https://oss/old_2.png"};
  ShowSwapped();
  // Choosing the second option says that page 2 is the front, which matches the swapped pages.
  Click("ResultPCPerper2");
  ASSERT_TRUE(Option("ResultPCPerper2")->IsSelected());
  Click("ButtonReRecog");
  // The busy message is there as soon as the click returns, but the results are looked at only
  // after Settle has let the recognition finish.
  EXPECT_EQ(host->busy, std::vector<WPARAM>{1}); // behind the loading overlay
  Settle();

  EXPECT_EQ(node.answer.examNo, number);
  EXPECT_EQ(recognised, 1);
  EXPECT_EQ(node.errorMask & kDeleteAfterUpload, kDeleteAfterUpload);
  EXPECT_EQ(node.errorMask & 0x2, 0u);
  EXPECT_FALSE(node.objectiveText.empty());
  // A number already held by another paper is reported but doesn't stop the recognition: the paper
  // gets the number and the callback has run once.
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "识别出该考号(" + number + ")已在列表~");

  const std::filesystem::path written =
      std::filesystem::path(PanelEditor::GetRecogRoot()) / "3_01" / "recog";
  for (const char *suffix : {"_1.jpg", "_2.jpg"}) {
    const std::filesystem::path file = written / (number + suffix);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // The written page has the height of the blank template page. An image that can't be decoded
    // would have 0 rows, so this also shows that the file is readable.
    EXPECT_EQ(cv::imread(file.string()).rows, course.blank[0].rows) << file;
  }
  // The paper holds the recognised pages, and no file or address of the pages as they came.
  EXPECT_NE(node.pageImages[0], nullptr);
  EXPECT_NE(node.pageImages[1], nullptr);
  EXPECT_EQ(node.pagePaths, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(node.pageUrls, (std::vector<std::string>{"", ""}));

  // The panel shows the new reading without another call to Show: the number is filled in, the
  // question is gone, the button is enabled and both pages have a view.
  EXPECT_EQ(std::string(Find("ResultNumber")->GetText()), number);
  EXPECT_FALSE(Find("ButtonReRecog")->IsVisible());
  EXPECT_FALSE(Find("ResultPCPerper")->IsVisible());
  EXPECT_TRUE(Find("ButtonModify")->IsEnabled());
  EXPECT_EQ(editor->m_pLayoutImage->GetCount(), 2);
}

} // namespace
