// scanscreens OUT_DIR: renders the paper-scan page's own windows into OUT_DIR: the scan
// preview with a generated answer sheet shown (4002.png) and the vendor-driver notice
// (1130.png).
#include <content/result/dlgreview.h>
#include <content/result/drivernotice.h>

#include <ui/testing/ui_test_kit.h>

#include <win/sync.h>

#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <list>
#include <string>
#include <thread>

using namespace DuiLib;

namespace {

// Drains pending UI work before the grab so the picture shows the settled window. A failed write
// is printed as FAILED and returned as false, which the caller counts.
bool Save(uitest::UiTestKit &kit, WindowImplBase &window, const std::filesystem::path &file) {
  kit.PumpUntilIdle();
  const bool saved = kit.Grab(window).save(QString::fromStdString(file.string()));
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
  return saved;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scanscreens OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  uitest::EnsureApplication();
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  uitest::UiTestKit kit;
  int failures = 0;

  // A scanned page as the pipeline saves it.
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const sheetgen::GeneratedSheet filled = sheetgen::MakeSheet(
      sheet, sheetgen::RenderTemplatePages(sheet), *sheetgen::FindProfile("clean"), 1, 0);
  const std::filesystem::path page = out / "scanscreens-page.png";
  // The sheet's truth says which scan is the front, so the index is taken from there, not assumed
  // to be 0.
  cv::imwrite(page.string(), filled.scans[filled.truth.frontScan]);

  std::list<std::string> paths;
  // Created unowned, so the wait below can take it. The preview gets pointers to both the list and
  // this lock, so they stay in place until it is closed.
  HANDLE lock = CreateMutex(nullptr, FALSE, nullptr);
  auto *review = new DlgReview;
  bool shown = false;
  // Set before Open so that no shown page can be missed.
  review->SetShownHook([&shown](const std::string &) { shown = true; });
  if (!review->Open(nullptr, kReviewSkin, &paths, lock)) {
    std::fprintf(stderr, "scanscreens: the preview could not be made\n");
    return 1;
  }
  review->SetShow(true);
  WaitForSingleObject(lock, INFINITE);
  paths.push_back(page.string());
  ReleaseMutex(lock);
  // Pumping here keeps the window's messages moving while the page loads; the wait ends after 30
  // seconds at the latest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    kit.PumpUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the page never showed, Save is skipped and one failure is counted with no FAILED line.
  failures += shown && Save(kit, *review, out / "4002.png") ? 0 : 1;
  review->Close();
  CloseHandle(lock);
  std::filesystem::remove(page);

  // Registered before Run, because the handler has to grab and close the notice from inside its
  // modal loop.
  kit.OnModal([&](CWindowWnd &window) {
    failures += Save(kit, dynamic_cast<WindowImplBase &>(window), out / "1130.png") ? 0 : 1;
    window.Close(2);
  });
  DlgDriverNotice::Run(nullptr);
  return failures == 0 ? 0 : 1;
}
