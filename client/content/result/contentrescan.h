// The rescan page: the platform's list of papers of the chosen course that must be scanned
// again, shown as rows; rescanned papers take their examinees' rows, can be corrected in the
// editor, and saving submits the batch and tells the platform which items are done. The page
// object and its life are in contentrescan.cpp; the list in contentrescan_list.cpp, papers in
// contentrescan_papers.cpp, rows in contentrescan_rows.cpp, scanning in
// contentrescan_scan.cpp, the editor in contentrescan_editor.cpp, the submit in
// contentrescan_submit.cpp.
#pragma once

#include <content/result/contentresult.h>
#include <content/result/scanthreadhandle.h>
#include <control/controlscanner.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/label.h>
#include <ui/list.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>

class ContentRescan : public ContentResult {
public:
  static constexpr UINT_PTR kRateTimer = 1003;

  explicit ContentRescan(WindowTask *pTask);
  ~ContentRescan() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  void OnCourseListLoaded() override;
  void OnCourseSelected(int nArtCategory) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  // Negative refuses the page switch (a scan or submit runs, or the operator keeps papers).
  int Deactivate() override;
  int ShutDown() override;

  int OnTemplateLoaded(UINT uPageFlags) override;
  // The PNG copies of the sheet, before the page's mutex is taken.
  void PrepareMatch(_RESULT_NODE *pNode, _IMAGE_EVENT *pEvent) override;
  int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) override;
  int OnResultNode(_RESULT_NODE *pNode, int nResult) override;
  int ShowProgress(int nSheets, int nUploadedPapers) override;
  int OnUploadFinished() override { return 0; }
  // Asks for the rescan list off the UI thread; the course text and rows are made on it.
  int OnStudentsLoaded() override;

  void Notify(DuiLib::TNotifyUI &msg) override;
  DUI_DECLARE_MESSAGE_MAP()

public:
  // Entries without a number last, the others by the number's leading decimal value.
  static bool CompareExamNo(const _STUDENT_INFO &a, const _STUDENT_INFO &b);
  // Sorts the rescan list and makes one yellow row per entry: the next serial.
  int FillRescanRows();

  void StartScan();
  void OnLink(DuiLib::TNotifyUI &msg);
  void CommitEditor(DuiLib::TNotifyUI &msg);

  // Rows (contentrescan_rows.cpp).
  // The paper into its examinee's rescan row, or a row of its own at the top: its index.
  int AddResultRow(_RESULT_NODE *pNode);
  DuiLib::CListTextElementUI *NewRow(_RESULT_NODE *pNode);
  void RefreshRows();
  // The paper out of the page; its rescan row turns yellow again, a row of its own goes.
  // With bFree the paper and its files go. 0.
  int RemoveResultNode(_RESULT_NODE *pNode, bool bFree);
  int ClearResults(int bReload, int nMode);
  // The batch gone (after a clear or a submit): its folder, room, papers and rows.
  void ForgetBatch();
  void DeleteChecked();
  void ClearAll();

  // Papers (contentrescan_papers.cpp); m_hmData held by the callers of the first.
  // 0 passes; -1 not an examinee of the course, or another paper of the batch has the
  // number (*ppDuplicate, when asked). X is skipped.
  int CheckDuplicateInMemory(_RESULT_NODE *pNode, _RESULT_NODE *pSkip, _RESULT_NODE **ppDuplicate);
  int AddRoomPaper(_RESULT_NODE *pNode);
  // Files the papers left unfiled: entries of the room map.
  int CollectRoomPapers(int *pRemaining, int *pPendingUploads);
  int SaveScanImages(std::string strName, HGLOBAL hImages[2]);

  // The submit (contentrescan_submit.cpp).
  void OnSubmitClick(DuiLib::TNotifyUI &msg);
  int Submit(std::function<void(int, int)> done, int *pBusy);
  int CheckBeforeSubmit();
  int SubmitWork();
  void SubmitDone(int nArgument, int nResult, std::function<void(int, int)> done);

  // The course's rescan counts in the course list, and its objective-question types.
  void RefreshCourseCounts();
  void LoadQuestionTypes();

protected:
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  int ScanThread(bool bShowSourceUI, bool bTest);
  LRESULT OnScanFinished(WPARAM wParam, LPARAM lParam);
  // The rescan list's reply made into the page's list, the course text and the rows.
  void ApplyRescanList(const Json::Value &items);
  // The editor closed, the list shown.
  void CloseEditor();
  const _STUDENT_INFO *FindRescanEntry(const std::string &examNo) const;
  // A row of a paper no rescan item names ("__..."), and a rescan row without its paper.
  static bool IsUniqueRow(const DuiLib::CControlUI *row);
  void RestoreRescanRow(DuiLib::CListTextElementUI *row) const;
  bool IsScanRunning() const;
  std::size_t CountPapers();
  // Every paper of the page, for the editor's in-list check (m_hmData held).
  void GatherPapers();

  DuiLib::CComboUI *m_pComboRoom = nullptr;
  DuiLib::CComboUI *m_pComboCheck = nullptr;
  DuiLib::CButtonUI *m_pButtonScan = nullptr;
  DuiLib::CButtonUI *m_pButtonUpload = nullptr;
  ControlScanner m_scanner;
  DuiLib::CListUI *m_pListResult = nullptr;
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
  std::list<_RESULT_NODE *> m_lsResult;
  std::list<_STUDENT_INFO> m_lsRescan;
  std::map<std::string, _RESULT_NODE *> m_mapRoomPapers;
  // The papers the open editor checks a typed number against.
  std::list<_RESULT_NODE *> m_lsEditorPapers;

private:
  ScanThreadHandle m_scanThread;
  // Each list, count and type query counts up; an overtaken answer is dropped.
  // Asked from the pool (the pipeline) and from the UI thread (after a submit).
  std::atomic<unsigned> m_nRescanQuery{0};
  unsigned m_nCountsQuery = 0;
  unsigned m_nTypesQuery = 0;
};
