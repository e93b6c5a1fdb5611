// The editor panel of one recognised paper: its page images (one page view each, with page
// choice, zoom and rotation), the student fields with their suggestion lists, the absent,
// violation and volume marks, the objective and chosen grids, the action buttons and the
// re-recognition of a sheet whose front was in doubt. The pages build it into their own
// layout, show a paper in it and have it write the operator's edits back into the paper.
// Its process-wide part: the recognition template it remembers and the re-recognition
// folder. Only the UI thread touches a panel.
#pragma once

#include <control/controlpager.h>
#include <errorkind.h>
#include <imagehelpers.h>
#include <records.h>

#include "examnocheck.h"
#include "recogtemplate.h"

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/container.h>
#include <ui/edit.h>
#include <ui/list.h>
#include <ui/notify_pump.h>

#include <win/types.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ContentBase;

// The volume row's refusal when neither volume is ticked on a two-volume template.
inline constexpr char kVolumeUnknownText[] = "试卷AB未知";

class PanelEditor : public DuiLib::CContainerUI,
                    public DuiLib::CNotifyPump,
                    public DuiLib::INotifyUI {
public:
  using ActionCallback = std::function<void(DuiLib::TNotifyUI &)>;
  using RecognisedCallback = std::function<void()>;
  using SchoolMap = std::unordered_map<std::string, std::string>;    // id -> name
  using StudentMap = std::unordered_map<std::string, _STUDENT_INFO>; // exam number -> examinee
  using QuestionKinds = std::map<std::string, int>;                  // question -> kind
  using ResultList = std::list<_RESULT_NODE *>;

  explicit PanelEditor(HWND hOwner);
  ~PanelEditor() override;

  // The main window hands the editor its key-downs and left clicks; true when handled.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult, DWORD dwMsgMapID = 0);
  // Keys and clicks for the suggestion lists and the zoom keys; clears handled when not used.
  virtual LRESULT OnListInput(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);

  // Builds the skin into itself inside the parent: 0, or -1 when the skin or one of its
  // controls is missing (the panel is then unusable).
  int Init(DuiLib::CContainerUI *pParent, int nSkinId);
  // The scan pages' paper, their result list and the mutex that guards both (m_hmData).
  void SetContext(_RESULT_NODE *pNode, ResultList *pNodes, RecognisedCallback fnRecognised,
                  const std::string &courseId, const std::string &examId, HANDLE hmData);
  int Attach();
  int Detach();
  void SetQuestionKinds(const QuestionKinds *pKinds) { m_pQuestionKinds = pKinds; }
  void SetPageFlags(UINT uFlags);
  void EnableExamNo(bool bEnable);
  void HideStudentRows();
  void ShowExceptOption(bool bShow);
  void SetPresetScroll(BYTE bPreset) { m_bPresetScroll = bPreset; }
  void Reset();

  // Decodes the page blocks (taken over with bTakeOwnership) and shows the paper; a block
  // that does not decode leaves its page without a view.
  int Show(_RECOG_ANSWER &answers, HGLOBAL hPages[2], bool bTakeOwnership, ActionCallback fnAction,
           const SchoolMap *pSchools, StudentMap *pStudents, int nMode);
  int ShowPaper(_RECOG_ANSWER &answers, const SharedBitmap pages[2], ActionCallback fnAction,
                const SchoolMap *pSchools, bool bShowImages, StudentMap *pStudents, int nMode);
  // Writes the edits into the answers; bits 0x2, 0x4 and 0x800 are cleared and each section
  // that takes its value clears its own. The mask and message are written back also after
  // a refusal: 0, or negative with the refusal in message.
  int CommitEdits(_RECOG_ANSWER &answers, RecogErrorMask &mask, std::string &message, int nMode,
                  const std::string &schoolId, const std::string &unused, bool bRescan);

  void SelectPage(int nIndex);
  void SelectSchool(const std::string &schoolId);
  // A paper whose pages may be in the wrong order is recognised again before it can be
  // saved: the re-recognition controls shown and ButtonModify disabled exactly then.
  void RequireReRecognition(bool required);
  int GetSelectedSchool(std::string &schoolId);
  void SelectQuestion(int nQuestion);

  // Page images; the page indexes are 0 and 1.
  int StepZoom(int nPage, bool bOut);
  int SetZoom(int nPage, int nPercent);
  int RestoreZoom(int nPage);
  void RotateImage(int nPage, bool bLeft);
  // New PNG blocks of the turned pages (the caller owns them), null for the others: how many.
  int GetRotatedImages(HGLOBAL hImages[2]);

  // Re-recognises the shown sheet with the remembered template once the operator settled
  // which page is the front; the recognition runs on the pool behind the page's overlay.
  int ReRecognize();

  static void SetRecogTemplate(const std::string &config, int count, const HGLOBAL images[]) {
    ::SetRecogTemplate(config, count, images);
  }
  static RecogTemplate GetRecogTemplate() { return ::GetRecogTemplate(); }
  // Remembers folder/<YYYYMMDD> as the root of re-recognised page files.
  static void SetRecogRoot(const std::string &folder);
  static std::string GetRecogRoot();

  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DUI_DECLARE_MESSAGE_MAP()

  // Notify handlers.
  void OnPageSelect(DuiLib::TNotifyUI &msg);
  void OnValueChanged(DuiLib::TNotifyUI &msg);
  void OnNameChanged(DuiLib::TNotifyUI &msg);
  void OnNumberChanged(DuiLib::TNotifyUI &msg);
  void OnNameKillFocus(DuiLib::TNotifyUI &msg);
  void OnNumberKillFocus(DuiLib::TNotifyUI &msg);
  void OnShowNumber(DuiLib::TNotifyUI &msg);
  void OnScroll(DuiLib::TNotifyUI &msg);
  void OnZoom(DuiLib::TNotifyUI &msg);
  void OnRotate(DuiLib::TNotifyUI &msg);
  void OnModifyOrReturn(DuiLib::TNotifyUI &msg);
  void OnReRecognize(DuiLib::TNotifyUI &msg);
  // Event delegates of the suggestion items and the value edits.
  bool OnListItemEvent(void *pParam);
  bool OnValueEvent(void *pParam);

  // Sections: with bShow the controls are filled from the answers, otherwise the controls
  // are written back: 0, or -1 with the refusal in m_strMessage.
  int SyncStudent(_RECOG_ANSWER &answers, bool bShow, int nMode, const std::string &schoolId,
                  const std::string &unused, bool bRescan);
  void ShowStudent(_RECOG_ANSWER &answers, int nMode);
  int CommitStudent(_RECOG_ANSWER &answers, int nMode, const std::string &schoolId, bool bRescan);
  // The platform's verdict on the typed number: 0 accepted, -1 refused or cancelled (text in
  // m_strMessage, empty when cancelled), another negative a failed save or join.
  int ApplyCheck(_RECOG_ANSWER &answers, const ScanStudentCheck &check, const std::string &number,
                 const std::string &courseId, int nMode, bool bRescan);
  // A copy of the paper's student under its number, replacing one held there.
  void KeepStudent(const std::string &number, const _STUDENT_INFO &student);
  int SyncAbsent(_RECOG_ANSWER &answers, bool bShow);
  int SyncViolation(_RECOG_ANSWER &answers, bool bShow);
  int SyncVolume(_RECOG_ANSWER &answers, bool bShow);
  int SyncObjective(_RECOG_ANSWER &answers, bool bShow);
  int SyncChosen(_RECOG_ANSWER &answers, bool bShow);
  // Outlines the question's option area on the page views, from the remembered template.
  void ShowQuestionRegions(int nQuestion, const std::string &volumeType);
  static int InsertIndexByTag(DuiLib::CListUI *pList, int nNumber);
  static int InsertIndexByGroup(DuiLib::CListUI *pList, const std::string &group);

  void PickFromNameList();
  void PickFromNumberList();
  // Fills name and number (and the examinee's school and category) from the list's choice.
  void PickSuggestion(DuiLib::CListUI *pList, bool bByName);
  // The list the keys go to: the number list or the name list while its edit has the focus
  // and it shows; null otherwise.
  DuiLib::CListUI *ActiveList() const;
  void HideList(DuiLib::CListUI *pList);
  void FillSuggestions(DuiLib::CListUI *pList, DuiLib::CEditUI *pEdit, const std::string &text,
                       bool bByName);

  // The page's zoom re-applied when remembered; the zoom (per mille).
  int ApplyRememberedZoom(int nPage);
  void ShowZoomLabel(int nZoom);
  ControlPager *View(int nPage) const;
  // Puts the text into the edit with the caret at its end, the edit's tag set meanwhile so
  // that its own text-changed handler stays out.
  static void PutText(DuiLib::CEditUI *pEdit, const std::string &text);
  DuiLib::COptionUI *Option(const char *name) const;
  // The page that holds the panel (for its pool tasks and loading overlay), or null.
  ContentBase *OwningPage() const;

  struct Recognition;
  void FinishReRecognize(const Recognition &job);

  std::uint32_t m_uError = 0;
  std::string m_strMessage;
  ActionCallback m_fnAction;
  RecognisedCallback m_fnRecognised;
  int m_nAngle[2] = {0, 0};
  _RESULT_NODE *m_pNode = nullptr;
  ResultList *m_pNodes = nullptr;

  DuiLib::CComboUI *m_pComboPage = nullptr;
  DuiLib::CLabelUI *m_pLabelZoom = nullptr;
  DuiLib::CContainerUI *m_pLayoutImage = nullptr;
  ControlPager *m_pPages[2] = {nullptr, nullptr};
  DuiLib::CEditUI *m_pStdName = nullptr;
  DuiLib::CListUI *m_pStdNameList = nullptr;
  DuiLib::CEditUI *m_pNumber = nullptr;
  DuiLib::CListUI *m_pNumberList = nullptr;
  DuiLib::CControlUI *m_pSchEle = nullptr;
  DuiLib::CControlUI *m_pNameEle = nullptr;
  DuiLib::CControlUI *m_pCategoryEle = nullptr;
  DuiLib::CComboUI *m_pSchool = nullptr;
  DuiLib::CComboUI *m_pCategory = nullptr;
  DuiLib::CListUI *m_pChoice = nullptr;
  DuiLib::CListUI *m_pChoose = nullptr;

  const SchoolMap *m_pSchools = nullptr;
  StudentMap *m_pStudents = nullptr;
  const QuestionKinds *m_pQuestionKinds = nullptr;
  std::string m_strExamCourseId;
  std::string m_strExamId;
  BYTE m_bListHot = 0;
  BYTE m_bPresetScroll = 0;
  int m_nZoom[2] = {1000, 1000};
  HWND m_hOwner = nullptr;
  BYTE m_bShowAll = 1;
  std::vector<int> m_vecNormal;

  // The page's m_hmData, taken while a re-recognised paper is changed.
  HANDLE m_hmData = nullptr;
  // Counted up by Reset: a re-recognition that finishes after its paper went is dropped.
  unsigned m_nShown = 0;
  // True while a typed number is being checked (its platform calls serve the UI thread).
  bool m_bChecking = false;
};
