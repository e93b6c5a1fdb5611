// The paper-scan page: the operator chooses exam, course and scanner, scans the course's
// answer sheets into the recognition pipeline and watches each paper arrive. This file is
// the page object; its lifecycle, options and small services live in contentpattern.cpp,
// scanning in contentpattern_scan.cpp, the vendor-driver check in contentpattern_driver.cpp.
#pragma once

#include <content/result/contentresult.h>
#include <content/result/savedsheets.h>
#include <content/result/scanthreadhandle.h>
#include <content/result/tempcachefiles.h>
#include <content/result/uploadrate.h>
#include <control/controlscanner.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/label.h>
#include <ui/list.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class DlgReview;
class ExamNoEditor;

namespace Json {
class Value;
}

// The question before absent examinees whose papers were submitted already are marked: the
// numbers joined by "，"; past 1024 bytes the list stops before a number and ends with
// "…共N名".
std::string ForceAbsentQuestion(const std::vector<std::string> &numbers);

// The sheet's pages as "ScanImage/<name>_<n>.png" under the folder; a new GUID name when the
// name is empty. 0, or the first failure.
int WriteScanImages(const std::string &folder, std::string strName, HGLOBAL hImages[2]);

// The not-yet-uploaded notice: a label whose release opens the local-upload page with its
// user data (a scans row id).
class CMyLabelUI : public DuiLib::CLabelUI {
public:
  DuiLib::LPCTSTR GetClass() const override { return _T("MyLabelUI"); }
  void DoEvent(DuiLib::TEventUI &event) override;
};

class ContentPattern : public ContentResult {
public:
  // The page's timer of the upload rate.
  static constexpr UINT_PTR kRateTimer = 1003;
  // Rows from which a new scan is refused until the batch is saved.
  static constexpr int kMaxRows = 300;

  explicit ContentPattern(WindowTask *pTask);
  // Waits for a scan thread that still runs (it reaches into the page).
  ~ContentPattern() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  void OnCourseListLoaded() override;
  bool HoldsUnsavedBatch() override { return CountPapers() > 0; }
  void OnCourseSelected(int nArtCategory) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  // Negative refuses the page switch (a scan or submit runs, or the operator keeps papers).
  int Deactivate() override;
  // Stops a running scan and waits for its thread before the pipeline's shut-down.
  int ShutDown() override;

  // The pipeline's steps for each paper (contentpattern_papers.cpp, the counters in
  // contentpattern_counters.cpp).
  int OnTemplateLoaded(UINT uPageFlags) override;
  void PrepareMatch(_RESULT_NODE *pNode, _IMAGE_EVENT *pEvent) override;
  // A recovered sheet takes the number its unfinished save was posting it with.
  void TakeRecoveredNumber(_RESULT_NODE &node, const std::string &front) const;
  int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) override;
  int OnResultNode(_RESULT_NODE *pNode, int nResult) override;
  int ShowProgress(int nSheets, int nUploadedPapers) override;
  // Upload worker, m_hmData held: the automatic submit is posted to the UI thread.
  int OnUploadFinished() override;
  // Offers the first course folder of the temp cache whose exam is listed
  // (contentpattern_recovery.cpp): 1 when a recovery was started (the page chose the
  // cache's exam and course), 0 when none, -1 when no cache folder was found, or the data
  // root's failure.
  int RecoverTempCache();

  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  void Notify(DuiLib::TNotifyUI &msg) override;
  DUI_DECLARE_MESSAGE_MAP()

public:
  void OnCheckModeSelect(DuiLib::TNotifyUI &msg);
  void OnRepeatOption(DuiLib::TNotifyUI &msg);
  void OnReviewOption(DuiLib::TNotifyUI &msg);
  void OnConfOption(DuiLib::TNotifyUI &msg);
  void OnDeviceSelect(DuiLib::TNotifyUI &msg);
  void OnScanModeSelect(DuiLib::TNotifyUI &msg);
  void OnScanClick(DuiLib::TNotifyUI &msg);
  void OnAbsentClick(DuiLib::TNotifyUI &msg);

  // Absent marking in room mode (contentpattern_absent.cpp): every ticked placeholder row,
  // or the one row of a "设置" link; each becomes an absent paper once the platform has
  // been asked and the operator agreed.
  void MarkAbsent();
  void MarkAbsentRow(DuiLib::CListTextElementUI *row);
  // The examinee's category in the roster of the batch's room; 0 when not listed.
  int GetRosterCategory(const std::string &examNo) const;

  // Shows or hides the not-yet-uploaded notice for the chosen exam and course; the store is
  // read on the pool.
  void QueryPendingUploads();

  // Starts a scan, or asks the running one to stop.
  void StartScan();
  // Rows and papers (contentpattern_rows.cpp, contentpattern_papers.cpp).
  // PNG copy of an encoded image, written through a temporary name: 0, or negative
  // (logged with the path).
  static int SavePngFile(HGLOBAL hImage, const std::string &path);
  // The sheet's pages as "ScanImage/<name>_<n>.png" under the data folder (the local folder
  // for a sheet kept locally); a new GUID name when the name is empty. 0, or the first
  // failure.
  int SaveScanImages(std::string strName, HGLOBAL hImages[2], bool bLocal);
  // Placeholder rows for the examinees of the room: the next serial number.
  int FillRoomRows(const std::string &strRoom);
  // Shows the paper in a row (a new one at the top, or its examinee's placeholder in room
  // mode): the row's index.
  int AddResultRow(_RESULT_NODE *pNode, int nCheckMode, int bFill, int bNoCheckColumn);
  // Colours, orders and numbers every row.
  void RefreshRows(int bNoCheckColumn);
  // Takes the paper out of the page and its row (a room examinee's row becomes a placeholder
  // again unless bForce); with bFree the paper and its files go. 0.
  int RemoveResultNode(_RESULT_NODE *pNode, int bFree, int bForce);
  // Frees the page's papers, removes every row and resets the pipeline (with reload, the
  // course's examinees and template load again): Reset's result.
  int ClearResults(int bReload, int nMode);
  // 0 no collision; -1 not an examinee of the course; -2 a paper of the batch has the
  // number (*ppDuplicate, when asked). X is skipped. m_hmData held.
  int CheckDuplicateInMemory(_RESULT_NODE *pNode, _RESULT_NODE *pSkip, _RESULT_NODE **ppDuplicate);
  // Files the paper under its number in the room map when no other paper has it: the
  // check's result.
  int AddRoomPaper(_RESULT_NODE *pNode);
  // The course's counts "scanned/expected" and its objective-question types, from the
  // platform on the pool.
  void UpdateDoneAndTotal();
  void LoadObjectiveQuestions();

  // The scanner vendor's driver check, on a thread of its own (StartDriverCheck starts it).
  void StartDriverCheck();
  void DownloadScannerDriver();
  void RunDriverDownload();

  // The variants the batch-recognition page runs.
  int ActivateBase();
  int DeactivateBase();

  // Exam numbers already saved: in the local store ("先扫后传") or on the platform
  // ("边扫边传"). Each step asks about the numbers of the rows' papers off the UI thread and
  // marks the papers of linked rows whose number is taken with 0x80. Results: 0 none taken;
  // -1 some taken, m_strMessage counts them; -2 the check failed with its text in
  // m_strMessage, nothing marked.
  int CheckLocalDuplicates();
  int CheckServerDuplicates();
  using SchoolTable = std::unordered_map<std::string, std::string>; // id -> name
  // Opens the duplicate editor with the paper beside its saved (local) or submitted
  // (platform) twin: 0, also for a paper without 0x80; -1 after a box.
  int ShowLocalDuplicate(_RESULT_NODE *pNode, const SchoolTable *pSchools);
  int ShowServerDuplicate(_RESULT_NODE *pNode, const SchoolTable *pSchools);
  // Writes the saved paper of oldNo under the examinee: 0, or -1 (store), -2 (no paper),
  // -3 (write) after a box. The row of oldNo stays.
  int RenumberLocalPaper(std::int64_t llScanId, const std::string &oldNo,
                         const _STUDENT_INFO &student);
  // Deletes a saved paper: 0, or -1 (not found or store) or -2 (delete) with m_strMessage.
  int DeleteLocalPaper(std::int64_t llScanId, const std::string &examNo);

  // Saving the batch (contentpattern_submit.cpp). SubmitBatch is ButtonUpload's click
  // (lParam 1: the page's own silent click in automatic mode).
  void SubmitBatch(DuiLib::TNotifyUI &msg);
  // The checks, then the save on the pool: 0 started or nothing to do, negative refused with
  // m_strMessage. done gets the save's result on the UI thread.
  int Submit(std::function<void(int, int)> done, int *busy, bool scanFirst);
  // Row colours, duplicate numbers and the force question: negative refuses, 0 or above goes
  // on (IDYES after a forced submit).
  int CheckLocalBeforeSubmit(bool checkExamNo);
  int CheckServerBeforeSubmit(bool checkExamNo);
  // Room mode without CheckRepeat: the list's papers filed into the room map where they
  // fit. The room map's size.
  int CollectRoomPapers(int *remaining, int *pendingUploads);
  // Pool thread, m_hmData held for the whole save.
  int SubmitWork(bool report);
  void SubmitDone(int a, int result, const std::function<void(int, int)> &done);
  // Each paper's recogs row with the scan's counters, one transaction per paper: 0, -1 the
  // store could not be asked, -2 a write failed (m_strMessage).
  // The papers of a save as the temp cache notes them before it runs.
  std::vector<CachedSave> NoteSaves(const std::list<_RESULT_NODE *> &papers);
  int SaveNodesLocal(const std::list<_RESULT_NODE *> &papers);

protected:
  // Activation and leaving, with (paper-scan page) or without the preview, the notice,
  // the scanner stop and the temp cache.
  int ActivateSteps(bool bPaperScan);
  int DeactivateSteps(bool bPaperScan);

  struct ScanRequest {
    bool waitForPaper = false;
    bool showSourceUI = false;
    ContentPattern *page = nullptr;
  };
  int ScanThread(ScanRequest request, bool bTest);
  // The scan thread's end on the UI thread: the failure box, the state and the controls.
  LRESULT OnScanFinished(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  // The automatic submit once every queued sheet is recognised after a clean scan.
  LRESULT OnAutoSubmit(WPARAM wParam, LPARAM lParam);
  void ClickUploadSilently();
  // The row of the paper-scan layout for the paper's cells.
  void FillRowCells(DuiLib::CListTextElementUI *pRow, const _RESULT_NODE &node);
  DuiLib::CListTextElementUI *FindRow(const std::string &name) const;
  DuiLib::CListTextElementUI *NewRow(const std::string &name);
  LRESULT OnRecoverStart(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  // Papers the page holds (m_hmData taken).
  std::size_t CountPapers();
  bool IsScanRunning() const;
  int RowCount() const;
  // Shows CheckRepeat and ButtonAbsent in room mode (check index 1) only.
  void ShowRoomControls(int nCheckIndex);
  // The chosen device's text.
  std::string DeviceName() const;
  // Opens the preview window for the page (hidden until images arrive).
  void OpenReview();
  void CloseReview();
  // Where the sheet goes before it is queued: the cache folder first (none when empty), so
  // a crash loses none. On the scan's intake threads.
  int CacheAndPush(const std::string &cacheDir, _IMAGE_EVENT &event);
  // A scan's (or an import's) state and disabled controls, and the controls besides
  // ButtonScan at its end.
  void BeginScanState();
  void EndScanControls();

  // Absent marking's steps: the checks both variants share (a box when refused), the
  // platform's check of the numbers per course off the UI thread (0, or negative), and the
  // paper that takes the row's place.
  bool AbsentMarkingAllowed();
  int AskCheckExist(const std::vector<std::pair<std::string, Json::Value *>> &asks);
  void AddAbsentPaper(DuiLib::CListTextElementUI *row);
  const _STUDENT_INFO *RosterEntry(const std::string &examNo) const;

  // Recovery of a temp-cache folder, on the page's recovery thread: the cache's exam and
  // course chosen, their examinees and template loaded, its sheets queued. The count, or
  // negative (kRecover... below, or a loading failure).
  int RecoverWork(HWND hDialog);
  // 0, or kRecoverNoExam when ComboExam has no such item.
  int RecoverSelectExam(const std::string &examId);
  // 0, kRecoverNoCourse when ComboCourse has no such item, or the loading's failure.
  int RecoverSelectCourse(const std::string &courseId);
  // Every "_1.png" sheet of the folder with its "_2.png" partner into recognition: the
  // number of sheets queued, or the queue's failure.
  int ImportFolderImages(const std::string &folder);
  // One cached sheet into recognition: PushRecogImage's result, or the read's failure.
  // Virtual so that an import can be held between its sheets.
  virtual int ImportSheet(const std::string &front, const std::string &back);
  LRESULT OnRecoverCancel(WPARAM wParam);
  // Stops the recovery at its next step and waits for its thread; UI thread.
  void StopRecovery();
  static constexpr int kRecoverNoExam = -2;
  static constexpr int kRecoverNoCourse = -3;
  static constexpr int kRecoverStopped = -1223;

  DuiLib::CComboUI *m_pComboRoom = nullptr;
  DuiLib::CComboUI *m_pComboCheck = nullptr;
  DuiLib::CComboUI *m_pComboScanMode = nullptr;
  DuiLib::COptionUI *m_pCheckAuto = nullptr;
  DuiLib::COptionUI *m_pCheckExamNo = nullptr;
  DuiLib::COptionUI *m_pCheckReview = nullptr;
  DuiLib::COptionUI *m_pCheckRepeat = nullptr;
  DuiLib::COptionUI *m_pCheckConf = nullptr;
  DuiLib::CButtonUI *m_pButtonScan = nullptr;
  DuiLib::CButtonUI *m_pButtonUpload = nullptr;
  DuiLib::CButtonUI *m_pButtonCheckTemplate = nullptr;
  ControlScanner m_scanner;
  DuiLib::CListUI *m_pListResult = nullptr;
  ExamNoEditor *m_pExamNoEditor = nullptr;
  DuiLib::CLabelUI *m_pLabelScan = nullptr;
  DuiLib::CLabelUI *m_pLabelUpload = nullptr;
  DuiLib::CLabelUI *m_pLabelDoneAndTotal = nullptr;
  DuiLib::CLabelUI *m_pLabelKps = nullptr;
  DuiLib::CLabelUI *m_pLabelKpsView = nullptr;
  int m_nBusy = 0;
  std::string m_strBatchFolder;
  int m_bRevertingCheck = 0;
  int m_nCheckMode = 0;
  int m_nScanState = 0;
  DuiLib::CControlUI *m_pEditRow = nullptr;
  int m_nRateTicks = 0;
  std::string m_strRoomNo;
  bool m_bRepeatCheck = false;
  int m_nRoomTotal = 0;
  int m_nListPromptCount = 0;
  int m_nForcePromptCount = 0;
  DlgReview *m_pReview = nullptr;
  std::list<_RESULT_NODE *> m_lsResult;
  std::int64_t m_llScanId = 0;
  bool m_bScanFirst = false;
  std::map<std::string, _RESULT_NODE *> m_mapRoomPapers;

  // The list's links and the result editor (contentpattern_editing.cpp): link 0 ticks a
  // row, link 1 opens its paper (or marks a placeholder's examinee absent).
  void OnListLink(DuiLib::TNotifyUI &msg);
  // ButtonModify (lParam 1) or ButtonReturn (lParam 0) of the result editor.
  void OnEditorAction(DuiLib::TNotifyUI &msg);
  // The shown paper's examinee after a re-recognition: MatchStudent's result, -1 without one.
  int RefindStudent(_RESULT_NODE *node);
  // Bit 0x40 on the rows' papers of the examinee number when two or more share it, off when
  // one is left.
  void RecheckRowDuplicates(const std::string &examNo);
  // The list commands (contentpattern_commands.cpp).
  void DeleteSelected();
  void ClearAll();
  void ClearDone(int result);
  void CheckTemplate();

  // Course status, store and scans row before a batch is kept here: 0, negative with
  // m_strMessage, or kMarkingEndedRefusal after its box.
  static constexpr int kMarkingEndedRefusal = -50;
  int PrepareLocalStore();
  int CheckRowsBeforeSubmit(bool checkExamNo, bool local);
  // The end of a submit started by ButtonUpload: the result box and the next scan.
  void OnSubmitted(int a, int result, bool silent);
  void EnableBatchCommands();

  static void SetRowTicked(DuiLib::CControlUI *row, bool ticked);
  static bool IsRowTicked(const DuiLib::CControlUI *row);
  void OpenPaper(DuiLib::CListTextElementUI *row);
  void CloseEditor();
  // What an editor changes of a paper, worked on as copies taken under the page's lock.
  struct EditedPaper {
    std::uint32_t mask = 0;
    _RECOG_ANSWER answer;
    _STUDENT_INFO student;
  };
  EditedPaper CopyForEdit(const _RESULT_NODE *node);
  // MatchStudent on the copies; its result.
  int MatchEdited(EditedPaper &edit);
  // The corrected paper back in the batch: 0, or -1 with the refusal (the editor stays).
  int TakeEditedPaper(_RESULT_NODE *node, std::string &message);
  // The paper's unwritten pages written and, with uploads on, queued.
  void WriteEditedPages(_RESULT_NODE *node);
  // New page blocks (taken; null keeps a page) replace the paper's, whose files and URLs
  // are forgotten.
  void ReplacePages(_RESULT_NODE *node, HGLOBAL pages[2]);
  // The course item's mode (its tag) and the school the number check is limited to.
  int CourseMode() const;
  std::string CheckSchoolId() const;
  // Every paper of the page, list and room map, for the editors' in-list check.
  void RefreshEditorPapers();
  std::list<_RESULT_NODE *> m_lsEditorPapers;
  // The duplicate editor's confirmation (contentpattern_confirm.cpp): the paper confirmed
  // (side 0) and the twin (side 1), then the twin rewritten and the paper saved alone: 0,
  // or -1 with the refusal (the editor stays).
  void FinishDuplicateConfirm(DuiLib::TNotifyUI &msg,
                              const std::function<int(_RESULT_NODE *, std::string &)> &confirm);
  int ConfirmCurrentPaper(_RESULT_NODE *node, std::string &message);
  // The saved twin's confirmed answer: 0, or -1 with the refusal.
  int ConfirmTwin(_RECOG_ANSWER &twin, std::string &message);
  int ConfirmLocalPair(_RESULT_NODE *node, std::string &message);
  int ConfirmServerPair(_RESULT_NODE *node, std::string &message);

  // The duplicate editor's answers (what happens to the papers then).
  void OnLocalDuplicateConfirm(DuiLib::TNotifyUI &msg);
  void OnServerDuplicateConfirm(DuiLib::TNotifyUI &msg);
  // Marks the papers of the linked rows named by the numbers as saved already (0x80) and
  // counts the numbers in m_strMessage: -1, or 0 for none.
  int MarkSavedNumbers(const std::vector<std::string> &numbers);
  // The marked papers' rows show their new state.
  void RefreshMarkedRows();
  // The shown pair's paper, its examinee's caption and, with the schools, its school.
  void ShowDuplicateOf(_RESULT_NODE *pNode, bool bSchools);
  // Back from the duplicate editor to the list.
  void HideDuplicateEditor();
  // The platform's copy of the paper shown in the duplicate editor (its pages listed).
  std::list<RESULT_DATA> m_lsServerPapers;

  // Driver checks that may still run.
  std::vector<HANDLE> m_vecDriverThreads;

private:
  // Kept so that the page never goes while its scan runs.
  ScanThreadHandle m_scanThread;
  // The offered cache folder and its exam and course ids.
  std::string m_strRecoverExamId;
  std::string m_strRecoverCourseId;
  std::string m_strRecoverFolder;
  HANDLE m_hRecoverThread = nullptr;
  std::atomic<bool> m_bRecoverStop{false};
  bool m_bRecoverStarted = false;
  // The platform is being asked about the offered cache's unfinished save.
  bool m_bRecoverAsking = false;
  // What was learnt of that save before the offer, for the folder it was asked for.
  mutable std::mutex m_recoverCheckLock;
  SavedSheetsCheck m_recoverCheck;
  std::string m_strRecoverChecked;
  // Front file's name -> the number its unfinished save posted it with (under
  // m_recoverCheckLock).
  std::map<std::string, std::string> m_mapRecoverNumbers;
  // Each pending-uploads query counts up; an overtaken answer is dropped.
  unsigned m_nPendingQuery = 0;
  // The same for the course counts and the question types.
  unsigned m_nDoneQuery = 0;
  unsigned m_nTypesQuery = 0;
};
