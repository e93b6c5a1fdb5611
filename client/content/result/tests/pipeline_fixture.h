// A scan page made for tests: the pipeline with its page steps recorded, recognizers that
// answer from a script and wait at a gate, and sheets of tiny images.
#pragma once

#include "../../tests/pages_fixture.h"

#include <content/result/contentresult.h>
#include <globalblocks.h>
#include <settings.h>

#include <win/global_memory.h>
#include <win/message_queue.h>
#include <win/thread.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace pipelinetest {

// What the scripted recognizers answer, and a gate that holds each sheet's template set-up
// until the test hands out a permit.
struct RecogScript {
  // Guards the fields below, because the recognizers read them from the worker threads while the
  // test changes them.
  std::mutex lock;
  std::condition_variable changed;
  int permits = 1 << 30; // sheets allowed through; the test lowers it to hold them
  int waiting = 0;       // sheets held at the gate
  // What config_setup returns once its sheet has passed the gate.
  int setup = 0;
  int attach = 1;
  std::string fetch = "[{},{}]";
  std::map<int, int> levels; // single-box level by the box's left edge

  // Affects only sheets that reach the gate from now on; those already past it carry on. Nobody is
  // notified, as fewer permits can release no one.
  void Hold() {
    std::lock_guard guard(lock);
    permits = 0;
  }
  // Adds to the permits left over, and each permit lets one sheet through. After Hold with three
  // sheets waiting, Permit(1) releases one and two stay.
  void Permit(int count) {
    std::lock_guard guard(lock);
    permits += count;
    changed.notify_all();
  }
  // Call Hold first: with permits left, sheets leave the gate at once and the count may never be
  // reached. There is no timeout, so the test would then hang.
  void WaitHeld(int count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return waiting >= count; });
  }
};

// Keeps only a reference, so the script must outlive each recognizer made from it. Several
// recognizers can share one script and then also share its gate.
class ScriptRecognizer final : public Recognizer {
public:
  explicit ScriptRecognizer(RecogScript &script) : m_script(script) {}
  int config_setup(const std::string &, int, const IMAGE_INFO[]) override {
    std::unique_lock guard(m_script.lock);
    // The sheet is counted and announced before it looks for a permit, which is what wakes
    // WaitHeld. The wait releases the lock, so Permit can get in.
    ++m_script.waiting;
    m_script.changed.notify_all();
    m_script.changed.wait(guard, [&] { return m_script.permits > 0; });
    --m_script.permits;
    --m_script.waiting;
    return m_script.setup;
  }
  int recog_attach(int, const IMAGE_INFO[], int, int, int, int) override {
    std::lock_guard guard(m_script.lock);
    return m_script.attach;
  }
  // Reports failure and leaves the output arguments untouched.
  int recog_attach_correction(int, const IMAGE_INFO[], std::string &, std::string &, std::string &,
                              int &, int &, int, int, int, int) override {
    return -1;
  }
  int recog_numberCode(int) override { return 0; }
  int recog_detect_objects() override { return 0; }
  int recog_fetch(std::string &out) override {
    std::lock_guard guard(m_script.lock);
    out = m_script.fetch;
    return 0;
  }
  int recog_detect_isolatedOption(int, int left, int, int, int, int) override {
    std::lock_guard guard(m_script.lock);
    // Boxes are told apart by their left edge alone; one that the script does not list has level
    // 0.
    const auto found = m_script.levels.find(left);
    return found == m_script.levels.end() ? 0 : found->second;
  }
  int recog_image(int page, const std::string &, std::string &out,
                  const std::vector<int> &) override {
    // Plain text in place of an image, so a test can tell from the bytes which page was asked for;
    // it cannot be decoded as a picture.
    out = "jpeg of page " + std::to_string(page);
    return 0;
  }
  int recog_detach() override { return 0; }
  void recog_clearCache() override {}

private:
  RecogScript &m_script;
};

// A PNG of a few pixels in a new block; the shade tells sheets apart.
inline HGLOBAL TinyPng(int shade) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(shade, shade, shade)), bytes);
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  // The temporary guard lives until the end of the full expression, so the block stays locked
  // during the copy.
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

inline std::string BytesOf(HGLOBAL block) {
  const win::GlobalLockGuard locked(block);
  return std::string(static_cast<const char *>(locked.data()), locked.size());
}

// The back is one shade above the front, so sheets that must differ in all pages need shades at
// least 2 apart: Sheet(10) uses 10 and 11. The event carries the only handles to both blocks.
inline _IMAGE_EVENT Sheet(int shade) {
  _IMAGE_EVENT event;
  event.pageImages[0] = TinyPng(shade);
  event.pageImages[1] = TinyPng(shade + 1);
  return event;
}

// A paper as the page saw it in OnImageMatchT.
struct Matched {
  // The node itself, which may change later; the other fields are copies taken at the time of the
  // call.
  _RESULT_NODE *node;
  int result;
  std::uint32_t errorMask;
  int status;
  _RECOG_ANSWER answer;
  // Empty for a page that had no image.
  std::string pages[2];
  _STUDENT_INFO student;
};

// Opens the page's inner state to the tests and records the calls the pipeline makes to it. Nodes
// accepted in OnImageMatchT are collected in papers, and this class frees them.
class TestPipeline : public ContentResult {
public:
  using ContentResult::m_bBarcodeExamNo;
  using ContentResult::m_bColorScan;
  using ContentResult::m_bColorTemplate;
  using ContentResult::m_hmData;
  using ContentResult::m_hTemplatePages;
  using ContentResult::m_lsImage;
  using ContentResult::m_makeRecognizer;
  using ContentResult::m_mapExamOrg;
  using ContentResult::m_mapQuestionTypes;
  using ContentResult::m_mapRoomStudents;
  using ContentResult::m_mapSchools;
  using ContentResult::m_mapStudents;
  using ContentResult::m_nFirstError;
  using ContentResult::m_nQueued;
  using ContentResult::m_nRecognised;
  using ContentResult::m_nTemplatePages;
  using ContentResult::m_strCourseId;
  using ContentResult::m_strExamId;
  using ContentResult::m_strMessage;
  using ContentResult::m_strTemplate;
  using ContentResult::m_strTemplateId;
  using ContentResult::m_uPageFlags;
  using ContentResult::m_vecTemplateUrls;
  using ContentResult::m_vecThreads;

  explicit TestPipeline(WindowTask *task) : ContentResult(task) { m_nXmlId = 611; }
  ~TestPipeline() override {
    // Must come first: a worker still running could call OnImageMatchT and add to the lists while
    // they are being torn down.
    StopWorkers();
    for (_RESULT_NODE *node : papers) {
      FreePageImages(*node);
      delete node;
    }
  }

  bool matchStudents = false; // as the pages do, under m_hmData
  // The answer of OnImageMatchT for each sheet in turn; accepted once they run out.
  std::vector<int> answers;
  std::vector<Matched> matched; // under m_hmData
  std::list<_RESULT_NODE *> papers;
  std::vector<std::pair<_RESULT_NODE *, int>> shown;
  // Runs parallel to shown: entry i is the thread on which result i arrived.
  std::vector<DWORD> shownOnThread;
  std::vector<std::pair<int, int>> progress;
  std::vector<UINT> loaded;
  std::mutex matchLock;
  std::condition_variable matchChanged;

  int OnTemplateLoaded(UINT flags) override {
    loaded.push_back(flags);
    return 0;
  }
  // Matching runs before the copy, so the recorded student is the one found. The sheet's place in
  // matched selects its answer: with answers {0, -1} the second sheet is refused and its node is
  // not kept in papers, and a third one is accepted. The waiter is notified early, but cannot go
  // on until the lock is released, by which time papers is complete too.
  int OnImageMatchT(_RESULT_NODE *node, int result, _IMAGE_EVENT *) override {
    std::lock_guard guard(matchLock);
    if (matchStudents)
      MatchStudent(node);
    Matched seen{node, result, node->errorMask, node->status, node->answer, {}, node->student};
    for (int i = 0; i < 2; ++i)
      if (node->pageImages[i])
        seen.pages[i] = BytesOf(node->pageImages[i]);
    const std::size_t index = matched.size();
    matched.push_back(seen);
    matchChanged.notify_all();
    const int answer = index < answers.size() ? answers[index] : 0;
    if (answer >= 0)
      papers.push_back(node);
    return answer;
  }
  // Takes no lock, unlike OnImageMatchT; the recorded thread id lets a test check where the call
  // came from.
  int OnResultNode(_RESULT_NODE *node, int result) override {
    shown.emplace_back(node, result);
    shownOnThread.push_back(GetCurrentThreadId());
    return 0;
  }
  int ShowProgress(int sheets, int uploaded) override {
    progress.emplace_back(sheets, uploaded);
    return 0;
  }
  int OnUploadFinished() override { return 0; }

  // Blocks without a timeout and without handling window messages, so results posted to the
  // calling thread have to be pumped afterwards.
  void WaitMatched(std::size_t count) {
    std::unique_lock guard(matchLock);
    matchChanged.wait(guard, [&] { return matched.size() >= count; });
  }
};

} // namespace pipelinetest
