// The panel shell: skin and controls, context, showing a paper, committing the edits, the
// keys and clicks the main window forwards, and the action buttons.
#include <content/result/paneleditor.h>

#include <content/contentbase.h>
#include <content/result/pagedecode.h>

#include <ui/dialog_builder.h>
#include <ui/key_state.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <win/desktop.h>
#include <win/messages.h>

#include <algorithm>

using namespace DuiLib;

namespace {

// The three bits CommitEdits clears from the caller's mask before its sections run.
constexpr RecogErrorMask kFrontBackBit = 0x2;
constexpr RecogErrorMask kVolumeBit = 0x4;
constexpr RecogErrorMask kSubjectBit = 0x800;

// A page counts as turned when its angle is not a whole turn.
bool Turned(int angle) { return angle % 360 != 0; }

} // namespace

// Handlers are bound by control name, so a name changed in the skin must change here too. Buttons
// that share a handler are told apart by the message's sender, as OnModifyOrReturn does.
DUI_BEGIN_MESSAGE_MAP(PanelEditor, CNotifyPump)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPage", PanelEditor::OnPageSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "ResultValue", PanelEditor::OnValueChanged)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "ResultStdName", PanelEditor::OnNameChanged)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "ResultNumber", PanelEditor::OnNumberChanged)
DUI_ON_KILLFOCUS_CTRNAME("ResultStdName", PanelEditor::OnNameKillFocus)
DUI_ON_KILLFOCUS_CTRNAME("ResultNumber", PanelEditor::OnNumberKillFocus)
DUI_ON_SELECTCHANGED_CTRNAME("ShowNumber1", PanelEditor::OnShowNumber)
DUI_ON_SELECTCHANGED_CTRNAME("ShowNumber2", PanelEditor::OnShowNumber)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SCROLL, PanelEditor::OnScroll)
DUI_ON_CLICK_CTRNAME("ButtonZoomOut", PanelEditor::OnZoom)
DUI_ON_CLICK_CTRNAME("ButtonZoomIn", PanelEditor::OnZoom)
DUI_ON_CLICK_CTRNAME("ButtonLeft", PanelEditor::OnRotate)
DUI_ON_CLICK_CTRNAME("ButtonRight", PanelEditor::OnRotate)
DUI_ON_CLICK_CTRNAME("ButtonModify", PanelEditor::OnModifyOrReturn)
DUI_ON_CLICK_CTRNAME("ButtonReturn", PanelEditor::OnModifyOrReturn)
DUI_ON_CLICK_CTRNAME("ButtonReRecog", PanelEditor::OnReRecognize)
DUI_END_MESSAGE_MAP()

PanelEditor::PanelEditor(HWND hOwner) : m_hOwner(hOwner) {}

// The paint manager holds bare notifier pointers, so the panel must leave its list before it is
// gone. Without a manager Detach does nothing.
PanelEditor::~PanelEditor() { Detach(); }

void PanelEditor::Notify(TNotifyUI &msg) { NotifyPump(msg); }

// The panel joins the parent before the skin is built, so a result of -1 still leaves it in the
// parent's tree.
int PanelEditor::Init(CContainerUI *pParent, int nSkinId) {
  pParent->Add(this);
  CDialogBuilder builder;
  CControlUI *root = builder.Create(STRINGorID(nSkinId), _T("XML"));
  if (!root)
    return -1;
  Add(root);

  auto find = [this](const char *name) { return FindSubControl(name); };
  m_pComboPage = dynamic_cast<CComboUI *>(find("ComboPage"));
  m_pLabelZoom = dynamic_cast<CLabelUI *>(find("LabelZoom"));
  m_pLayoutImage = dynamic_cast<CContainerUI *>(find("LayoutImage"));
  m_pStdName = dynamic_cast<CEditUI *>(find("ResultStdName"));
  m_pStdNameList = dynamic_cast<CListUI *>(find("ResultStdNameList"));
  m_pNumber = dynamic_cast<CEditUI *>(find("ResultNumber"));
  m_pNumberList = dynamic_cast<CListUI *>(find("ResultNumberList"));
  m_pSchEle = find("ResultSchEle");
  m_pNameEle = find("ResultNameEle");
  m_pCategoryEle = find("ResultCategoryEle");
  m_pSchool = dynamic_cast<CComboUI *>(find("ResultSchool"));
  m_pCategory = dynamic_cast<CComboUI *>(find("ResultCategory"));
  m_pChoice = dynamic_cast<CListUI *>(find("ResultChoice"));
  m_pChoose = dynamic_cast<CListUI *>(find("ResultChoose"));
  const CControlUI *controls[] = {m_pComboPage,   m_pLabelZoom,   m_pLayoutImage, m_pStdName,
                                  m_pStdNameList, m_pNumber,      m_pNumberList,  m_pSchEle,
                                  m_pNameEle,     m_pCategoryEle, m_pSchool,      m_pCategory,
                                  m_pChoice,      m_pChoose};
  // dynamic_cast gives null for a missing control and for one of the wrong type, so this one test
  // covers both. The other methods use these members without testing them again.
  for (const CControlUI *control : controls)
    if (!control)
      return -1;
  // These options are not kept as members but looked up by name at each use. Checking them here is
  // what lets Reset use the result of Option directly.
  for (const char *name :
       {"ResultAbsent1", "ResultAbsent2", "ResultViolate1", "ResultViolate2", "ResultVolume1",
        "ResultVolume2", "ResultPCPerper1", "ResultPCPerper2", "ShowNumber1", "ShowNumber2"})
    if (!Option(name))
      return -1;

  m_pStdNameList->SetVisible(false);
  m_pNumberList->SetVisible(false);
  m_pComboPage->SelectItem(0, false, false);
  // The label's tag holds the zoom per mille: 1000 here goes with the "100%" that ShowPaper
  // writes.
  m_pLabelZoom->SetTag(1000);
  m_nAngle[0] = m_nAngle[1] = 0;
  m_pPages[0] = m_pPages[1] = nullptr;
  return 0;
}

// Only the bare pointers and the handle are kept, so the paper, the list and the mutex must
// outlive the panel's use of them.
void PanelEditor::SetContext(_RESULT_NODE *pNode, ResultList *pNodes,
                             RecognisedCallback fnRecognised, const std::string &courseId,
                             const std::string &examId, HANDLE hmData) {
  m_pNode = pNode;
  m_pNodes = pNodes;
  m_fnRecognised = std::move(fnRecognised);
  m_strExamCourseId = courseId;
  m_strExamId = examId;
  m_hmData = hmData;
}

// Until this has run with a manager present, notifications do not reach Notify and the message map
// stays idle.
int PanelEditor::Attach() {
  if (CPaintManagerUI *manager = GetManager())
    manager->AddNotifier(this);
  return 0;
}

int PanelEditor::Detach() {
  if (CPaintManagerUI *manager = GetManager())
    manager->RemoveNotifier(this);
  return 0;
}

// Each bit shows or hides one row: 0x6 shows the absent and violation rows and hides the volume
// row.
void PanelEditor::SetPageFlags(UINT uFlags) {
  FindSubControl("ResultAbsent")->SetVisible((uFlags & 0x2) != 0);
  FindSubControl("ResultViolate")->SetVisible((uFlags & 0x4) != 0);
  FindSubControl("ResultVolume")->SetVisible((uFlags & 0x8) != 0);
}

void PanelEditor::EnableExamNo(bool bEnable) { m_pNumber->SetEnabled(bEnable); }

void PanelEditor::HideStudentRows() {
  for (const char *name : {"ResultNameEle", "ResultNumEle", "ResultSchEle", "ResultCategoryEle",
                           "ResultVolume", "ButtonModify", "ButtonReturn"})
    FindSubControl(name)->SetVisible(false);
}

void PanelEditor::ShowExceptOption(bool bShow) {
  FindSubControl("ExceptOption")->SetVisible(bShow);
}

// Empties the panel for the next paper. The context from SetContext and the school and student
// maps stay as they are; the action callback is dropped, so the action buttons do nothing until a
// paper is shown again.
void PanelEditor::Reset() {
  ++m_nShown;
  m_pNumber->SetText("");
  m_pStdName->SetText("");
  m_pCategoryEle->SetVisible(false);
  for (const char *name : {"ResultAbsent1", "ResultAbsent2", "ResultViolate1", "ResultViolate2",
                           "ResultVolume1", "ResultVolume2"})
    Option(name)->Selected(false, false);
  m_pChoice->RemoveAll();
  m_pChoose->RemoveAll();
  m_nAngle[0] = m_nAngle[1] = 0;
  // The views belong to the layout and go with RemoveAll, so the pointers to them are cleared
  // first.
  m_pPages[0] = m_pPages[1] = nullptr;
  m_pLayoutImage->RemoveAll();
  m_pLayoutImage->Invalidate();
  FindSubControl("ButtonReRecog")->SetVisible(false);
  Option("ResultPCPerper1")->SetVisible(false);
  Option("ResultPCPerper2")->SetVisible(false);
  FindSubControl("ResultPCPerper")->SetVisible(false);
  m_fnAction = nullptr;
}

int PanelEditor::Show(_RECOG_ANSWER &answers, HGLOBAL hPages[2], bool bTakeOwnership,
                      ActionCallback fnAction, const SchoolMap *pSchools, StudentMap *pStudents,
                      int nMode) {
  SharedBitmap pages[2];
  // A block that does not decode leaves its bitmap empty, and ShowPaper skips empty ones.
  DecodePageBlocks(hPages, pages, 2, bTakeOwnership);
  return ShowPaper(answers, pages, std::move(fnAction), pSchools, true, pStudents, nMode);
}

// Fills the panel in a fixed order: callback and maps, page views, zoom label, then every section
// from the answers. Without bShowImages the views already in the layout stay, and only the fields
// are filled again.
int PanelEditor::ShowPaper(_RECOG_ANSWER &answers, const SharedBitmap pages[2],
                           ActionCallback fnAction, const SchoolMap *pSchools, bool bShowImages,
                           StudentMap *pStudents, int nMode) {
  m_fnAction = std::move(fnAction);
  m_pSchools = pSchools;
  // A null student map keeps the earlier one, whereas the school map above is replaced even by
  // null.
  if (pStudents)
    m_pStudents = pStudents;
  if (m_pQuestionKinds)
    FindSubControl("ButtonReturn")->SetVisible(false);

  int lastHeight = 0;
  if (bShowImages) {
    m_pPages[0] = m_pPages[1] = nullptr;
    m_pLayoutImage->RemoveAll();
    for (int i = 0; i < 2; ++i) {
      // An empty page keeps a null entry in m_pPages, which is why the first page is tested before
      // it is used below.
      if (IsImageEmpty(pages[i]))
        continue;
      auto *view = new ControlPager;
      m_pLayoutImage->Add(view);
      m_pPages[i] = view;
      int width = 0;
      GetImageSize(pages[i], &width, &lastHeight);
      // Each view starts hidden; only the first page is made visible below, so two pages never
      // show at once.
      view->SetVisible(false);
      view->SetImage(pages[i], false, "ImageLayoutCurrent");
    }
  }

  // The last argument suppresses the select notification, so OnPageSelect does not run while the
  // views are being set up.
  m_pComboPage->SelectItem(0, false, false);
  if (m_pPages[0]) {
    m_pPages[0]->SetVisible(true);
    m_pPages[0]->ShowPage();
    // Only a preset of exactly 1 scrolls the first page down: a height of 2400 gives position 800.
    if (m_bPresetScroll == 1)
      if (CScrollBarUI *bar = m_pPages[0]->GetVerticalScrollBar())
        bar->SetScrollPos(lastHeight / 3);
  }
  m_pLabelZoom->SetTag(1000);
  m_pLabelZoom->SetText("100%");

  SyncStudent(answers, true, nMode, std::string(), std::string(), false);
  SyncAbsent(answers, true);
  SyncViolation(answers, true);
  SyncVolume(answers, true);
  SyncObjective(answers, true);
  SyncChosen(answers, true);
  return 0;
}

// Runs the sections in order and stops at the first refusal, whose message is the one reported.
// Sections before it have already run on the answers, and nothing is rolled back here.
int PanelEditor::CommitEdits(_RECOG_ANSWER &answers, RecogErrorMask &mask, std::string &message,
                             int nMode, const std::string &schoolId, const std::string &unused,
                             bool bRescan) {
  // A mask of 0x807 becomes 0x1. The sections take no mask parameter, so m_uError and m_strMessage
  // carry their findings until they are copied out at the end.
  mask &= ~(kFrontBackBit | kSubjectBit | kVolumeBit);
  m_uError = mask;
  m_strMessage.clear();

  int result = 0;
  // A school is demanded only while its row is visible; a hidden row never blocks the commit.
  if (m_pSchEle->IsVisible() && m_pSchool->GetCurSel() < 0) {
    m_strMessage = "请选择一个学校";
    result = -1;
  }
  using Section = int (PanelEditor::*)(_RECOG_ANSWER &, bool);
  for (Section section :
       {&PanelEditor::SyncAbsent, &PanelEditor::SyncViolation, &PanelEditor::SyncVolume,
        &PanelEditor::SyncObjective, &PanelEditor::SyncChosen}) {
    if (result < 0)
      break;
    result = (this->*section)(answers, false);
  }
  // The student section comes last because it can involve the platform's check of the number,
  // which should not start when another section has refused.
  if (result >= 0)
    result = SyncStudent(answers, false, nMode, schoolId, unused, bRescan);

  mask = m_uError;
  message = m_strMessage;
  return result;
}

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "张3" is four bytes
// long but puts the caret at 2.
void PanelEditor::PutText(CEditUI *pEdit, const std::string &text) {
  pEdit->SetTag(1);
  pEdit->SetText(text.c_str());
  // The caret goes after the last character (the edit counts characters, not bytes).
  const long characters = static_cast<long>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  pEdit->SetSel(characters, characters);
  pEdit->SetTag(0);
}

// Unlike the silent selections in Init and ShowPaper, this one raises the notification, so
// OnPageSelect follows.
void PanelEditor::SelectPage(int nIndex) { m_pComboPage->SelectItem(nIndex); }

// The first item with this id wins. Without a match a single school is taken anyway, while among
// several the current selection stays, possibly none, which CommitEdits then refuses if the row is
// visible.
void PanelEditor::SelectSchool(const std::string &schoolId) {
  for (int i = 0; i < m_pSchool->GetCount(); ++i)
    if (m_pSchool->GetItemAt(i)->GetUserData() == schoolId) {
      m_pSchool->SelectItem(i, false, false);
      return;
    }
  if (m_pSchool->GetCount() == 1)
    m_pSchool->SelectItem(0, false, false);
}

// Reset hides the re-recognition controls but does not touch ButtonModify, so a call with false is
// what enables the button again.
void PanelEditor::RequireReRecognition(bool required) {
  for (const char *name : {"ButtonReRecog", "ResultPCPerper1", "ResultPCPerper2", "ResultPCPerper"})
    if (CControlUI *control = FindSubControl(name))
      control->SetVisible(required);
  if (CControlUI *modify = FindSubControl("ButtonModify"))
    modify->SetEnabled(!required);
}

// A negative index means no selection, and schoolId then keeps the caller's value.
int PanelEditor::GetSelectedSchool(std::string &schoolId) {
  const int index = m_pSchool->GetCurSel();
  if (index >= 0)
    schoolId = m_pSchool->GetItemAt(index)->GetUserData();
  return index;
}

BOOL PanelEditor::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                       LRESULT &lResult, DWORD dwMsgMapID) {
  // Only the main message map is served; messages for alternate maps go back unhandled.
  if (dwMsgMapID != 0)
    return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_KEYDOWN:
  case WM_LBUTTONDOWN:
    lResult = OnListInput(uMsg, wParam, lParam, handled);
    return handled;
  default:
    return FALSE;
  }
}

// Focus alone is not enough: with its list hidden, an edit keeps its own arrow and return keys.
CListUI *PanelEditor::ActiveList() const {
  const CControlUI *focus = m_pManager ? m_pManager->GetFocus() : nullptr;
  if (focus == m_pNumber && m_pNumberList->IsVisible())
    return m_pNumberList;
  if (focus == m_pStdName && m_pStdNameList->IsVisible())
    return m_pStdNameList;
  return nullptr;
}

// Key-downs and clicks are told apart by wParam alone. An open suggestion list comes first; the
// zoom keys are reached only when no list is active.
LRESULT PanelEditor::OnListInput(UINT, WPARAM wParam, LPARAM, BOOL &bHandled) {
  if (CListUI *list = ActiveList()) {
    const int selected = list->GetCurSel();
    switch (wParam) {
    // A plain click carries MK_LBUTTON, which is 1. With Ctrl held it arrives as 9 and takes the
    // default branch.
    case 1: // a left click
    case VK_RETURN:
      if (m_pNumberList->IsVisible())
        PickFromNumberList();
      else
        PickFromNameList();
      return 0;
    case VK_UP:
      // At the first item the key changes nothing but still counts as handled, so it does not
      // reach the edit.
      if (selected > 0)
        list->SelectItem(selected - 1, false, false);
      return 0;
    case VK_DOWN:
      // With nothing selected the first item is taken. At the end the selection stays: with 3
      // items and 2 selected, 2 + 1 is not below 3.
      if (selected < 0)
        list->SelectItem(0, false, false);
      else if (selected + 1 < list->GetCount())
        list->SelectItem(selected + 1, false, false);
      return 0;
    default:
      bHandled = FALSE;
      return 0;
    }
  }
  // The high bit of GetKeyState means the key is down. VK_OEM_MINUS and VK_OEM_PLUS are the main
  // keyboard's keys; the numeric pad has other codes.
  if (IsVisible() && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
    const char *button = wParam == VK_OEM_MINUS  ? "ButtonZoomOut"
                         : wParam == VK_OEM_PLUS ? "ButtonZoomIn"
                                                 : nullptr;
    if (button) {
      // A made-up click with the button as sender lets the keys share the buttons' zoom handler.
      TNotifyUI click;
      click.sType = DUI_MSGTYPE_CLICK;
      click.pSender = FindSubControl(button);
      OnZoom(click);
    }
  }
  // Reported as unhandled even after a zoom, so the key goes on to its usual receiver.
  bHandled = FALSE;
  return 0;
}

void PanelEditor::OnModifyOrReturn(TNotifyUI &msg) {
  if (!m_fnAction)
    return;
  if (msg.pSender && msg.pSender->GetName() == "ButtonModify") {
    // Marks the message as a modify for the callback; a return click passes with lParam unchanged.
    msg.lParam = 1;
    const bool first = Turned(m_nAngle[0]), second = Turned(m_nAngle[1]);
    const char *question = first && second ? "试卷第一页和第二页被旋转，请确认图片方向是否正确？"
                           : first ? "试卷第一页被旋转，请确认图片方向是否正确？"
                           : second ? "试卷第二页被旋转，请确认图片方向是否正确？"
                                    : nullptr;
    // A page turned by 90 asks first, one turned by 360 does not. Any answer but yes leaves the
    // paper as it is, without calling the action.
    if (question && ::MessageBox(m_hOwner, question, "提示", MB_YESNO) != IDYES)
      return;
  }
  // The callback may reset the panel, which drops the callback itself.
  const ActionCallback action = m_fnAction;
  action(msg);
}

void PanelEditor::OnReRecognize(TNotifyUI &) { ReRecognize(); }

COptionUI *PanelEditor::Option(const char *name) const {
  // FindSubControl is not const, hence the cast. The result is null for a missing name and for a
  // control that is not an option.
  return dynamic_cast<COptionUI *>(const_cast<PanelEditor *>(this)->FindSubControl(name));
}

ContentBase *PanelEditor::OwningPage() const {
  return EnclosingPage(const_cast<PanelEditor *>(this));
}
