// The common base of the scan pages: the pipeline they share. Scanned sheets wait in a
// queue of at most four; recognition workers turn each into a paper that the page files
// (on the worker, under m_hmData) and then shows (on the UI thread). Before scanning, a
// page loads its course's template with its page images and the examinee archive.
//
// A paper accepted by OnImageMatchT belongs to the page from then on. Its WM_RECOG_RESULT
// reaches OnResultNode only while the page that pushed the sheet is still on the batch it
// was pushed in: Reset and StopWorkers start a new generation, and a result of an older one
// (or meant for another page) is dropped unseen; the page frees its papers with its lists.
#pragma once

#include <content/contentbase.h>
#include <content/result/batchpapers.h>
#include <content/result/pagefiles.h>
#include <recognizer.h>
#include <records.h>

#include <win/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ControlScanner;
class ScanThreadHandle;
namespace DuiLib {
class CButtonUI;
class CListUI;
} // namespace DuiLib

// The examinees of one exam room and the image folder of its papers.
struct _ROOM_STUDENTS {
  std::string folder; // "<school>_<room>_[<GUID>]/", one sanitised folder name
  std::string examRoomNo;
  std::list<_STUDENT_INFO *> students; // held in m_mapStudents
};

class ContentResult : public ContentBase {
public:
  using _RESULT_NODE = ::_RESULT_NODE;

  explicit ContentResult(WindowTask *pTask);
  // The page stops its workers before; a destroyed page drops what is still on its way.
  ~ContentResult() override;

  // The page's own steps, in the pipeline's order.
  // Template and examinees are in (UI thread); the page enables scanning.
  virtual int OnTemplateLoaded(UINT uPageFlags) = 0;
  // A recognised paper to file (recognition worker, m_hmData held). >= 0 accepts the node,
  // which the page owns from then on; negative refuses it. The page may move the event's
  // images into the node (nulling them in the event); a page that keeps the images of a
  // node it refuses takes them out of the node, since the pipeline frees what is left.
  virtual int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) = 0;
  // The page's work on a recognised sheet that needs no lock (recognition worker, before
  // OnImageMatchT, m_hmData not held): the images stay where they are.
  virtual void PrepareMatch(_RESULT_NODE *pNode, _IMAGE_EVENT *pEvent) {
    (void)pNode;
    (void)pEvent;
  }
  // An accepted paper on the UI thread.
  virtual int OnResultNode(_RESULT_NODE *pNode, int nResult) = 0;
  virtual int ShowProgress(int nSheets, int nUploadedPapers) = 0;
  // No upload is pending any more (upload worker, m_hmData held).
  virtual int OnUploadFinished() = 0;
  // The examinee lists were rebuilt (pool thread).
  virtual int OnStudentsLoaded() { return 0; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;

  // Stops the workers, keeping every sheet not yet handed to the page in the temp cache, then
  // the base's shut-down.
  int ShutDown() override;

  // Workers: two upload workers, then the recognition workers ("Thread" + 2 of them; one per
  // core, at least two, with bDefaultCount or without the setting).
  int StartWorkers(bool bDefaultCount);
  // Ends every worker (serving sent messages meanwhile), frees the sheets still queued and
  // closes the pipeline's objects; the wait's result.
  DWORD StopWorkers();
  // Queues the sheet, taking its images over (the event's handles are cleared): 1; blocks
  // while four sheets wait; -1223 when the pipeline stops (or is not running), the images
  // freed.
  int PushRecogImage(_IMAGE_EVENT &event);
  // One sheet from the queue to the page. The event's images are freed in every case.
  int NodeRecog(_IMAGE_EVENT &event);
  // A scan thread of the page stopped (its scanner told, no failure box) and waited for.
  void StopScanThread(ControlScanner &scanner, ScanThreadHandle &thread);
  // The batch of a page going without being deactivated: the workers end first, as one may
  // still hold a paper, then every paper is freed.
  void DropBatchAtEnd(PaperList &unfiled, RoomPapers &filed);
  // The result list's row looks and the result editor built into "PanelEditor": the list.
  DuiLib::CListUI *CreateResultViews();
  // The first checks before a scan page is left: no scan and no submit running, and the
  // operator's Yes to dropping unsaved papers. False refuses.
  bool MayLeaveScanPage(bool bScanning, bool bSubmitting, std::size_t nPapers);
  // The page's exam, course, device and check combos and the main window's navigation
  // items; UI thread.
  void EnableControls(bool bEnable);

  // A scan on the scan thread: the sheet from two files (bTest) or the scanner's sheets, each
  // handed to push; then `settle` (when given) waits for what push started, its failure
  // becoming the scan's; a failure's text in m_strMessage. The end is posted as
  // WM_SCAN_FINISHED with the result, which is returned.
  int RunScan(ControlScanner &scanner, _IMAGE_EVENT &event, bool bTest,
              const std::function<int(_IMAGE_EVENT &)> &push,
              const std::function<int()> &settle = {});
  // The scan's end on the UI thread: the failure box (while the button is enabled, so a
  // stop asked for shows none), "End scan." and the button back to "开始扫描". False when no
  // scan was running.
  bool EndScan(DuiLib::CButtonUI *pButtonScan, int nResult);

  // Empties the queue and the upload list, zeroes the counters and starts a new generation;
  // with reload, loads examinees and template on the pool behind the loading overlay. 0.
  int Reset(bool bReload, int nMode);
  int LoadStudents(int nMode);
  int ParseStudents(const std::string &url);
  int LoadTemplate(int nMode);
  // 0 with the examinee copied into the paper when its exam number is listed, else -1
  // with bit 4 set. Called under m_hmData.
  int MatchStudent(_RESULT_NODE *pNode);
  // The single-sided switch of the template loaded last, process-wide.
  static bool IsSingle();

  // Page images and files (the work is done by pagefiles and pageupload).
  // Puts a page image under the exam and course folders: its length with the URL, or negative.
  int UploadBuffer(HGLOBAL hBlock, const std::string &examId, const std::string &courseId,
                   std::string &url);
  // Writes the paper's unwritten pages under the folder (m_hmData taken with bLock): bytes of
  // the last page, 0 when nothing was to write, or negative.
  int ImageWrite(_RESULT_NODE *pNode, const std::string &folder, bool bLock, bool bStamp);
  // A copy of the page's image or its file in a new block (m_hmData taken): > 0, or negative.
  int ImageRead(_RESULT_NODE *pNode, int nIndex, HGLOBAL *phBlock);
  static int WriteFile(const std::string &path, const void *data, std::size_t length);
  static int ReadFile(const char *path, HGLOBAL *phBlock);
  static int ReadFileByName(const std::string &path, HGLOBAL *phBlock);
  static int DownloadUrl(const std::string &url, std::vector<unsigned char> &bytes);
  static int DownloadToHGlobal(const std::string &url, HGLOBAL *phBlock);
  // Takes the paper out of the pipeline, deleting its files; a paper whose page is being put
  // is only marked and freed by the worker afterwards. m_hmData held. 0.
  int DeleteNode(_RESULT_NODE *pNode);
  // Frees the paper (its images and temp-cache copies) and drops its queued uploads, keeping
  // its page files; a paper whose page is being put is freed by the worker. m_hmData held.
  void FreeNode(_RESULT_NODE *pNode);
  // Pauses both upload workers (m_hePause, m_bStopUpload) and waits at most five seconds for
  // their acknowledgements (the wait's result; 0 without workers); resetting m_hePause
  // resumes them. The clear of a scan page runs it on the pool.
  int PauseUploads();
  // Queues the paper's pages for the upload workers and wakes them.
  void QueueUpload(_RESULT_NODE *pNode);
  // With bFile, files each unfiled paper that `file` accepts and, with uploads on, queues
  // the papers it filed (m_hmData held). The count of filed papers; the unfiled left and the
  // pending uploads through the pointers.
  int FileBatchPapers(PaperList &unfiled, RoomPapers &filed, bool bFile,
                      const std::function<int(_RESULT_NODE *)> &file, int *pRemaining,
                      int *pPendingUploads);
  // 0 when every page of the papers was uploaded, -1 at the first gap, -2 for none.
  int NodeCheck(const std::list<_RESULT_NODE *> &papers);
  // Writes the batch's page files and result.json under the folder and, with bSubmit,
  // submits it: >= 0, or negative with m_strMessage. m_hmData held by the caller.
  int NodeSave(const std::list<_RESULT_NODE *> &papers, const std::string &folder, bool bSubmit);

protected:
  LRESULT OnRecogResult(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  LRESULT OnUploadProgress(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  LRESULT OnTemplateConfig(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  LRESULT OnRecogRunning(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);

  static DWORD WorkerRecogStart(LPVOID pThis);
  int WorkerRecog();
  int WorkerUpload(int nIndex);
  // One pass over the upload list; m_hmData held.
  void UploadPass(int nIndex);
  // Drops every queued upload of the paper; m_hmData held.
  void ForgetUploads(_RESULT_NODE *pNode);
  PageFolders PaperFolders() const;
  static void SetSingleSided(bool single);
  int NodeRecog(_IMAGE_EVENT &event, unsigned nGeneration);
  // Sheets queued and not yet taken are freed (kept in the temp cache first while the
  // program ends); m_hmData held.
  void FreeQueuedSheets();
  // A sheet the page will not see, written to the temp cache as scanned while the program
  // ends (recovery feeds it through recognition again); nothing otherwise.
  void KeepUnsavedSheet(const _IMAGE_EVENT &event);
  // Forgets every paper still on its way to the UI thread and starts a new generation.
  void NewGeneration();
  // The counters (and with them the rows' order and colours) brought up to date once, in a
  // slice of their own, for the papers and page puts that arrive together (UI thread). What
  // reads the rows before that slice (the automatic submit) calls ShowProgress itself.
  void PostProgress();
  void ShowProgressDue();
  // The single-answer bit for an objective question of type 1 or 3 read with more than one
  // option; m_hmData held.
  void MarkSingleAnswerBreaches(_RESULT_NODE &node) const;

  std::atomic<int> m_nRunning{0};
  std::atomic<int> m_nPendingUploads{0};
  HANDLE m_heStop = nullptr;
  HANDLE m_hePause = nullptr;
  HANDLE m_hmData = nullptr;
  std::recursive_mutex m_csUpload;
  UINT m_uPageFlags = 0;
  std::string m_strTemplate;
  int m_nTemplatePages = 0;
  std::vector<std::string> m_vecTemplateUrls;
  HGLOBAL m_hTemplatePages[4] = {nullptr, nullptr, nullptr, nullptr};
  std::unordered_map<std::string, _STUDENT_INFO> m_mapStudents;
  std::unordered_map<std::string, _ROOM_STUDENTS> m_mapRoomStudents;
  std::unordered_map<std::string, std::string> m_mapSchools;
  std::map<std::string, int> m_mapQuestionTypes;
  std::atomic<int> m_nFirstError{0};
  std::atomic<int> m_nRecognised{0};
  std::atomic<int> m_nQueued{0};
  std::vector<HANDLE> m_vecThreads;
  HANDLE m_heImage = nullptr;
  HANDLE m_hsImage = nullptr;
  std::list<_IMAGE_EVENT> m_lsImage;
  HANDLE m_heUpload = nullptr;
  HANDLE m_heUpload2 = nullptr;
  HANDLE m_heUploadExit[2] = {nullptr, nullptr};
  HANDLE m_heUploadAck[2] = {nullptr, nullptr};
  std::atomic<int> m_nUploadedImages{0};
  std::list<_RESULT_NODE *> m_lsUpload;
  // Set by the page while the workers run, read by them.
  std::atomic<bool> m_bStopUpload{false};
  bool m_bBarcodeExamNo = false;
  std::string m_strStudentUrlA;
  std::string m_strStudentUrlB;
  bool m_bColorTemplate = false;
  bool m_bColorScan = false;
  std::list<std::string> m_lsReview;
  // The pages the recognition worker that holds m_hmData staged for the paper it files:
  // ImageWrite names them instead of writing them under the lock.
  struct PaperStaging {
    const _RESULT_NODE *node = nullptr;
    StagedPages *pages = nullptr;
  };
  PaperStaging m_staging;

  // The recognizers of each sheet; empty: the recognition library's (tests script them).
  RecognizerFactory m_makeRecognizer;

  // Set while an arrived paper is shown: its row is refreshed with the others by the
  // ShowProgress that follows (UI thread).
  bool m_bRowBatch = false;

private:
  struct PostedPaper {
    unsigned generation;
    int result;
  };
  // Replaces the four template page images by the blocks (taken over; null for none),
  // freeing the old ones.
  void ReplaceTemplatePages(const HGLOBAL blocks[4]);

  // Bumped by Reset and StopWorkers under m_hmData; a worker reads it as it takes a sheet.
  unsigned m_nGeneration = 0;
  // Set by ShutDown: the sheets the page has not taken go to the temp cache.
  std::atomic<bool> m_bEnding{false};
  // Papers posted to the UI thread and not yet shown, with their generation.
  std::mutex m_lockPosted;
  std::map<_RESULT_NODE *, PostedPaper> m_mapPosted;
  // Whether a slice will show the counters (UI thread); a slice that runs after the page
  // went finds no page.
  struct DueProgress {
    ContentResult *page = nullptr;
    bool due = false;
  };
  std::shared_ptr<DueProgress> m_progress;
  // Whether the workers' running state left the controls disabled (UI thread).
  bool m_bControlsDisabled = false;
};
