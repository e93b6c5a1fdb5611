// scanwalk OUT_DIR ACCOUNT PASSWORD --exam NAME --course NAME --device NAME --sheets N
//          [--scan-first] [--blank-number NUMBER] [--save]
// Drives the client offscreen as an operator would: signs in to the platform of the ini file
// beside it, opens the paper-scan page, chooses the exam, the course and the scanner by
// their names (in "先扫后传" with --scan-first), clicks 开始扫描, waits for the scan's end
// ("scan seconds S"), then until every sheet has a row ("rows seconds S", from the first
// sheet counted to the last row) and, unless in "先扫后传", every paper of a known examinee
// is uploaded. With --blank-number it opens the row without an exam number, types NUMBER,
// clicks 修改 and confirms the platform's match; with --save it ticks 保存时考生验重, clicks
// 保存 (answering Yes to a force question) and waits for "保存试卷成功". Writes PNGs of the
// windows it passes (1002.png, 605-4-rows.png, 605-4-saved.png or, after a failed step,
// 605-4-failed.png) into OUT_DIR.
// Exit status: 0 every step done, 1 a step failed or waited over a minute, 2 bad arguments.
#include "walk.h"

#include <content/contentbase.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/edit.h>
#include <ui/label.h>
#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace DuiLib;

namespace {

struct Options {
  std::filesystem::path folder;
  std::string account;
  std::string password;
  std::string exam;
  std::string course;
  std::string device;
  std::string blankNumber; // typed into the row that has no exam number
  int sheets = 0;
  bool scanFirst = false;
  bool save = false;
};

std::optional<Options> ParseOptions(int argc, char **argv) {
  if (argc < 4)
    return std::nullopt;
  Options options;
  options.folder = argv[1];
  options.account = argv[2];
  options.password = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scan-first" || arg == "--save") {
      (arg == "--save" ? options.save : options.scanFirst) = true;
      continue;
    }
    if (i + 1 >= argc)
      return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--exam")
      options.exam = value;
    else if (arg == "--course")
      options.course = value;
    else if (arg == "--device")
      options.device = value;
    else if (arg == "--blank-number")
      options.blankNumber = value;
    else if (arg == "--sheets")
      options.sheets = std::atoi(value.c_str());
    else
      return std::nullopt;
  }
  if (options.exam.empty() || options.course.empty() || options.device.empty() ||
      options.sheets <= 0)
    return std::nullopt;
  return options;
}

// The steps of the walk on the main window, each waiting for what it started.
class ScanWalk {
public:
  ScanWalk(Walk &walk, FrameMain &frame) : m_walk(walk), m_kit(walk.Kit()), m_frame(frame) {}

  bool OpenPage(int pageId) {
    auto *row = m_kit.Find<CContainerUI>(m_frame, "LayouItem");
    for (int index = 0; row && index < row->GetCount(); ++index) {
      auto *option = dynamic_cast<COptionUI *>(row->GetItemAt(index));
      if (option && std::atoi(option->GetUserData().GetData()) == pageId) {
        if (!option->IsSelected())
          m_kit.Click(option);
        return Settled("the page's loads") &&
               Check(m_frame.CurrentPage() && m_frame.CurrentPage()->GetPageId() == pageId,
                     "the page did not open");
      }
    }
    return Check(false, "the navigation row has no such page");
  }

  // Picks the combo's item of this text as the user does, then waits for what it loads.
  bool Choose(const char *comboName, const std::string &text) {
    auto *combo = Control<CComboUI>(comboName);
    if (!combo)
      return false;
    if (!m_walk.WaitUntil([&] { return Index(combo, text) >= 0; }, text + " in " + comboName))
      return false;
    const int index = Index(combo, text);
    if (combo->GetCurSel() != index)
      m_kit.Choose(combo, index);
    return Settled("the loads of " + text);
  }

  // Clicks 开始扫描 once the course is ready and waits until the scan has ended.
  bool Scan(double &seconds) {
    auto *button = Control<CButtonUI>("ButtonScan");
    if (!button ||
        !m_walk.WaitUntil([&] { return button->IsEnabled(); }, "the scan button to be enabled"))
      return false;
    const std::size_t boxes = m_kit.MessageBoxes().size();
    auto *scanned = Control<CLabelUI>("LabelScan");
    m_scanStart = std::chrono::steady_clock::now();
    m_kit.Click(button);
    if (!Check(button->GetTag() == 1, "the scan did not start") || !m_walk.WaitUntil(
                                                                       [&] {
                                                                         NoteFirstSheet(scanned);
                                                                         return button->GetTag() ==
                                                                                0;
                                                                       },
                                                                       "the scan's end"))
      return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_scanStart).count();
    return Check(m_kit.MessageBoxes().size() == boxes, "the scan ended with a message box");
  }

  // Waits until every sheet has a row and, unless the papers stay local, every paper of a
  // known examinee is uploaded (the others wait for a correction); `seconds` from the first
  // sheet counted to the last row shown.
  bool Rows(int sheets, bool uploads, double &seconds) {
    auto *list = Control<CListUI>("ListResult");
    auto *scanned = Control<CLabelUI>("LabelScan");
    auto *uploaded = Control<CLabelUI>("LabelUpload");
    if (!list || !scanned || !uploaded)
      return false;
    if (!m_walk.WaitUntil(
            [&] {
              NoteFirstSheet(scanned);
              return list->GetCount() >= sheets;
            },
            "a row of every sheet"))
      return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                            m_firstSheet.value_or(m_scanStart))
                  .count();
    return !uploads ||
           m_walk.WaitUntil(
               [&] { return std::atoi(uploaded->GetText().GetData()) >= RowsWithExaminee(list); },
               "the uploads of every paper");
  }

  // Opens the row whose exam number was not read, types the number, clicks 修改 and confirms
  // the platform's match (the box's default answer), then waits for the list again.
  bool CorrectBlankNumber(const std::string &number) {
    auto *list = Control<CListUI>("ListResult");
    if (!list)
      return false;
    CListTextElementUI *row = nullptr;
    for (int i = 0; i < list->GetCount() && !row; ++i) {
      auto *candidate = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
      if (candidate && ShownNumber(candidate) == kUnreadNumber)
        row = candidate;
    }
    if (!Check(row != nullptr, "no row lacks its exam number") ||
        !Check(m_kit.ClickLink(row, 1), "the row's exam number is no link"))
      return false;
    auto *edit = Control<CEditUI>("ResultNumber");
    auto *modify = Control<CButtonUI>("ButtonModify");
    if (!edit || !modify ||
        !m_walk.WaitUntil([&] { return edit->IsVisible() && modify->IsEnabled(); },
                          "the paper's editor"))
      return false;
    m_kit.Type(edit, number);
    m_kit.Click(modify);
    return m_walk.WaitUntil([&] { return list->IsVisible() && m_frame.PendingTasks() == 0; },
                            "the list after 修改") &&
           Check(NumberShown(list, number), "the corrected number has no row");
  }

  // Ticks 保存时考生验重, clicks 保存 (Yes to a force question) and waits for the batch's
  // end: "保存试卷成功" or the box that refused it.
  bool Save() {
    auto *check = Control<COptionUI>("CheckExamNo");
    auto *button = Control<CButtonUI>("ButtonUpload");
    if (!check || !button ||
        !m_walk.WaitUntil([&] { return button->IsEnabled(); }, "the save button to be enabled"))
      return false;
    if (!check->IsSelected())
      m_kit.Click(check);
    const std::size_t boxes = m_kit.MessageBoxes().size();
    m_kit.AnswerMessageBoxes({IDYES});
    m_kit.Click(button);
    const auto result = [&]() -> const uitest::ShownMessageBox * {
      for (std::size_t i = boxes; i < m_kit.MessageBoxes().size(); ++i)
        if (m_kit.MessageBoxes()[i].caption != "提示")
          return &m_kit.MessageBoxes()[i];
      return nullptr;
    };
    if (!m_walk.WaitUntil([&] { return result() != nullptr; }, "the save's result"))
      return false;
    return Check(result()->text == "保存试卷成功", "the save ended with " + result()->text);
  }

private:
  static constexpr int kColumnNumber = 2;
  static constexpr int kColumnName = 3;
  static constexpr char kUnreadNumber[] = "error";

  // The number cell's text without its link markup.
  static std::string ShownNumber(CListTextElementUI *row) {
    std::string text = row->GetText(kColumnNumber).GetData();
    if (text.starts_with("<a>") && text.ends_with("</a>"))
      text = text.substr(3, text.size() - 7);
    return text;
  }
  static int RowsWithExaminee(CListUI *list) {
    int named = 0;
    for (int i = 0; i < list->GetCount(); ++i)
      if (auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
          row && !std::string(row->GetText(kColumnName)).empty())
        ++named;
    return named;
  }
  static bool NumberShown(CListUI *list, const std::string &number) {
    for (int i = 0; i < list->GetCount(); ++i)
      if (auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
          row && ShownNumber(row) == number)
        return true;
    return false;
  }

  // The moment the page first counts a sheet.
  void NoteFirstSheet(CLabelUI *scanned) {
    if (!m_firstSheet && scanned && std::atoi(scanned->GetText().GetData()) > 0)
      m_firstSheet = std::chrono::steady_clock::now();
  }
  bool Settled(const std::string &what) {
    return m_walk.WaitUntil([&] { return m_frame.PendingTasks() == 0; }, what);
  }
  bool Check(bool condition, const std::string &what) {
    if (!condition)
      m_walk.Fail(what);
    return condition;
  }
  template <class T> T *Control(const char *name) {
    ContentBase *page = m_frame.CurrentPage();
    auto *control = page ? dynamic_cast<T *>(page->FindSubControl(name)) : nullptr;
    Check(control != nullptr, std::string("the page has no ") + name);
    return control;
  }
  static int Index(CComboUI *combo, const std::string &text) {
    for (int i = 0; i < combo->GetCount(); ++i)
      if (text == combo->GetItemAt(i)->GetText().GetData())
        return i;
    return -1;
  }

  Walk &m_walk;
  uitest::UiTestKit &m_kit;
  FrameMain &m_frame;
  std::chrono::steady_clock::time_point m_scanStart;
  std::optional<std::chrono::steady_clock::time_point> m_firstSheet;
};

} // namespace

int main(int argc, char **argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: scanwalk OUT_DIR ACCOUNT PASSWORD --exam NAME --course NAME "
                 "--device NAME --sheets N [--scan-first] [--blank-number NUMBER] [--save]\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(options->folder, error);
  uitest::UiTestKit kit;
  Walk walk(kit, options->folder, "scanwalk");
  FrameMain frame({"varnel"}, nullptr);
  // Any other window is pictured and left as its default answer would leave it.
  if (!SignIn(walk, frame, options->account, options->password, [&](CWindowWnd &window) {
        walk.Save(window, ClassOf(window));
        window.Close(0);
      }))
    return 1;
  kit.Click(kit.Find(frame, "TitleRest"));

  ScanWalk steps(walk, frame);
  double seconds = 0;
  const bool done = steps.OpenPage(PAGE_PATTERN) && steps.Choose("ComboExam", options->exam) &&
                    steps.Choose("ComboCourse", options->course) &&
                    steps.Choose("ComboDevice", options->device) &&
                    (!options->scanFirst || steps.Choose("ComboScanMode", "先扫后传")) &&
                    steps.Scan(seconds);
  if (done)
    std::printf("scan seconds %.2f\n", seconds);
  double rowSeconds = 0;
  const bool rows = done && steps.Rows(options->sheets, !options->scanFirst, rowSeconds);
  if (rows)
    std::printf("rows seconds %.2f\n", rowSeconds);
  bool walked =
      rows && (options->blankNumber.empty() || steps.CorrectBlankNumber(options->blankNumber));
  walk.Save(frame, walked ? "605-4-rows" : "605-4-failed");
  if (walked && options->save) {
    walked = steps.Save();
    walk.Save(frame, walked ? "605-4-saved" : "605-4-failed");
  }
  for (const auto &box : kit.MessageBoxes())
    std::printf("message box %s: %s\n", box.caption.c_str(), box.text.c_str());
  ::PostMessage(frame.GetHWND(), WM_CLOSE, 0, 0);
  kit.PumpUntilIdle();
  return walked && walk.Failures() == 0 ? 0 : 1;
}
