// The page-image upload workers against devserver's object store: retries and their
// notices, a paper removed while its page is on its way, single-sided and online papers,
// missing images, the pause, and a batch uploaded, checked and saved.
#include "pipeline_fixture.h"

#include "../../../network/tests/network_scan_fixture.h"

#include <globals.h>
#include <windowmessages.h>

#include <win/sync.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace pagetest;
using namespace pipelinetest;

namespace {

namespace fs = std::filesystem;

// Opens the base's upload state to the tests, which queue papers, pause the workers and read the
// counters directly.
class UploadPipeline : public TestPipeline {
public:
  using ContentResult::m_bStopUpload;
  using ContentResult::m_hePause;
  using ContentResult::m_heUpload;
  using ContentResult::m_heUpload2;
  using ContentResult::m_heUploadAck;
  using ContentResult::m_lsUpload;
  using ContentResult::m_nPendingUploads;
  using ContentResult::m_nUploadedImages;
  using ContentResult::m_strDataDir;
  using ContentResult::SetSingleSided;
  using TestPipeline::TestPipeline;
};

// Runs the real worker threads against a local devserver. Set-up goes from the server through the
// signed-in client to the page and its workers; tear-down stops the workers before the page, and
// the page before the client they upload through.
class UploadWorkers : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    m_server.Start(ScanFixture());
    // Each PUT passes the gate, which counts arrivals and, while closed, holds the request. A test
    // can thus act at the moment a page is on its way.
    m_server.SetRequestListener([this](const devserver::RecordedRequest &request) {
      if (request.method == "PUT")
        gate.Pass();
    });
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);
    // Taken before the page exists, so that the tear-down can tell whether page images were left
    // allocated.
    m_liveBlocks = win::GlobalLiveBlockCount();

    page = new UploadPipeline(&host->Task());
    host->Adopt(page);
    page->m_strExamId = "e-1";
    page->m_strCourseId = "c-math";
    page->m_strTemplateId = "tpl-2";
    page->m_strDataDir = (folder / "data" / "").string();
    // The ids and the folder are set before the threads start, so no worker can meet them half
    // set.
    page->StartWorkers(true);
  }
  void TearDown() override {
    // Opened first: a test that ended early with the gate closed leaves a worker inside its PUT,
    // and StopWorkers could not get past it.
    gate.Open();
    page->StopWorkers();
    Settle();
    page->SetSingleSided(false);
    host->ClosePage();
    Settle();
    m_server.SetRequestListener(nullptr);
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    PageTest::TearDown();
    // Fewer live blocks than at the start are fine; more means that memory of the papers was not
    // freed.
    EXPECT_LE(win::GlobalLiveBlockCount(), m_liveBlocks);
  }

  // A paper of the page with two page images.
  _RESULT_NODE *Paper(const std::string &examNo) {
    auto *node = new _RESULT_NODE;
    node->answer.examNo = examNo;
    node->answer.volumeType = "A";
    node->student.schoolId = "s-1";
    node->pageImages = {TinyPng(10), TinyPng(20)};
    node->pagePaths.assign(2, std::string());
    // An empty address marks a page still to be put; a test fills one in to keep that page from
    // being sent.
    node->pageUrls.assign(2, std::string());
    // The page keeps the paper in this list. A test that leaves the freeing to DeleteNode or to a
    // worker takes it out first.
    page->papers.push_back(node);
    return node;
  }

  // As the pages queue a paper.
  void Queue(_RESULT_NODE *node) {
    // The list and the pending count change under one hold of the mutex, and both upload events
    // are set so that neither worker sleeps through the new paper.
    WaitForSingleObject(page->m_hmData, INFINITE);
    page->m_lsUpload.push_back(node);
    ++page->m_nPendingUploads;
    SetEvent(page->m_heUpload);
    SetEvent(page->m_heUpload2);
    ReleaseMutex(page->m_hmData);
  }

  // The count also drops for a paper that is given up for want of an image, so reaching zero does
  // not prove success. Settle then lets the notices arrive.
  void WaitUploaded() {
    PumpUntil([&] { return page->m_nPendingUploads == 0; });
    Settle();
  }

  // Filters the server's request log by method, so PUTs answered with an error are included.
  std::vector<devserver::RecordedRequest> Puts() const {
    std::vector<devserver::RecordedRequest> puts;
    for (const auto &request : m_server.Requests())
      if (request.method == "PUT")
        puts.push_back(request);
    return puts;
  }

  // Whether the object at the URL holds the bytes.
  bool Stored(const std::string &url, const std::string &bytes) {
    std::string stored;
    return m_client.GetObjectByPath(&stored, url.c_str()) > 0 && stored == bytes;
  }

  UploadPipeline *page = nullptr;
  PutGate gate;
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;

private:
  std::size_t m_liveBlocks = 0;
};

TEST_F(UploadWorkers, PapersArePutPageByPageAndCounted) {
  _RESULT_NODE *first = Paper("20240001");
  _RESULT_NODE *second = Paper("20240003");
  second->student.nCategory = 2;
  // Category 2 selects the part after the colon, so the second paper is filed under c-phys-2. The
  // first paper has no category set and keeps the whole text "c-phys-1:c-phys-2" in its key.
  page->m_strCourseId = "c-phys-1:c-phys-2";
  // The bytes here and the sizes below are read before the papers are queued, while no worker is
  // handling the images.
  const std::string front = BytesOf(second->pageImages[0]);
  std::int32_t pageBytes = 0;
  for (const _RESULT_NODE *paper : {first, second})
    for (HGLOBAL image : paper->pageImages)
      pageBytes += static_cast<std::int32_t>(GlobalSize(image));
  // The counter is global to the process and may already hold bytes of earlier tests, so only the
  // difference is compared.
  const std::int32_t bytesBefore = g_nUploadedBytes;
  Queue(first);
  Queue(second);
  WaitUploaded();

  EXPECT_EQ(page->m_nUploadedImages, 4);
  EXPECT_EQ(Puts().size(), 4u);
  EXPECT_EQ(g_nUploadedBytes - bytesBefore, pageBytes);
  EXPECT_TRUE(Stored(second->pageUrls[0], front));
  // Keys under the exam and the category's half of the course.
  EXPECT_NE(second->pageUrls[0].find("/varn-mark-v2/prd/e-1/c-phys-2/"), std::string::npos)
      << second->pageUrls[0];
  EXPECT_NE(first->pageUrls[1].find("/e-1/c-phys-1:c-phys-2/"), std::string::npos);
  EXPECT_EQ(page->NodeCheck({first, second}), 0);
}

TEST_F(UploadWorkers, APutThatFailsThreeTimesIsRetriedWithOneNoticeForTheFailures) {
  _RESULT_NODE *paper = Paper("20240001");
  paper->pageUrls[1] = "https://store.invalid/varn-dev/back.png"; // only the front to put
  m_server.AddFault(devserver::Fault::Status("", 503, 3));
  page->progress.clear();
  Queue(paper);
  for (int failures = 1; failures <= 3; ++failures) {
    gate.WaitArrived(failures);
    // The arrival of the PUT is not enough: the worker still has to mark the paper and put it back
    // into the list. Only then can the mask be checked and the retry be woken.
    PumpUntil([&] {
      WaitForSingleObject(page->m_hmData, INFINITE);
      const bool requeued = page->m_lsUpload.size() == 1;
      ReleaseMutex(page->m_hmData);
      return requeued;
    });
    EXPECT_TRUE(paper->errorMask & 0x100u);
    // Retry now instead of after five seconds, as a newly queued paper would.
    SetEvent(page->m_heUpload);
  }
  WaitUploaded();
  // Three PUTs answered with 503 and the one that succeeds; the back page already had an address
  // and adds none.
  EXPECT_EQ(Puts().size(), 4u);
  EXPECT_EQ(paper->errorMask & 0x100u, 0u);
  EXPECT_FALSE(paper->pageUrls[0].empty());
  EXPECT_EQ(page->m_nUploadedImages, 1);
  EXPECT_EQ(page->progress.size(), 2u); // the failure streak, then the success
}

TEST_F(UploadWorkers, APaperRemovedDuringItsPutIsFreedAfterItAndItsBackIsNotSent) {
  _RESULT_NODE *paper = Paper("20240001");
  page->papers.remove(paper); // the worker frees it
  {
    // Closed before the paper is queued, so its very first PUT is sure to be held.
    std::lock_guard guard(gate.lock);
    gate.closed = true;
  }
  Queue(paper);
  gate.WaitArrived(1);
  WaitForSingleObject(page->m_hmData, INFINITE);
  EXPECT_EQ(paper->uploading, 1);
  // The call reports success but only marks the paper, because a worker is still using its image.
  // The worker frees it once the PUT has ended.
  EXPECT_EQ(page->DeleteNode(paper), 0);
  EXPECT_TRUE(paper->errorMask & kDeleteAfterUpload);
  ReleaseMutex(page->m_hmData);
  gate.Open();
  WaitUploaded();
  // The single PUT is the front that was already on its way; the mark keeps the back from being
  // sent, and nothing of the paper stays in the image count.
  EXPECT_EQ(Puts().size(), 1u);
  EXPECT_EQ(page->m_nUploadedImages, 0);
  WaitForSingleObject(page->m_hmData, INFINITE);
  EXPECT_TRUE(page->m_lsUpload.empty());
  ReleaseMutex(page->m_hmData);
}

TEST_F(UploadWorkers, AQueuedPaperIsDeletedAtOnceWithItsFiles) {
  _RESULT_NODE *paper = Paper("20240001");
  page->papers.remove(paper);
  page->SetSingleSided(true);
  // Held from here until after DeleteNode, so no worker can take the paper off the list and the
  // deletion is sure to meet it still queued.
  WaitForSingleObject(page->m_hmData, INFINITE);
  ASSERT_GT(page->ImageWrite(paper, "room/", false, false), 0);
  page->m_lsUpload.push_back(paper);
  ++page->m_nPendingUploads;
  // Copied now, because DeleteNode frees the paper and its paths with it.
  const std::string front = paper->pagePaths[0];
  EXPECT_TRUE(fs::exists(front));
  EXPECT_EQ(page->DeleteNode(paper), 0);
  EXPECT_TRUE(page->m_lsUpload.empty());
  EXPECT_EQ(page->m_nPendingUploads, 0);
  ReleaseMutex(page->m_hmData);
  EXPECT_FALSE(fs::exists(front));
}

TEST_F(UploadWorkers, SingleSidedPapersPutNoBackPageButCountIt) {
  page->SetSingleSided(true);
  _RESULT_NODE *first = Paper("20240001");
  _RESULT_NODE *second = Paper("20240003");
  Queue(first);
  Queue(second);
  WaitUploaded();
  EXPECT_EQ(Puts().size(), 2u);
  // Two fronts are put but four images counted: each back counts as done, so a paper still makes
  // two. NodeCheck accepts its empty address for the same reason.
  EXPECT_EQ(page->m_nUploadedImages, 4);
  for (const _RESULT_NODE *paper : {first, second}) {
    EXPECT_FALSE(paper->pageUrls[0].empty());
    EXPECT_TRUE(paper->pageUrls[1].empty());
  }
  EXPECT_EQ(page->NodeCheck({first, second}), 0);
}

TEST_F(UploadWorkers, OnlinePapersPassWithoutAPut) {
  _RESULT_NODE *paper = Paper("20240001");
  paper->online = true;
  paper->pageUrls = {"https://store.invalid/varn-dev/1.png",
                     "https://store.invalid/varn-dev/2.png"};
  paper->onlineUrls = paper->pageUrls; // as the pipeline makes a platform paper
  Queue(paper);
  WaitUploaded();
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(page->m_nUploadedImages, 0);
  // Its addresses were never counted, so removing it takes nothing off.
  WaitForSingleObject(page->m_hmData, INFINITE);
  // Taken out of the page's list first, so that closing the page does not meet a paper that has
  // already been freed.
  page->papers.remove(paper);
  page->DeleteNode(paper);
  ReleaseMutex(page->m_hmData);
  EXPECT_EQ(page->m_nUploadedImages, 0);
}

TEST_F(UploadWorkers, APaperWithoutItsImageIsMarkedAndNoLongerPending) {
  _RESULT_NODE *paper = Paper("20240001");
  FreeHGlobal(paper->pageImages[1]);
  // Cleared after the free, or the paper's later clean-up would release the same handle twice.
  paper->pageImages[1] = nullptr;
  page->progress.clear();
  Queue(paper);
  WaitUploaded();
  EXPECT_TRUE(paper->errorMask & 0x100u);
  EXPECT_FALSE(paper->pageUrls[0].empty());
  EXPECT_TRUE(paper->pageUrls[1].empty());
  // One page without an address is enough for NodeCheck to refuse the paper, even though its front
  // was stored.
  EXPECT_EQ(page->NodeCheck({paper}), -1);
  // Notices that come together are shown once: the last shows the front's success.
  ASSERT_FALSE(page->progress.empty());
  // The notice counts whole papers at two images each, by integer division: an image count of 1
  // gives 0 and a count of 2 gives 1.
  EXPECT_EQ(page->progress.back().second, page->m_nUploadedImages / 2);
}

TEST_F(UploadWorkers, APausedWorkerAcknowledgesAndPutsNothingUntilResumed) {
  page->m_bStopUpload = true;
  SetEvent(page->m_hePause);
  // Waits for both workers, not just one, so that neither can still be about to start a PUT when
  // the paper is queued.
  ASSERT_EQ(WaitForMultipleObjects(2, page->m_heUploadAck, TRUE, 5000), WAIT_OBJECT_0);
  _RESULT_NODE *paper = Paper("20240001");
  Queue(paper);
  // Both workers have been round their wait again since the paper was queued.
  ASSERT_EQ(WaitForMultipleObjects(2, page->m_heUploadAck, TRUE, 5000), WAIT_OBJECT_0);
  // The first acknowledgement may stem from a round begun before the paper was queued; the second
  // shows that a worker has since gone round and still left it alone.
  ASSERT_EQ(WaitForMultipleObjects(2, page->m_heUploadAck, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(page->m_nPendingUploads, 1);

  // The pause is lifted before the wake-up; a worker woken earlier would find it still in force
  // and go back to waiting.
  ResetEvent(page->m_hePause);
  page->m_bStopUpload = false;
  SetEvent(page->m_heUpload);
  WaitUploaded();
  EXPECT_EQ(Puts().size(), 2u);
}

TEST_F(UploadWorkers, AnUploadedBatchIsSavedAndSubmitted) {
  _RESULT_NODE *first = Paper("20240001");
  _RESULT_NODE *second = Paper("20240003");
  const std::list<_RESULT_NODE *> batch{first, second};
  // Refused while the pages have no addresses; the same batch passes once it has been uploaded.
  EXPECT_EQ(page->NodeCheck(batch), -1);
  Queue(first);
  Queue(second);
  WaitUploaded();
  ASSERT_EQ(page->NodeCheck(batch), 0);

  // NodeSave runs with the data mutex held by the caller, here and for the empty batch below.
  WaitForSingleObject(page->m_hmData, INFINITE);
  const int result = page->NodeSave(batch, "room-101/", true);
  ReleaseMutex(page->m_hmData);
  EXPECT_EQ(result, 200) << page->m_strMessage;
  const fs::path room = folder / "data" / "room-101";
  EXPECT_TRUE(fs::exists(room / "20240001_1.jpg"));
  EXPECT_TRUE(fs::exists(room / "20240003_2.jpg"));
  std::ifstream file(room / "result.json");
  Json::Value saved;
  ASSERT_TRUE(Json::Reader().parse(file, saved));
  // The address is relative to the data folder, with the room folder in front and _1 for the front
  // page.
  EXPECT_EQ(saved["image"][0]["url"], "room-101/20240001_1.jpg");
  std::size_t results = 0;
  m_server.State().WithData([&](Json::Value &data) { results = data["scanResults"].size(); });
  EXPECT_EQ(results, 2u);

  WaitForSingleObject(page->m_hmData, INFINITE);
  // An empty batch is refused with its own code and message, although the room folder already
  // holds a saved result.
  EXPECT_EQ(page->NodeSave({}, "room-101/", true), -4306);
  ReleaseMutex(page->m_hmData);
  EXPECT_EQ(page->m_strMessage, "结果为空");
}

} // namespace
