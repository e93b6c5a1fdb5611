/*
 * Lets the operator correct one of two papers that carry the same exam number, with both shown
 * side by side. Init binds the skin's controls, SetContext supplies the paper, list and ids, and
 * Show decodes the pages and passes them to ShowPair. Confirm then runs ValidateExamNo for one
 * side, which tests the text, asks the platform, lets ApplyCheck act on the verdict and looks for
 * the number in the list. Failure texts travel in m_strMessage; an empty one means a refusal
 * without a message. Side 0 is the current paper, side 1 the duplicate.
 */
#include <content/result/examnoeditor.h>

#include <content/result/dlgstudentset.h>
#include <content/result/pagedecode.h>
#include <globals.h>

#include <ui/dialog_builder.h>
#include <ui/list.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <win/desktop.h>

using namespace DuiLib;

namespace {

// Together 0x806. Confirm takes these bits out of the caller's mask before any check, so they stay
// cleared even when it fails.
constexpr RecogErrorMask kClearedBits = 0x2 | 0x4 | 0x800;
// Zoom values are tenths of a percent: 1000 is shown as 100%, so one step changes the label by ten
// points.
constexpr int kZoomStep = 100;
constexpr char kWrongNumber[] = "请确认准考证号填写正确。";

const char *Prefix(int nSide) { return nSide == 0 ? "当前扫描试卷：\n" : "考号重复试卷：\n"; }

// The part of a course id before (arts) or after (science) its first ':'; the whole id
// without one.
std::string CoursePart(const std::string &courseId, int category) {
  // With "12:34", category 2 gives "34" and any other value gives "12". Later colons stay in the
  // second part.
  const std::size_t colon = courseId.find(':');
  if (colon == std::string::npos)
    return courseId;
  return category == 2 ? courseId.substr(colon + 1) : courseId.substr(0, colon);
}

void FillSchools(CComboUI *combo, const PanelEditor::SchoolMap &schools) {
  combo->RemoveAll();
  for (const auto &[id, name] : schools) {
    auto *item = new CListLabelElementUI;
    item->SetText(name.c_str());
    item->SetToolTip(name.c_str());
    // The id travels as user data, from which SelectedSchool and SelectSchool read it back; the
    // visible text is just the name.
    item->SetUserData(id.c_str());
    combo->Add(item);
  }
}

int SelectedSchool(CComboUI *combo, std::string &schoolId) {
  const int index = combo ? combo->GetCurSel() : -1;
  // Without a selection the caller's schoolId keeps its old value, and the negative index is the
  // sign of it.
  if (index >= 0)
    schoolId = combo->GetItemAt(index)->GetUserData();
  return index;
}

} // namespace

// The two zoom buttons of a side share one handler, as do modify and return, so these handlers
// tell their buttons apart by the sender's name.
DUI_BEGIN_MESSAGE_MAP(ExamNoEditor, CNotifyPump)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPage", ExamNoEditor::OnPageSelect)
DUI_ON_CLICK_CTRNAME("ButtonZoomOut", ExamNoEditor::OnZoom)
DUI_ON_CLICK_CTRNAME("ButtonZoomIn", ExamNoEditor::OnZoom)
DUI_ON_CLICK_CTRNAME("ButtonZoomOut2", ExamNoEditor::OnZoom2)
DUI_ON_CLICK_CTRNAME("ButtonZoomIn2", ExamNoEditor::OnZoom2)
DUI_ON_CLICK_CTRNAME("ButtonModifyEN", ExamNoEditor::OnModifyReturn)
DUI_ON_CLICK_CTRNAME("ButtonReturnEN", ExamNoEditor::OnModifyReturn)
DUI_END_MESSAGE_MAP()

ExamNoEditor::~ExamNoEditor() { Detach(); }

void ExamNoEditor::Notify(TNotifyUI &msg) { NotifyPump(msg); }

int ExamNoEditor::Init(CContainerUI *pParent, int nSkinId) {
  pParent->Add(this);
  CDialogBuilder builder;
  CControlUI *root = builder.Create(STRINGorID(nSkinId), _T("XML"));
  if (!root)
    return -1;
  Add(root);
  auto find = [this](const char *name) { return FindSubControl(name); };
  m_pLabelZoom = dynamic_cast<CLabelUI *>(find("LabelZoom"));
  m_pLabelZoom2 = dynamic_cast<CLabelUI *>(find("LabelZoom2"));
  m_pLayoutImage = dynamic_cast<CContainerUI *>(find("LayoutImage"));
  m_pLayoutImage2 = dynamic_cast<CContainerUI *>(find("LayoutImage2"));
  m_pResultNumber = dynamic_cast<CEditUI *>(find("ResultNumber"));
  m_pResultNumber2 = dynamic_cast<CEditUI *>(find("ResultNumber2"));
  m_pResultSchool = dynamic_cast<CComboUI *>(find("ResultSchool"));
  m_pResultSchool2 = dynamic_cast<CComboUI *>(find("ResultSchool2"));
  for (ControlPager *&view : m_pPageViews)
    view = nullptr;
  const CControlUI *controls[] = {m_pLabelZoom,    m_pLabelZoom2,   m_pLayoutImage,
                                  m_pLayoutImage2, m_pResultNumber, m_pResultNumber2,
                                  m_pResultSchool, m_pResultSchool2};
  // The other methods use these eight controls without testing them, so the panel must not be used
  // after Init has returned -1.
  for (const CControlUI *control : controls)
    if (!control)
      return -1;
  return 0;
}

int ExamNoEditor::Attach() {
  // Without a manager nothing is registered, yet the result is still 0, so Attach has an effect
  // only once the panel belongs to a window.
  if (CPaintManagerUI *manager = GetManager())
    manager->AddNotifier(this);
  return 0;
}

int ExamNoEditor::Detach() {
  if (CPaintManagerUI *manager = GetManager())
    manager->RemoveNotifier(this);
  return 0;
}

int ExamNoEditor::Clear() {
  m_pResultNumber->SetText("");
  m_pResultNumber2->SetText("");
  // The views are forgotten together with the layouts' children, so that zoom and page handlers
  // find null instead of a removed control.
  for (ControlPager *&view : m_pPageViews)
    view = nullptr;
  m_pLayoutImage->RemoveAll();
  m_pLayoutImage2->RemoveAll();
  NeedUpdate();
  return 0;
}

int ExamNoEditor::SetContext(_RESULT_NODE *pNode, ResultList *pNodes,
                             const std::string &examCourseId, const std::string &examId,
                             HANDLE hmData) {
  // The pointers and the mutex handle are kept, not copied, and must stay valid while the panel is
  // in use. A null pNode makes ApplyCheck accept verdicts 2, 3 and 5 without a question and skips
  // the list check.
  m_pNode = pNode;
  m_pNodes = pNodes;
  m_strExamCourseId = examCourseId;
  m_strExamId = examId;
  m_hmData = hmData;
  return 0;
}

int ExamNoEditor::Show(_RECOG_ANSWER &current, _RECOG_ANSWER &duplicate, HGLOBAL hCurrent[2],
                       HGLOBAL hDuplicate[2], bool bTakeOwnership, ReturnCallback fnReturn,
                       const SchoolMap *pSchools, StudentMap *pStudents) {
  // Both papers go through one decode call: slots 0 and 1 are the current paper, 2 and 3 the
  // duplicate. The handles are copied back so that the caller sees what the decoder left in them.
  HGLOBAL blocks[4] = {hCurrent[0], hCurrent[1], hDuplicate[0], hDuplicate[1]};
  SharedBitmap pages[4];
  DecodePageBlocks(blocks, pages, 4, bTakeOwnership);
  hCurrent[0] = blocks[0], hCurrent[1] = blocks[1];
  hDuplicate[0] = blocks[2], hDuplicate[1] = blocks[3];
  m_pSchools = pSchools;
  // A null map keeps the one from an earlier call, whereas the school list is replaced even by
  // null.
  if (pStudents)
    m_pStudents = pStudents;
  return ShowPair(current, duplicate, pages, std::move(fnReturn), true, pSchools);
}

int ExamNoEditor::ShowPair(_RECOG_ANSWER &current, _RECOG_ANSWER &duplicate,
                           const SharedBitmap pages[4], ReturnCallback fnReturn, bool bShowImages,
                           const SchoolMap *pSchools) {
  m_fnReturn = std::move(fnReturn);
  m_pSchools = pSchools;
  // In display mode this fills the controls and asks nothing. It reads m_pSchools, which therefore
  // has to be set first.
  ValidateExamNo(0, current, true, 0, std::string());
  ValidateExamNo(1, duplicate, true, 0, std::string());

  int lastWidth = 0;
  if (bShowImages) {
    for (int i = 0; i < 4; ++i) {
      // Empty pages get no view, so their slot in m_pPageViews is left untouched and users of the
      // array test for null.
      if (IsImageEmpty(pages[i]))
        continue;
      auto *view = new ControlPager;
      (i < 2 ? m_pLayoutImage : m_pLayoutImage2)->Add(view);
      m_pPageViews[i] = view;
      view->SetVisible(false);
      view->SetImage(pages[i], false, i < 2 ? "ImageLayoutCurrent1" : "ImageLayoutCurrent2");
      if (i < 2) {
        int height = 0;
        GetImageSize(pages[i], &lastWidth, &height);
      }
    }
  }
  // Only the first page of each paper becomes visible. Both scroll bars use the width of the last
  // non-empty current page: 1600 puts them at 800.
  for (ControlPager *first : {m_pPageViews[0], m_pPageViews[2]}) {
    if (!first)
      continue;
    first->SetVisible(true);
    first->ShowPage();
    if (CScrollBarUI *bar = first->GetHorizontalScrollBar())
      bar->SetScrollPos(lastWidth / 2);
  }
  for (CLabelUI *label : {m_pLabelZoom, m_pLabelZoom2}) {
    label->SetTag(1000);
    label->SetText("100%");
  }
  return 0;
}

// Returns 0 only when each step accepts the number, and writes it to the answer last. With
// bDisplay set it merely loads the side's controls from the answer and the school list.
int ExamNoEditor::ValidateExamNo(int nSide, _RECOG_ANSWER &answer, bool bDisplay, int nCategory,
                                 const std::string &schoolFilter) {
  CEditUI *edit = nSide == 0 ? m_pResultNumber : m_pResultNumber2;
  CComboUI *schools = nSide == 0 ? m_pResultSchool : m_pResultSchool2;
  if (bDisplay) {
    edit->SetText(answer.examNo.c_str());
    // Without a school list the row would only block confirming, as in the result editor.
    schools->GetParent()->SetVisible(m_pSchools != nullptr);
    if (m_pSchools)
      FillSchools(schools, *m_pSchools);
    return 0;
  }

  const std::string number = edit->GetText();
  if (number.empty()) {
    m_strMessage = std::string(Prefix(nSide)) + "考号为空";
    return -1;
  }
  if (HasDoubleByteText(number)) {
    m_strMessage = std::string(Prefix(nSide)) + kWrongNumber;
    return -1;
  }

  // Without a course id the platform is not asked, and the number faces just the text and list
  // tests.
  if (!m_strExamCourseId.empty()) {
    const bool split = m_strExamCourseId.find(':') != std::string::npos;
    ScanStudentCheck check;
    int result = 0;
    // Keeps the verdict of the first question, because a second one overwrites check. For category
    // 3 and "12:34", course "12" is asked first and "34" only after verdict 3.
    int answeredFirst = 0;
    {
      // The block ends before ApplyCheck runs, so the overlay is gone by the time a message box
      // may open.
      CheckOverlay overlay(EnclosingPage(this));
      result = CheckScanStudent(
          m_strMessage, nCategory == 3 ? CoursePart(m_strExamCourseId, 1) : m_strExamCourseId,
          number, schoolFilter, check);
      answeredFirst = check.validType;
      // A student of the other category may be the science part's.
      if (result >= 0 && nCategory == 3 && check.validType == 3)
        result = CheckScanStudent(m_strMessage, CoursePart(m_strExamCourseId, 2), number,
                                  schoolFilter, check);
    }
    if (result < 0)
      return -1;
    // A copy, since ApplyCheck may add the student's details for the duplicate side while check
    // keeps the platform's original.
    Json::Value reply = check.reply;
    // Records which part of a split course id matched the duplicate: 1 if the first question gave
    // verdict 2, 2 if the second one did after a 3.
    if (nSide == 1 && nCategory == 3 && split) {
      if (answeredFirst == 2)
        reply["nCategory"] = 1;
      else if (answeredFirst == 3 && check.validType == 2)
        reply["nCategory"] = 2;
    }
    result = ApplyCheck(nSide, answer, check, number, nCategory, reply);
    if (result != 0)
      return result;
    if (nSide == 1)
      m_jsDuplicateReply = reply;
  }

  if (m_pNode) {
    // Taken after ApplyCheck has returned, so the mutex is not held while the operator answers
    // boxes, and ApplyCheck can take it for its own writes.
    DataLock lock(m_hmData);
    const std::string inList = NumberInListText(m_pNodes, m_pNode, number);
    if (!inList.empty()) {
      m_strMessage = inList;
      return -1;
    }
  }
  answer.examNo = number;
  return 0;
}

int ExamNoEditor::AskBox(const std::string &text, UINT type) {
  return ::MessageBox(g_hWndMain, text.c_str(), "提示", type);
}

int ExamNoEditor::ApplyCheck(int nSide, _RECOG_ANSWER &answer, const ScanStudentCheck &check,
                             const std::string &number, int &nCategory, Json::Value &reply) {
  const std::string prefix = Prefix(nSide);
  // Verdicts 1, 3 and 5 refuse with a text, 2 asks for confirmation, and unlisted ones are
  // accepted as they are. Verdicts 4 and 6 leave the switch, to create the student or join an
  // existing one.
  switch (check.validType) {
  case 1:
    m_strMessage = prefix + kWrongNumber;
    return -1;
  case 2:
    if (!m_pNode)
      return 0;
    if (AskBox(prefix + MatchedStudentText(number, check, "请确认是否一致？"), MB_OKCANCEL) !=
        IDOK) {
      // The operator declined, so there is no error to report and the text is emptied.
      m_strMessage.clear();
      return -1;
    }
    answer.notFound = 0;
    return 0;
  case 3:
    if (!m_pNode)
      return 0;
    m_strMessage = prefix + MatchedStudentText(number, check, "与当前科目文理属性不一致。");
    return -1;
  case 5:
    if (!m_pNode)
      return 0;
    m_strMessage = "准考证号 " + number + " 非本校内考生，请填写正确的准考证号。";
    return -1;
  case 4:
  case 6:
    break;
  default:
    return 0;
  }

  std::string schoolId, schoolName;
  CComboUI *schools = nSide == 0 ? m_pResultSchool : m_pResultSchool2;
  // The school chosen in this side's combo wins; the paper's own school serves as a fallback when
  // nothing is selected.
  if (schools->GetCurSel() >= 0) {
    CControlUI *item = schools->GetItemAt(schools->GetCurSel());
    schoolId = item->GetUserData();
    schoolName = item->GetText();
  } else if (m_pNode) {
    schoolId = m_pNode->student.schoolId;
    schoolName = m_pNode->student.schoolName;
  }
  std::string courseId = m_strExamCourseId;
  if (nCategory == 3) {
    // Category 3 leaves the part of the course open, so the operator decides. With "12:34", yes
    // gives category 1 and course "12", no gives 2 and "34".
    nCategory =
        AskBox("该考号未导入，请选确认文理属性。\n是，为文科。\n否，为理科。", MB_YESNO) == IDYES
            ? 1
            : 2;
    courseId = CoursePart(m_strExamCourseId, nCategory);
  }

  if (check.validType == 4) {
    StudentSetResult chosen;
    (new DlgStudentSet)
        ->DoModal(this, number, schoolName, schoolId, m_strExamId, &chosen, nCategory, 5003);
    // Kind 0 ends without a change, kind 1 accepts the number with notFound set and saves nothing,
    // and other kinds go on to save the student.
    if (chosen.kind == 0) {
      m_strMessage.clear();
      return -1;
    }
    if (chosen.kind == 1) {
      answer.notFound = 1;
      return 0;
    }
    int result = 0;
    {
      CheckOverlay overlay(EnclosingPage(this));
      result = SaveScanStudent(m_strMessage, SaveStudentBody(chosen, courseId, m_strExamId));
    }
    if (result < 0)
      return result;
    // The paper is changed only after the platform has accepted the save, so a failed call leaves
    // it as it was.
    if (nSide == 0 && m_pNode) {
      DataLock lock(m_hmData);
      _STUDENT_INFO &student = m_pNode->student;
      student.classId = chosen.classId;
      student.name = chosen.name;
      student.examRoomNo = chosen.examRoomNo;
      student.className = chosen.className;
      student.schoolId = schoolId;
      student.schoolName = schoolName;
      // Emptied so that the seat of the former examinee does not stay with the new one.
      student.seatNo.clear();
    }
    // ValidateExamNo keeps this object as m_jsDuplicateReply, which is how the duplicate's new
    // details outlive the call.
    if (nSide == 1) {
      reply["name"] = chosen.name;
      reply["className"] = chosen.className;
      reply["examRoomNo"] = chosen.examRoomNo;
      reply["classID"] = chosen.classId;
    }
    answer.notFound = 0;
    return 0;
  }

  // Only verdict 6 gets this far, because the branch for 4 returns on each path.
  if (AskBox(MatchedStudentText(number, check, "请确认是否将考生加入当前扫描科目？"),
             MB_OKCANCEL) != IDOK) {
    m_strMessage.clear();
    return -1;
  }
  int result = 0;
  {
    CheckOverlay overlay(EnclosingPage(this));
    result = JoinScanStudent(m_strMessage, check.examStudentId, courseId);
  }
  if (result < 0)
    return result;
  _STUDENT_INFO joined;
  joined.classId = check.classId;
  joined.className = check.className;
  joined.name = check.name;
  joined.examRoomNo = check.examRoomNo;
  joined.schoolId = check.schoolId;
  joined.schoolName = check.schoolName;
  joined.nCategory = nCategory;
  joined.examNo = number;
  // Held to the end of the method, so the paper and the student map change under one lock. The
  // question and the platform call are over by now.
  DataLock lock(m_hmData);
  // The duplicate paper's examinee is looked up in the map; the current paper keeps its own.
  if (nSide == 0 && m_pNode) {
    _STUDENT_INFO &student = m_pNode->student;
    student.classId = joined.classId;
    student.className = joined.className;
    student.name = joined.name;
    student.examRoomNo = joined.examRoomNo;
    student.schoolId = joined.schoolId;
    student.schoolName = joined.schoolName;
    student.nCategory = joined.nCategory;
    student.examNo = joined.examNo;
    // Copies the whole record back, so the map entry also carries the paper's fields that the
    // verdict did not supply.
    joined = student;
  }
  // An entry already stored under this number is kept, not overwritten.
  if ((m_pNode || nSide == 1) && m_pStudents && m_pStudents->count(number) == 0)
    (*m_pStudents)[number] = joined;
  answer.notFound = 0;
  return 0;
}

int ExamNoEditor::Confirm(_RECOG_ANSWER &answer, RecogErrorMask &mask, std::string &message,
                          int nSide, int nCategory, const std::string &schoolFilter,
                          const std::string &) {
  mask &= ~kClearedBits;
  m_uMaskCopy = mask;
  // Preset for the case where both edits hold the same text; the other branches clear it before
  // they go on.
  m_strMessage = "考号重复，请检查";
  const std::string current = m_pResultNumber->GetText();
  int result = -1;
  // The platform call serves window messages while it waits, so another click can enter Confirm
  // before the first has returned.
  if (m_bChecking) {
    m_strMessage.clear(); // a second confirm while the first waits is refused without a word
  } else if (!current.empty() && m_pResultNumber2->GetText() == current) {
    // Both papers still carry one number: nothing to ask the platform.
  } else {
    m_strMessage.clear();
    // The side confirmed must have its own school chosen.
    CComboUI *schools = nSide == 0 ? m_pResultSchool : m_pResultSchool2;
    // The row is visible only when a school list was given, so without one no choice is demanded.
    if (schools->IsVisible() && schools->GetCurSel() < 0) {
      m_strMessage = "请选择一个学校";
      // The negative index doubles as the failure result.
      result = schools->GetCurSel();
    } else {
      m_bChecking = true;
      result = ValidateExamNo(nSide, answer, false, nCategory, schoolFilter);
      m_bChecking = false;
    }
  }
  mask = m_uMaskCopy;
  message = m_strMessage;
  return result;
}

void ExamNoEditor::SetStudentLabel(const std::string &text) {
  for (const char *name : {"LabelNumber", "LabelNumber2"})
    if (CControlUI *label = FindSubControl(name))
      label->SetText(text.c_str());
}

int ExamNoEditor::SelectSchool(const std::string &schoolId) {
  for (CComboUI *combo : {m_pResultSchool, m_pResultSchool2})
    for (int i = 0; i < combo->GetCount(); ++i)
      if (combo->GetItemAt(i)->GetUserData() == schoolId) {
        combo->SelectItem(i, false, false);
        break;
      }
  return 0;
}

int ExamNoEditor::GetSchoolId(std::string &schoolId) {
  return SelectedSchool(m_pResultSchool, schoolId);
}

int ExamNoEditor::GetSchoolId2(std::string &schoolId) {
  return SelectedSchool(m_pResultSchool2, schoolId);
}

int ExamNoEditor::GetEditedImages(HGLOBAL hImages[2]) {
  // This panel hands back no edited pages, so both handles are null for the caller.
  hImages[0] = hImages[1] = nullptr;
  return 0;
}

void ExamNoEditor::Zoom(int nSide, bool bOut) {
  ControlPager *first = m_pPageViews[nSide == 0 ? 0 : 2];
  if (!first)
    return;
  // The step is signed, and the label follows the value the view returns: 1100 reads 110%. The
  // side's second page is not zoomed.
  const int zoom = first->Zoom(bOut ? -kZoomStep : kZoomStep, false);
  CDuiString text;
  text.Format("%d%%", zoom / 10);
  (nSide == 0 ? m_pLabelZoom : m_pLabelZoom2)->SetText(text.c_str());
}

void ExamNoEditor::OnZoom(TNotifyUI &msg) {
  Zoom(0, msg.pSender && msg.pSender->GetName() == "ButtonZoomOut");
}

void ExamNoEditor::OnZoom2(TNotifyUI &msg) {
  Zoom(1, msg.pSender && msg.pSender->GetName() == "ButtonZoomOut2");
}

void ExamNoEditor::OnPageSelect(TNotifyUI &) {
  if (!m_pPageViews[0])
    return;
  m_pPageViews[0]->SetVisible(true);
  if (m_pPageViews[1])
    m_pPageViews[1]->SetVisible(false);
  m_pPageViews[0]->ShowPage();
}

void ExamNoEditor::OnModifyReturn(TNotifyUI &msg) {
  if (!m_fnReturn)
    return;
  // A value of 1 tells the callback that modify was clicked; for the return button lParam stays as
  // it came.
  if (msg.pSender && msg.pSender->GetName() == "ButtonModifyEN")
    msg.lParam = 1;
  const ReturnCallback callback = m_fnReturn; // the callback may clear the panel
  callback(msg);
}
