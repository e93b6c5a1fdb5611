// The base of every page of the main window: a container control that builds itself from
// its XML skin, receives the main window's messages first, runs slow work on the pool
// under a loading overlay, keeps the page's data folders and owns the exam and course
// selection that most pages share.
#pragma once

#include <records.h>
#include <windowtask.h>

#include <ui/combo.h>
#include <ui/container.h>
#include <ui/notify_pump.h>

#include <win/global_memory.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PanelEditor;

// The pages of the main window's navigation; the factory's argument.
enum PageId {
  PAGE_EXAM = 1,
  PAGE_TEMPLATE = 2,
  PAGE_ANSWER = 3,
  PAGE_PATTERN = 4,
  PAGE_EXCEPT = 5,
  PAGE_PROGRESS = 6,
  PAGE_STATIST = 7,
  PAGE_RESCAN = 8,
  PAGE_QUANTITY = 9,
  PAGE_PRINT = 10,
  PAGE_LOCAL = 11,
  PAGE_CONFIG = 12,
};

// The texts of the current exam and course items and their ids, read together on the UI
// thread so that a scan thread sees one consistent choice.
struct PageSelection {
  std::string examText;
  std::string examId;
  std::string courseText;
  std::string courseId;
  std::string examName;          // the loaded exam list's entry at the combo's index
  std::int64_t courseCategory{}; // the course item's tag: its arts/science attribute
};

// Shows or hides the "ComboText" placeholder beside a combo, in the combo's parent.
void ShowComboPlaceholder(DuiLib::CComboUI *combo, bool show);

class ContentBase : public DuiLib::CContainerUI,
                    public DuiLib::CNotifyPump,
                    public DuiLib::INotifyUI {
public:
  ContentBase(int nXmlId, WindowTask *pTask);
  ~ContentBase() override;

  // A new page of the id, built inside the parent, or null (with a red 100 x 100 button in
  // its place) for an unknown id. `handedOver` is the text the main window gives the
  // local-upload page as its preselected exam; other pages ignore it.
  static ContentBase *CreatePage(int nPageId, WindowTask *pTask, DuiLib::CContainerUI *pParent,
                                 const std::string &handedOver = std::string());

  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult, DWORD dwMsgMapID = 0);
  virtual LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual void OnCourseListLoaded() {}
  // True while the page holds papers not yet saved (a course list may not empty them).
  virtual bool HoldsUnsavedBatch() { return false; }
  // Why a late course list was refused, naming only what this page offers.
  virtual const char *LateCourseListText() const {
    return "请先保存或清空当前的扫描数据，再切换考试";
  }
  virtual void OnCourseSelected(int nArtCategory) { (void)nArtCategory; }
  virtual int CreateContent(DuiLib::CContainerUI *pParent);
  // The control slot of this name: page activation here; true.
  bool Activate() override;
  virtual int Deactivate();
  // The program ends without the user's choice (the platform no longer accepts the sign-in):
  // the page stops its work without asking and keeps what is unsaved for recovery. The
  // base's deactivation; pages that ask or discard in Deactivate override it.
  virtual int ShutDown();

  void Notify(DuiLib::TNotifyUI &msg) override;
  // Empty; every page's own map chains to it.
  DUI_DECLARE_MESSAGE_MAP()

public:
  int RunAsync(int nArgument, WindowTask::Work work, WindowTask::Done done);
  BOOL RequestPage(int nPageId);
  int ShowLoading(int nTop, const char *pText);
  void SetPageId(int nPageId) { m_nPageId = nPageId; }
  int GetPageId() const { return m_nPageId; }

  // Exam and course selection.
  int LoadExams(int nSkipState7);
  int FindItemByUserData(const std::string &text, DuiLib::CComboUI *pCombo) const;

  // Data folders under the data root.
  int PrepareDataFolder();
  int MakeDataSubfolder(const std::string &subPath, std::string *pResult, bool bClearFirst);
  int DeleteDataFolder(const std::string &path, bool bAbsolute);
  // The course's temp cache into m_strTempCacheDir, emptied first unless told otherwise.
  int PrepareTempCache(bool bClearFirst = true);
  // Deletes the course's temp-cache folder once no page file is left in it.
  int ReleaseTempCache();
  // The signed-in account's temp-cache folder, holding one folder per exam; none without a
  // data root.
  std::optional<std::string> TempCacheRoot() const;
  static std::string RegexRemove(const std::string &pattern, int nIndex, const std::string &text);

  // A sheet from two image files (front, then back) instead of the scanner.
  int LoadSheetsFromFiles(HGLOBAL hImages[2]);
  int LoadImageFile(HGLOBAL *phImage);

  // The combos' current texts and ids; from any thread (other threads ask the UI thread).
  PageSelection CurrentSelection() const;

  // The local store of papers scanned first and uploaded later.
  static std::string GetLocalDatabasePath();
  // 1 when the store file existed, 0 when it was created; negative with the message when
  // the creation script cannot be loaded or the store cannot be opened and completed.
  int InitLocalDatabase(std::string &message);
  // The scans row of the signed-in user and the chosen exam and course: 1 found, 0 created,
  // -1 the lookup failed, -2 the insert failed (with the message).
  int FindOrCreateScanRecord(std::string &message, std::int64_t &scanId);
  // The local image folder of the chosen exam and course into m_strLocalDir.
  int PrepareLocalFolder();

  PanelEditor *m_pEditor = nullptr;

protected:
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  LRESULT OnFixHeaderWidth(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  LRESULT OnShowLoading(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);

  using ExamList = std::list<_EXAM_ITEM>;
  using CourseList = std::list<_EXAM_SUBJECT>;
  void FillExamCombo(const ExamList &exams, int nResult);
  // A combo change held back while the page asks to confirm clearing; nullopt lets it through.
  std::optional<bool> HoldSelectionForConfirm(DuiLib::CComboUI *combo,
                                              const DuiLib::TNotifyUI &msg);
  bool OnExamSelect(void *pParam);
  void FillCourseCombo(CourseList &courses, int nResult);
  // A course list that came while papers were made: the former exam chosen again, a box.
  void RefuseLateCourseList(const std::string &formerExam);
  bool OnCourseSelect(void *pParam);
  // ComboCourse emptied and filled with the courses' entries (split parts merged): the
  // entries in item order; UI thread.
  std::vector<_EXAM_SUBJECT> FillCourseItems(CourseList &courses);
  // What the exam list handed over or this page kind remembered, once the lists are in.
  void RestoreExam(int nChosen);
  void RestoreCourse(int nChosen);
  void StoreSelection();
  std::optional<std::string> DataRoot() const;

  HWND m_hWnd = nullptr;
  WindowTask *m_pTask = nullptr;
  std::string m_strMessage;
  int m_nXmlId = 0;
  std::string m_strExamId;
  std::string m_strCourseId;
  std::string m_strTemplateId;
  std::string m_strFourthId;
  std::string m_strDataDir;
  std::string m_strTempCacheDir;
  int m_bNetwkLocal = 0;
  DuiLib::CContainerUI *m_pLoading = nullptr;
  int m_bConfirmChange = 0;
  int m_bSelecting = 0;
  // The operator answered Yes to clearing the page for the exam change in progress.
  bool m_bChangeConfirmed = false;
  int m_nCourseIndex = -1;
  DuiLib::CComboUI *m_pComboExam = nullptr;
  DuiLib::CComboUI *m_pComboCourse = nullptr;
  std::map<std::string, std::string> m_mapExamOrg;
  bool m_bLastExamLevel0 = false;
  // Shared with the load that fills it, so a reload never frees a list still being filled.
  std::shared_ptr<ExamList> m_pExamList;
  std::vector<_EXAM_ITEM> m_vecExams;
  int m_bZxing = 0;
  int m_bSaveColorImage = 0;
  int m_nPageId = 0;
  std::string m_strLocalDir;

private:
  // Each load counts up its own generation; a reply whose load was overtaken is dropped.
  unsigned m_nExamLoad = 0;
  unsigned m_nCourseLoad = 0;
};
