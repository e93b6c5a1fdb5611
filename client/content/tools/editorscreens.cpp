// editorscreens OUT_DIR: renders the result editor panel (skin 607) offscreen into
// OUT_DIR/607.png, showing a generated paper with its examinee, marks, an objective grid
// with a doubtful row and a chosen-question grid of two groups; and the duplicate exam-number
// editor (skin 616) with two generated papers into OUT_DIR/616.png.
#include <content/result/examnoeditor.h>
#include <content/result/paneleditor.h>

#include <ui/paint_manager.h>
#include <ui/testing/ui_test_kit.h>

#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace DuiLib;

// The LayoutEditor container is empty here; main finds it by name and the panel's Init fills it.
// The size equals the one passed to Create.
constexpr char kSkin[] = R"(<Window size="1280,720">
  <Font id="0" name="WenQuanYi Micro Hei" size="13" default="true"/>
  <Font id="1" name="WenQuanYi Micro Hei" size="16" bold="true"/>
  <VerticalLayout name="LayoutEditor" bkcolor="#FFF4F6F9" inset="12,12,12,12"/>
</Window>)";

// Returns a movable block that holds exactly the PNG bytes. The lock guard is a temporary that
// lives to the end of the memcpy statement, so the block stays locked during the copy and is
// unlocked when the handle is returned.
HGLOBAL PngBlock(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

// The answers of the shown paper: twenty objective questions (question 7 doubtful) and two
// groups of chosen questions.
_RECOG_ANSWER SampleAnswers(const std::string &number) {
  _RECOG_ANSWER answers;
  answers.examNo = number;
  answers.volumeType = "A";
  answers.isAbsent = 0;
  answers.isOffender = 0;
  // The ten values are used twice, by (q - 1) % 10: question 5 and question 15 get AB, and
  // questions 10 and 20 are left empty.
  const char *values[] = {"A", "B", "C", "D", "AB", "C", "BD", "D", "A", ""};
  for (int q = 1; q <= 20; ++q) {
    _ANSWER_ITEM item;
    item.value = values[(q - 1) % 10];
    // Question 7 takes values[6], which is BD, and is the only one with a flag other than 0.
    item.flag = q == 7 ? 50 : 0;
    // The same item goes into both maps, so the current answers and the recognised ones agree on
    // every question.
    answers.objectiveAnswers[std::to_string(q)] = item;
    answers.recognisedAnswers[std::to_string(q)] = item;
  }
  for (int q = 21; q <= 24; ++q) {
    _ANSWER_ITEM item;
    // Questions 21 and 22 form group 1, 23 and 24 group 2. The value is 1 for 21 and 24 only, so
    // each group has exactly one chosen question, the first in one and the last in the other.
    item.group = q <= 22 ? "1" : "2";
    item.value = q == 21 || q == 24 ? "1" : "0";
    answers.chosenAnswers[std::to_string(q)] = item;
  }
  return answers;
}

// The duplicate editor over two generated papers that carry one exam number.
bool SaveDuplicateEditor(uitest::UiTestKit &kit, const sheetgen::SheetTemplate &sheet,
                         const std::filesystem::path &file) {
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const auto profile = *sheetgen::FindProfile("clean");
  // The two calls differ in their last two arguments, which gives two separate papers; the shared
  // exam number is set further down and does not come from the sheets.
  const sheetgen::GeneratedSheet first = sheetgen::MakeSheet(sheet, blank, profile, 3, 0);
  const sheetgen::GeneratedSheet second = sheetgen::MakeSheet(sheet, blank, profile, 4, 1);
  uitest::SkinWindow window(R"(<Window size="1280,760">
    <Font id="0" name="WenQuanYi Micro Hei" size="13" default="true"/>
    <Font id="1" name="WenQuanYi Micro Hei" size="16" bold="true"/>
    <VerticalLayout name="ExamNoEditor" bkcolor="#FFF4F6F9"/>
  </Window>)");
  window.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 1280, 760);
  // The container that Init needs is looked up by name, so the window has to build its skin first.
  kit.PumpUntilIdle();
  auto *duplicates = new ExamNoEditor;
  // Init reports success with 0. A failure returns before Attach, so there is nothing to detach on
  // that path.
  if (duplicates->Init(kit.Find<CContainerUI>(window, "ExamNoEditor"), 616) != 0) {
    std::fprintf(stderr, "editorscreens: the duplicate editor could not be built\n");
    return false;
  }
  duplicates->Attach();
  const PanelEditor::SchoolMap schools = {{"s-1", "第一中学"}, {"s-2", "实验中学"}};
  _RECOG_ANSWER current, duplicate;
  // Both answers take the first paper's number, while the page images below come from two
  // different papers; this makes the pair a duplicate.
  current.examNo = first.truth.numberText;
  duplicate.examNo = first.truth.numberText;
  // The front page has to come first whatever order the scans are in: with frontScan 1 the pages
  // are scans[1] and then scans[0].
  HGLOBAL currentPages[2] = {PngBlock(first.scans[first.truth.frontScan]),
                             PngBlock(first.scans[1 - first.truth.frontScan])};
  HGLOBAL duplicatePages[2] = {PngBlock(second.scans[second.truth.frontScan]),
                               PngBlock(second.scans[1 - second.truth.frontScan])};
  duplicates->Show(
      current, duplicate, currentPages, duplicatePages, true, [](TNotifyUI &) {}, &schools,
      nullptr);
  // The school is selected after Show, which hands over the map that contains s-1.
  duplicates->SelectSchool("s-1");
  duplicates->SetStudentLabel("（考生：王小明）");
  kit.PumpUntilIdle();
  // Each paper has its own zoom button, so the six steps are clicked once for the left name and
  // once for the name ending in 2, twelve clicks in all.
  for (const char *button : {"ButtonZoomOut", "ButtonZoomOut2"})
    for (int step = 0; step < 6; ++step) // 40 %, the whole page width in view
      kit.Click(duplicates->FindSubControl(button));
  kit.PumpUntilIdle();
  const bool saved = kit.Grab(window).save(QString::fromStdString(file.string()));
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
  // Detach pairs with the Attach above and runs while the window still exists.
  duplicates->Detach();
  return saved;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: editorscreens OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);

  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const sheetgen::GeneratedSheet filled = sheetgen::MakeSheet(
      sheet, sheetgen::RenderTemplatePages(sheet), *sheetgen::FindProfile("clean"), 1, 0);

  // The application object has to exist before the kit and the windows are made, and the resource
  // path before a skin is loaded.
  uitest::EnsureApplication();
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  uitest::UiTestKit kit;
  uitest::SkinWindow window(kSkin);
  window.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 1280, 720);
  kit.PumpUntilIdle();

  auto *editor = new PanelEditor(window.GetHWND());
  if (editor->Init(kit.Find<CContainerUI>(window, "LayoutEditor"), 607) != 0) {
    std::fprintf(stderr, "editorscreens: the panel could not be built\n");
    return 1;
  }
  editor->Attach();
  // The three bits combine to 0xE and are set before Show fills the panel.
  editor->SetPageFlags(0x2 | 0x4 | 0x8);

  const std::string number = filled.truth.numberText;
  PanelEditor::StudentMap students;
  // Indexing the map creates the entry, so filling the reference fills the map itself. The key
  // equals the paper's exam number, by which the examinee can be found.
  _STUDENT_INFO &student = students[number];
  student.examNo = number;
  student.name = "王小明";
  student.schoolId = "s-1";
  student.schoolName = "第一中学";
  student.nCategory = 2;
  // The maps of schools and students are passed to Show by address; as locals of main they outlive
  // the Detach below.
  const PanelEditor::SchoolMap schools = {{"s-1", "第一中学"}};

  _RECOG_ANSWER answers = SampleAnswers(number);
  const int front = filled.truth.frontScan;
  HGLOBAL pages[2] = {PngBlock(filled.scans[front]), PngBlock(filled.scans[1 - front])};
  editor->Show(
      answers, pages, true, [](TNotifyUI &) {}, &schools, &students, 0);
  editor->SelectSchool("s-1");
  kit.PumpUntilIdle();
  for (int step = 0; step < 6; ++step) // 40 %, as an operator looks at a whole page
    editor->StepZoom(0, true);
  kit.PumpUntilIdle();

  const std::filesystem::path file = out / "607.png";
  const bool saved = kit.Grab(window).save(QString::fromStdString(file.string()));
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
  editor->Detach();
  // The second picture is tried only after the first was saved, and the exit code is 0 only when
  // both were.
  return saved && SaveDuplicateEditor(kit, sheet, out / "616.png") ? 0 : 1;
}
