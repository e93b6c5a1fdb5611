// scanwalk OUT_DIR ACCOUNT PASSWORD --exam NAME --course NAME --device NAME --sheets N
//          [--scan-first] [--blank-number NUMBER] [--save] [--no-check] [--recover]
// Drives the client offscreen as an operator would: signs in to the platform of the ini file
// beside it, opens the paper-scan page, chooses the exam, the course and the scanner by
// their names (in "先扫后传" with --scan-first), clicks 开始扫描, waits for the scan's end
// ("scan seconds S"), then until every sheet has a row ("rows seconds S", from the first
// sheet counted to the last row) and, unless in "先扫后传", every paper of a known examinee
// is uploaded. With --blank-number it opens the row without an exam number, types NUMBER,
// picks the examinee suggested, clicks 修改, confirms the platform's match and (online) waits
// for the paper's upload; with --save it ticks 保存时考生验重 (--no-check unticks it), clicks
// 保存 (answering Yes to a force question) and waits for "保存试卷成功"; in "先扫后传" it then
// prints "papers in the local store N" and checks the scan record's counters. A recovery offer of
// unsaved scans is printed ("recovery offered: EXAM / COURSE", and "recovery notice: TEXT" when
// the dialog gives one) and declined, which keeps the cache;
// with
// --recover it is accepted ("recovered: 恢复数量：N") and the recovered sheets take the place
// of choosing and scanning (--sheets 0 when it may bring none back). Writes PNGs of the
// windows it passes (1002.png, 605-4-rows.png, 605-4-saved.png or, after a failed step,
// 605-4-failed.png) into OUT_DIR.
// Exit status: 0 every step done, 1 a step failed or waited over five minutes, 2 bad arguments.
#include "scanwalk_steps.h"
#include "walk.h"

#include <content/contentbase.h>

#include <ui/testing/ui_test_kit.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <algorithm>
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
  bool recover = false; // accept the recovery offer instead of scanning
  bool checkNumbers = true;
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
    if (arg == "--no-check") {
      options.checkNumbers = false;
      continue;
    }
    if (arg == "--scan-first" || arg == "--save" || arg == "--recover") {
      (arg == "--save"      ? options.save
       : arg == "--recover" ? options.recover
                            : options.scanFirst) = true;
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
  // A recovery may bring no sheet back: the cache held only sheets already saved.
  if (options.exam.empty() || options.course.empty() || options.device.empty() ||
      options.sheets < 0 || (options.sheets == 0 && !options.recover))
    return std::nullopt;
  return options;
}

// The recovery dialog's offer: printed, then accepted (waiting for the recovery's end and
// printing its count) or declined with the dialog's close, which keeps the cache. False when an
// accepted recovery did not end.
bool AnswerRecoveryOffer(Walk &walk, CWindowWnd &window, bool accept) {
  uitest::UiTestKit &kit = walk.Kit();
  auto &dialog = dynamic_cast<WindowImplBase &>(window);
  const auto text = [&](const char *name) {
    return std::string(kit.Find(dialog, name)->GetText().GetData());
  };
  std::printf("recovery offered: %s / %s\n", text("LabelExam").c_str(),
              text("LabelCourse").c_str());
  if (CControlUI *notice = kit.Find(dialog, "LabelNotice"); notice && notice->IsVisible()) {
    std::string line(notice->GetText().GetData());
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::printf("recovery notice: %s\n", line.c_str());
  }
  std::fflush(stdout);
  if (!accept) {
    window.Close(0);
    return true;
  }
  kit.Click(kit.Find(dialog, "RecoverBtn"));
  CControlUI *ok = kit.Find(dialog, "OkBtn");
  if (!walk.WaitUntil([&] { return ok->IsVisible(); }, "the recovery's end"))
    return false;
  std::printf("recovered: %s\n", text("LableMsg").c_str());
  kit.Click(ok);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: scanwalk OUT_DIR ACCOUNT PASSWORD --exam NAME --course NAME "
                         "--device NAME --sheets N [--scan-first] [--blank-number NUMBER] [--save] "
                         "[--no-check] [--recover]\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(options->folder, error);
  uitest::UiTestKit kit;
  Walk walk(kit, options->folder, "scanwalk");
  FrameMain frame({"varnel"}, nullptr);
  // Any other window is pictured and left as its default answer would leave it.
  bool recovered = false;
  if (!SignIn(walk, frame, options->account, options->password, [&](CWindowWnd &window) {
        walk.Save(window, ClassOf(window));
        if (ClassOf(window) == "RecoverInfoDialog")
          recovered = AnswerRecoveryOffer(walk, window, options->recover) && options->recover;
        else
          window.Close(0);
      }))
    return 1;
  kit.Click(kit.Find(frame, "TitleRest"));

  ScanSteps steps(walk, frame);
  double seconds = 0;
  const bool opened = steps.OpenPage(PAGE_PATTERN);
  if (options->recover && opened && !recovered)
    walk.Fail("no recovery was offered or it did not end");
  const bool done =
      opened &&
      (options->recover ? recovered
                        : steps.Choose("ComboExam", options->exam) &&
                              steps.Choose("ComboCourse", options->course) &&
                              steps.Choose("ComboDevice", options->device) &&
                              (!options->scanFirst || steps.Choose("ComboScanMode", "先扫后传")) &&
                              steps.Scan(seconds));
  if (done && !options->recover) {
    std::printf("scan seconds %.2f\n", seconds);
    std::fflush(stdout); // a watcher may end the walk right after it
  }
  double rowSeconds = 0;
  const bool rows = done && steps.Rows(options->sheets, !options->scanFirst, rowSeconds);
  if (rows)
    std::printf("rows seconds %.2f\n", rowSeconds);
  bool walked =
      rows && (options->blankNumber.empty() || (steps.CorrectBlankNumber(options->blankNumber) &&
                                                (options->scanFirst || steps.WaitForUploads())));
  walk.Save(frame, walked ? "605-4-rows" : "605-4-failed");
  if (walked && options->save) {
    const std::optional<std::string> saved = steps.Save(options->checkNumbers);
    walked = saved == "保存试卷成功";
    if (saved && !walked)
      walk.Fail("the save ended with " + *saved);
    walk.Save(frame, walked ? "605-4-saved" : "605-4-failed");
  }
  // Papers kept locally: the store holds each saved one, counted as still to upload.
  if (walked && options->save && options->scanFirst) {
    const std::optional<StoredScan> stored = FindStoredScan(options->exam, options->course);
    const int papers = stored ? stored->papers : 0;
    std::printf("papers in the local store %d\n", papers);
    if (!stored || stored->scanAmount != papers || stored->toBeUploaded != papers)
      walk.Fail("the local store's counters disagree with its papers");
  }
  for (const auto &box : kit.MessageBoxes())
    std::printf("message box %s: %s\n", box.caption.c_str(), box.text.c_str());
  ::PostMessage(frame.GetHWND(), WM_CLOSE, 0, 0);
  kit.PumpUntilIdle();
  return walked && walk.Failures() == 0 ? 0 : 1;
}
