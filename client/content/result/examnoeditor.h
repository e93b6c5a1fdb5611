// The duplicate exam-number editor: the paper just scanned and the paper whose number it
// repeats, side by side with their pages, school combos and number edits. The page asks it
// to confirm each side, which checks the typed number as the result editor does and
// records the matched student; what then happens to the papers is the page's business.
// Its notify map matches names window-wide, so the result editor's zoom buttons and page
// combo move its pages too.
#pragma once

#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <control/controlpager.h>
#include <errorkind.h>
#include <imagehelpers.h>
#include <records.h>

#include <ui/combo.h>
#include <ui/container.h>
#include <ui/edit.h>
#include <ui/label.h>
#include <ui/notify_pump.h>

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

class ExamNoEditor : public DuiLib::CContainerUI,
                     public DuiLib::CNotifyPump,
                     public DuiLib::INotifyUI {
public:
  using ReturnCallback = std::function<void(DuiLib::TNotifyUI &)>;
  using SchoolMap = PanelEditor::SchoolMap;
  using StudentMap = PanelEditor::StudentMap;
  using ResultList = PanelEditor::ResultList;

  ExamNoEditor() = default;
  ~ExamNoEditor() override;

  // Builds the skin into itself inside the parent: 0, or -1 when the skin or a control is
  // missing.
  int Init(DuiLib::CContainerUI *pParent, int nSkinId);
  int Attach();
  int Detach();
  int Clear();
  // hmData is the page's mutex over its list and papers (null when there is none).
  int SetContext(_RESULT_NODE *pNode, ResultList *pNodes, const std::string &examCourseId,
                 const std::string &examId, HANDLE hmData = nullptr);
  // Decodes the four page blocks (taken over with bTakeOwnership) and shows both papers.
  int Show(_RECOG_ANSWER &current, _RECOG_ANSWER &duplicate, HGLOBAL hCurrent[2],
           HGLOBAL hDuplicate[2], bool bTakeOwnership, ReturnCallback fnReturn,
           const SchoolMap *pSchools, StudentMap *pStudents);
  // pages: current page 1, page 2, duplicate page 1, page 2 (empty where there is none).
  int ShowPair(_RECOG_ANSWER &current, _RECOG_ANSWER &duplicate, const SharedBitmap pages[4],
               ReturnCallback fnReturn, bool bShowImages, const SchoolMap *pSchools);
  // Checks the side's typed number (side 0 current, 1 duplicate; category 1 arts, 2 science,
  // 3 both) and writes it into the answer: 0, or negative with the reason in message (empty
  // when the operator cancelled a question). Bits 0x2, 0x4 and 0x800 of the mask are
  // cleared whatever the outcome. The template id is not used.
  int Confirm(_RECOG_ANSWER &answer, RecogErrorMask &mask, std::string &message, int nSide,
              int nCategory, const std::string &schoolFilter, const std::string &templateId);
  void SetStudentLabel(const std::string &text);
  int SelectSchool(const std::string &schoolId);
  // The selected index of the side's school combo with its id (unchanged when none).
  int GetSchoolId(std::string &schoolId);
  int GetSchoolId2(std::string &schoolId);
  // The panel edits no images: both handles null; 0.
  int GetEditedImages(HGLOBAL hImages[2]);
  // The last accepted check of the duplicate paper, with its additions.
  void GetDuplicateReply(Json::Value &reply) const { reply = m_jsDuplicateReply; }

  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DUI_DECLARE_MESSAGE_MAP()

  void OnZoom(DuiLib::TNotifyUI &msg);
  void OnZoom2(DuiLib::TNotifyUI &msg);
  void OnPageSelect(DuiLib::TNotifyUI &msg);
  void OnModifyReturn(DuiLib::TNotifyUI &msg);

  // Display (bDisplay) or commit of one side's number; see Confirm.
  int ValidateExamNo(int nSide, _RECOG_ANSWER &answer, bool bDisplay, int nCategory,
                     const std::string &schoolFilter);
  // The platform's verdict on the side's number: 0 accepted, negative refused, cancelled or
  // failed. nCategory may be settled by the arts/science question.
  int ApplyCheck(int nSide, _RECOG_ANSWER &answer, const ScanStudentCheck &check,
                 const std::string &number, int &nCategory, Json::Value &reply);
  void Zoom(int nSide, bool bOut);
  // A box of the panel; it has no window of its own, so the main window owns it.
  static int AskBox(const std::string &text, UINT type);

  std::uint32_t m_uMaskCopy = 0;
  std::string m_strMessage;
  ReturnCallback m_fnReturn;
  _RESULT_NODE *m_pNode = nullptr;
  ResultList *m_pNodes = nullptr;
  DuiLib::CLabelUI *m_pLabelZoom = nullptr;
  DuiLib::CLabelUI *m_pLabelZoom2 = nullptr;
  DuiLib::CContainerUI *m_pLayoutImage = nullptr;
  DuiLib::CContainerUI *m_pLayoutImage2 = nullptr;
  ControlPager *m_pPageViews[4] = {nullptr, nullptr, nullptr, nullptr};
  DuiLib::CEditUI *m_pResultNumber = nullptr;
  DuiLib::CEditUI *m_pResultNumber2 = nullptr;
  std::string m_strExamCourseId;
  std::string m_strExamId;
  Json::Value m_jsDuplicateReply;
  DuiLib::CComboUI *m_pResultSchool = nullptr;
  DuiLib::CComboUI *m_pResultSchool2 = nullptr;
  const SchoolMap *m_pSchools = nullptr;
  StudentMap *m_pStudents = nullptr;

  HANDLE m_hmData = nullptr;
  bool m_bChecking = false;
};
