// The result editor panel on the UI thread: after Reset, the next of two papers (A4 pages at
// 200 dpi as recognition hands them over, JPEG blocks, and 60 objective rows) is shown until
// its first page is drawn. Showing is one step of the UI thread, so its time is the stall a
// user sees; counter ms_per_paper.
#include <content/result/paneleditor.h>
#include <globalblocks.h>

#include <ui/paint_manager.h>
#include <ui/testing/ui_test_kit.h>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace DuiLib;

// An A4 page at 200 dpi, grey paper with darker lines and a shade that tells papers apart,
// as a grey JPEG block, the form recognition hands over the pages of a grey scan.
HGLOBAL A4Jpeg(int shade) {
  const int width = 210 * 200 * 10 / 254, height = 297 * 200 * 10 / 254;
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(shade));
  for (int y = 0; y < height; y += 40)
    cv::line(page, {0, y}, {width, y}, cv::Scalar(48), 2);
  for (int x = 0; x < width; x += 60)
    cv::line(page, {x, 0}, {x, height}, cv::Scalar(48), 2);
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, 50});
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

_RECOG_ANSWER SixtyRows() {
  _RECOG_ANSWER answers;
  answers.examNo = "20240001";
  answers.volumeType = "A";
  for (int q = 1; q <= 60; ++q) {
    _ANSWER_ITEM item;
    item.value = q % 7 == 0 ? "AB" : std::string(1, static_cast<char>('A' + q % 4));
    item.flag = q % 11 == 0 ? 50 : 0;
    answers.objectiveAnswers[std::to_string(q)] = item;
    answers.recognisedAnswers[std::to_string(q)] = item;
  }
  return answers;
}

class EditorWindow : public uitest::SkinWindow {
public:
  EditorWindow()
      : SkinWindow(R"(<Window size="1280,720">
          <Font id="0" name="WenQuanYi Micro Hei" size="13" default="true"/>
          <Font id="1" name="WenQuanYi Micro Hei" size="16" bold="true"/>
          <VerticalLayout name="LayoutEditor"/></Window>)") {}
};

void BM_EditorShowPaper(benchmark::State &state) {
  uitest::EnsureApplication();
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  uitest::UiTestKit kit;
  EditorWindow window;
  window.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 1280, 720);
  kit.PumpUntilIdle();
  auto *editor = new PanelEditor(window.GetHWND());
  if (editor->Init(kit.Find<CContainerUI>(window, "LayoutEditor"), 607) != 0) {
    state.SkipWithError("the panel could not be built");
    return;
  }
  editor->Attach();
  editor->SetPageFlags(0x2 | 0x4 | 0x8);
  const HGLOBAL papers[2][2] = {{A4Jpeg(244), A4Jpeg(236)}, {A4Jpeg(228), A4Jpeg(220)}};
  _RECOG_ANSWER answers = SixtyRows();

  double total = 0;
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HGLOBAL pages[2] = {CopyHGlobal(papers[next][0]), CopyHGlobal(papers[next][1])};
    next = 1 - next;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    editor->Reset();
    editor->Show(
        answers, pages, true, [](TNotifyUI &) {}, nullptr, nullptr, 0);
    kit.PumpUntilIdle();
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_paper"] = total / static_cast<double>(state.iterations());
  editor->Detach();
  for (const auto &paper : papers)
    for (HGLOBAL page : paper)
      GlobalFree(page);
}

} // namespace

BENCHMARK(BM_EditorShowPaper)->Unit(benchmark::kMillisecond);
