// A scanning client the program-end test starts as a child: signed in by its launch URL
// against devserver, its main window hosts a scan page whose recognizers hold every sheet.
// The page queues a batch and then asks the platform for its exams, which devserver answers
// with "token no longer valid". Arguments: the devserver base address, the launch URL.
#include "framemain.h"
#include "globals.h"
#include "network/netwkserver.h"
#include "windowapp.h"

#include <content/result/contentresult.h>
#include <recognizer.h>

#include <win/desktop.h>
#include <win/global_memory.h>
#include <win/message_queue.h>
#include <win/providers.h>
#include <win/sync.h>

#include <net/transport.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Each sheet has two pages, so the batch comes to ten images.
constexpr int kSheets = 5;

// Holds every recognition until the pipeline stops, then fails it.
class HeldRecognizer final : public Recognizer {
public:
  explicit HeldRecognizer(HANDLE stop) : m_stop(stop) {}
  int config_setup(const std::string &, int, const IMAGE_INFO[]) override {
    // Blocks the calling worker until the stop event is set, which keeps the sheets unfinished
    // while the program is being ended. The -1 then reports failure.
    WaitForSingleObject(m_stop, INFINITE);
    return -1;
  }
  int recog_attach(int, const IMAGE_INFO[], int, int, int, int) override { return -1; }
  int recog_attach_correction(int, const IMAGE_INFO[], std::string &, std::string &, std::string &,
                              int &, int &, int, int, int, int) override {
    return -1;
  }
  int recog_numberCode(int) override { return -1; }
  int recog_detect_objects() override { return -1; }
  int recog_fetch(std::string &) override { return -1; }
  int recog_detect_isolatedOption(int, int, int, int, int, int) override { return 0; }
  int recog_image(int, const std::string &, std::string &, const std::vector<int> &) override {
    return -1;
  }
  int recog_detach() override { return 0; }
  void recog_clearCache() override {}

private:
  // Borrowed from the page, which passes its own stop event; not closed here.
  HANDLE m_stop;
};

HGLOBAL PngPage(int shade) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", cv::Mat(16, 12, CV_8UC3, cv::Scalar(shade, shade, shade)), bytes);
  // A new movable, zero-filled block for each call, handed over to the caller.
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  // The temporary lock guard lives to the end of the statement, so the block stays locked during
  // the copy.
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

class BatchPage final : public ContentResult {
public:
  explicit BatchPage(WindowTask *task) : ContentResult(task) { m_nXmlId = 611; }

  bool Activate() override {
    ContentBase::Activate();
    PrepareTempCache();
    // The factory and the template have to be in place before StartWorkers, since the workers may
    // use them as soon as they run.
    m_makeRecognizer = [this] { return std::make_unique<HeldRecognizer>(m_heStop); };
    m_strTemplate = R"([{"pagenum":65537},{"pagenum":65538}])";
    m_nTemplatePages = 2;
    m_hTemplatePages[0] = PngPage(200);
    m_hTemplatePages[1] = PngPage(201);
    StartWorkers(true);
    for (int i = 0; i < kSheets; ++i) {
      _IMAGE_EVENT sheet;
      // Shades run 0, 5, 10, 15 and so on up to 45, so no two pages of the batch are alike and
      // none equals the template's 200 and 201.
      sheet.pageImages[0] = PngPage(10 * i);
      sheet.pageImages[1] = PngPage(10 * i + 5);
      PushRecogImage(sheet);
    }
    // Asked only after the whole batch is queued, so the refused token arrives while sheets are
    // still held. The answer is ignored here, as the page itself has no use for the exams.
    RunAsync(
        0,
        [](int) {
          std::string errorText;
          std::list<_EXAM_ITEM> exams;
          return g_NetwkServer->ListExams(errorText, false, 0, exams);
        },
        [](int, int) {});
    return true;
  }
  int OnTemplateLoaded(UINT) override { return 0; }
  int OnImageMatchT(_RESULT_NODE *, int, _IMAGE_EVENT *) override { return -1; }
  int OnResultNode(_RESULT_NODE *, int) override { return 0; }
  int ShowProgress(int, int) override { return 0; }
  int OnUploadFinished() override { return 0; }
};

class BatchFrame final : public FrameMain {
public:
  using FrameMain::FrameMain;

protected:
  ContentBase *CreatePage(int nPageId, DuiLib::CContainerUI *pParent,
                          const std::string &handedOver) override {
    // Only the scan page is replaced; the other ids keep their real pages.
    if (nPageId != PAGE_PATTERN)
      return FrameMain::CreatePage(nPageId, pParent, handedOver);
    auto *page = new BatchPage(&m_task);
    page->CreateContent(pParent);
    return page;
  }
};

PlatformSettings SettingsFor(const std::string &base) {
  PlatformSettings settings;
  // The four service addresses differ only in their path, so one devserver plays them all.
  settings.production = {base + "/passport", base + "/platform", base + "/mark", base + "/exam"};
  settings.storage = {base, "id", "secret"};
  settings.transport.allowLoopbackHttp = true;
  return settings;
}

} // namespace

int main(int argc, char **argv) {
  // A distinct exit code for a wrong call, before anything is started.
  if (argc != 3)
    return 2;
  // The base address is left out: a launch URL counts only when it is the sole argument after the
  // program name.
  const std::vector<std::string> args = {argv[0], argv[2]};
  QApplication application(argc, argv);
  SetUiThread(GetCurrentThreadId());
  AnswerMessageBoxesOnStderr();
  const PlatformSettings settings = SettingsFor(argv[1]);
  // Both the server object and the transport get their settings before the frame exists, because
  // the frame signs in with them.
  g_NetwkServer->UseSettings(settings);
  net::SetTransportOptions(settings.transport);
  BatchFrame frame(args, nullptr);
  return g_App.RunMessageLoop(frame);
}
