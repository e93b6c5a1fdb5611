// The batch-recognition page: sheets scanned elsewhere (a folder tree of image files, or
// papers whose pages lie on the platform) go through the paper-scan page's pipeline; each
// recognised paper is filed under its examinee's exam room, one room is shown at a time,
// corrected, saved room by room, and the files of the papers left unfiled can be exported.
// Its life and options live in contentquantity.cpp, the imports in contentquantity_import.cpp
// and contentquantity_online.cpp, the rooms and rows in contentquantity_rooms.cpp, editing
// and deleting in contentquantity_edit.cpp, saving and export in contentquantity_save.cpp.
#pragma once

#include <content/result/contentpattern.h>
#include <content/result/imagepairs.h>

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <vector>

class ContentQuantity : public ContentPattern {
public:
  // The exception entry of ComboRoom: papers not filed under a room.
  static constexpr char kExceptionRoom[] = "_unknown";
  // The context menu of the list and its commands.
  static constexpr UINT kListMenu = 614;
  static constexpr UINT kDeleteCommand = 32772;
  static constexpr UINT kClearCommand = 32774;

  explicit ContentQuantity(WindowTask *pTask);
  // Ends the page's own threads (their work reaches into the page).
  ~ContentQuantity() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  void OnCourseListLoaded() override;
  bool HoldsUnsavedBatch() override;
  const char *LateCourseListText() const override {
    return "请先保存考场，或再次选择考试并清除当前内容";
  }
  void OnCourseSelected(int nArtCategory) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  int ShutDown() override;
  int OnTemplateLoaded(UINT uPageFlags) override;
  // No scan-image copies here: the sheets are files or platform pages already.
  void PrepareMatch(_RESULT_NODE *, _IMAGE_EVENT *) override {}
  int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) override;
  int OnResultNode(_RESULT_NODE *pNode, int nResult) override;
  // No automatic submit on this page.
  int OnUploadFinished() override { return 0; }
  void Notify(DuiLib::TNotifyUI &msg) override;
  DUI_DECLARE_MESSAGE_MAP()

public:
  // Runs (contentquantity.cpp): starts a local or online run, or stops the running one.
  void StartRecognition();
  // A local run over the folder's tree with the naming style (the course and style settled).
  void StartImport(const std::string &folder, int nStyle);
  // The online run's cache folder ("onlineCacheVP" under LocalDirt or the data folder).
  int PrepareCloudCache(std::string &folder);
  void OnSourceOptionChanged(DuiLib::TNotifyUI &msg);
  void OnScanButton(DuiLib::TNotifyUI &msg);
  void OnSaveButton(DuiLib::TNotifyUI &msg);
  void OnExportButton(DuiLib::TNotifyUI &msg);

  // What a run's thread tells the UI thread (WM_BATCH_RUN_ENDED's wParam).
  enum class RunEnd : WPARAM {
    kEnded = 0,         // the buttons are reset
    kNothingFound = 1,  // "没有找到有效图片", then the reset
    kOnlineStarted = 2, // the first result page is downloading
    kOnlineEnded = 3,   // lParam: downloads that failed
    kOnlineFailed = 4,  // the listing failed (m_nUnlistedPapers); lParam: downloads that failed
  };

  // Local import (contentquantity_import.cpp), on the import worker.
  DWORD WorkerThread();
  int ImportFolders();
  // One folder's pairs into the pipeline, its sub-folders appended to the work list:
  // kPairNoneFound, kPairUnknownStyle, a negative ImportPair result, else the last one.
  int ImportFolder(const std::string &folder, int nStyle, PairWalk &walk,
                   std::list<std::string> &folders);
  int ImportPair(const std::string &front, const std::string &back);

  // Online run (contentquantity_online.cpp), on the page's paging thread.
  void PageOnlinePapers(const std::string &cacheFolder, const std::string &courseId,
                        const std::string &schoolId);
  // One result page's papers into the pipeline: how many failed to download.
  int ProcessOnlinePapers(const std::vector<_ONLINE_PAPER> &papers);

  // Rooms and rows (contentquantity_rooms.cpp).
  int FillRoomRows(const std::string &strRoom);
  void UpdatePaperRow(_RESULT_NODE *pNode);
  void OnRoomSelect(DuiLib::TNotifyUI &msg);
  void OnLink(DuiLib::TNotifyUI &msg);
  void AddRoomItem(const std::string &name, const std::string &text);
  // Frees every paper and builds the room entries anew; -1 when the operator keeps them.
  int ResetPapers(bool bConfirm);

  // Editing and deleting (contentquantity_edit.cpp).
  void OnListSelect(DuiLib::TNotifyUI &msg);
  void CommitEditor(DuiLib::TNotifyUI &msg);
  // Takes the row's paper out of its room or the exceptions: 0, or -1168 when in neither.
  int UnfilePaper(DuiLib::CControlUI *pRow);
  void OnRightClick(LPARAM lParam);
  void DeleteSelectedPaper();
  void ConfirmClearAll();

  // Saving a room and exporting the exception files (contentquantity_save.cpp).
  void SaveRoom();
  int SaveRoomWork(const std::string &room);
  void SaveRoomDone(const std::string &room, int nResult);
  void ExportExceptions();
  // On the export thread: the exceptions' pairs, found by the run's naming style.
  void ExportExceptionFiles(const std::vector<std::string> &names, int nStyle);
  std::string ChooseExportFolder();

protected:
  // The UI thread's side of the runs' ends (posted by the import worker and the paging
  // thread).
  LRESULT OnRunEnded(WPARAM wParam, LPARAM lParam);
  // ButtonScan and ButtonUpload after a run: "开始扫描", tag 0, both enabled.
  void ResetRunButtons();
  // ButtonScan "停止扫描" with tag 1, ButtonUpload (and the editor's ButtonModify) off.
  void ShowRunStarted();
  // The ComboRoom entry of that name, or null.
  DuiLib::CControlUI *FindRoomItem(const std::string &name) const;
  std::string ChosenRoom() const;
  // Frees every filed paper (m_hmData held).
  void FreeFiledPapers();
  // Waits for the online and export threads (serving the UI thread meanwhile).
  void JoinOwnThreads();
  void ShowEditor(bool bShow);
  bool IsRoomEntry(const std::string &name) const { return name != kExceptionRoom; }

  std::atomic<int> m_nImportState{0};
  std::atomic<BYTE> m_bSaving{0};
  std::string m_strRoom;
  std::string m_strSourceFolder;
  HANDLE m_hImportEvent = nullptr;
  std::map<std::string, std::map<std::string, _RESULT_NODE *>> m_mapRoomNodes;
  std::list<_RESULT_NODE *> m_lsExceptNodes;
  int m_nNameStyle = 1;
  DuiLib::CButtonUI *m_pButtonSaveException = nullptr;
  // The list's column widths as the skin gives them, kept while the editor narrows them.
  std::vector<int> m_vecWideColumns;

  // The online run's paging thread and the export thread; each ends on m_nFirstError or the
  // pipeline's stop and is joined before the page goes.
  HANDLE m_hOnlineThread = nullptr;
  HANDLE m_hExportThread = nullptr;
  // Downloads that failed in the current online run.
  std::atomic<int> m_nFailedDownloads{0};
  // Papers the failed listing of the current online run left out (-1: how many is unknown).
  std::atomic<int> m_nUnlistedPapers{0};
};
