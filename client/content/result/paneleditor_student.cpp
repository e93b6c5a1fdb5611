// The panel's exam-number section: the student fields of a shown paper, and the check of a
// typed number (locally, with the platform, through the student-setting dialog, against
// the other papers of the list) before the paper takes it.
#include <content/result/paneleditor.h>

#include <content/contentbase.h>
#include <content/result/dlgstudentset.h>
#include <content/result/examnocheck.h>

#include <win/desktop.h>

using namespace DuiLib;

namespace {

// Shows a paper's examinee and decides whether a typed number may replace the present one.
// SyncStudent lets one commit through at a time; CommitStudent checks the text, asks the platform,
// lets ApplyCheck act on the reply and then looks for the number on other papers. Zero accepts and
// a negative result refuses, with the reason in m_strMessage or an empty text after a cancel. The
// paper's mutex is taken only after platform calls and dialogs have returned, so none of them runs
// while holding it.
constexpr char kWrongNumber[] = "请确认准考证号填写正确。";

} // namespace

int PanelEditor::SyncStudent(_RECOG_ANSWER &answers, bool bShow, int nMode,
                             const std::string &schoolId, const std::string &, bool bRescan) {
  if (bShow) {
    ShowStudent(answers, nMode);
    return 0;
  }
  // A second commit while the first waits for the platform is refused without a word.
  if (m_bChecking) {
    m_strMessage.clear();
    return -1;
  }
  // Modal boxes pump messages, so this method can be entered again on the same thread. The flag
  // must be reset after every outcome, or later commits would be refused.
  m_bChecking = true;
  const int result = CommitStudent(answers, nMode, schoolId, bRescan);
  m_bChecking = false;
  return result;
}

void PanelEditor::ShowStudent(_RECOG_ANSWER &answers, int nMode) {
  m_pNumber->SetText(answers.examNo.c_str());
  m_pStdName->SetText("");
  m_pCategory->SelectItem(-1, false, false);

  m_pNameEle->SetVisible(m_pStudents != nullptr);
  m_pCategoryEle->SetVisible(m_pStudents != nullptr && nMode == 3);
  if (m_pStudents && !answers.examNo.empty()) {
    for (const auto &[number, student] : *m_pStudents) {
      // Matches any examinee whose number contains the paper's, so "0012" finds "240012". The
      // first match fills the fields and ends the search; without one the category stays open for
      // choice.
      if (student.examNo.find(answers.examNo) == std::string::npos) {
        m_pCategory->SetEnabled(true);
        continue;
      }
      m_pStdName->SetText(student.name.c_str());
      m_pCategory->SetEnabled(false);
      // Categories count from 1 and combo items from 0; a category of 0 becomes -1, no selection.
      m_pCategory->SelectItem(student.nCategory - 1, false, false);
      break;
    }
  }

  m_pSchEle->SetVisible(m_pSchools != nullptr);
  if (m_pSchools) {
    m_pSchool->RemoveAll();
    for (const auto &[id, name] : *m_pSchools) {
      auto *item = new CListLabelElementUI;
      item->SetText(name.c_str());
      // ApplyCheck reads the school id back from here.
      item->SetUserData(id.c_str());
      item->SetToolTip(name.c_str());
      m_pSchool->Add(item);
    }
  }
}

int PanelEditor::CommitStudent(_RECOG_ANSWER &answers, int nMode, const std::string &schoolId,
                               bool bRescan) {
  const std::string number = m_pNumber->GetText();
  if (number.empty()) {
    m_strMessage = "考号为空";
    return -1;
  }
  if (HasDoubleByteText(number)) {
    m_strMessage = kWrongNumber;
    return -1;
  }

  // Without a course id the platform is not asked, and only the comparison with the list remains.
  if (!m_strExamCourseId.empty()) {
    // In mode 3 the course may be two ids, arts first; science takes the second.
    std::string courseId = m_strExamCourseId;
    // Searching from index 1 means a colon at the very start does not split the id. For "12:34"
    // science gets "34"; arts or no selection gets "12".
    const std::size_t colon = m_strExamCourseId.find(':', 1);
    if (nMode == 3 && colon != std::string::npos)
      courseId = m_pCategory->GetCurSel() == 1 ? m_strExamCourseId.substr(colon + 1)
                                               : m_strExamCourseId.substr(0, colon);
    ScanStudentCheck check;
    int result = 0;
    {
      // The braces end the overlay's life before ApplyCheck can open a box.
      CheckOverlay overlay(OwningPage());
      result = CheckScanStudent(m_strMessage, courseId, number, schoolId, check);
    }
    if (result < 0)
      return result;
    result = ApplyCheck(answers, check, number, courseId, nMode, bRescan);
    if (result != 0)
      return result;
  }

  if (m_pNode) {
    DataLock lock(m_hmData);
    const std::string inList = NumberInListText(m_pNodes, m_pNode, number);
    if (!inList.empty()) {
      m_strMessage = inList;
      return -1;
    }
  }
  // The number is stored only here, after every check has passed.
  answers.examNo = number;
  return 0;
}

// Turns the platform's reply into a decision. Type 1 refuses, 2 asks for confirmation, 3 and 5
// refuse when there is a paper, and unlisted types accept. Types 4 and 6 share the preparation
// below the switch and then part.
int PanelEditor::ApplyCheck(_RECOG_ANSWER &answers, const ScanStudentCheck &check,
                            const std::string &number, const std::string &courseId, int nMode,
                            bool bRescan) {
  switch (check.validType) {
  case 1:
    m_strMessage = kWrongNumber;
    return -1;
  case 2:
    if (!m_pNode)
      return 0;
    if (::MessageBox(m_hOwner, MatchedStudentText(number, check, "请确认是否一致？").c_str(),
                     "提示", MB_OKCANCEL) != IDOK) {
      m_strMessage.clear();
      return -1;
    }
    answers.notFound = 0;
    return 0;
  case 3:
    if (!m_pNode)
      return 0;
    m_strMessage = MatchedStudentText(number, check, "与当前科目文理属性不一致。");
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

  if (bRescan) {
    m_strMessage = "该考号不在待重扫列表中。";
    return -1;
  }
  std::string schoolId, schoolName;
  // The school picked in the combo comes first, then the paper's own; with neither, id and name
  // stay empty.
  if (m_pSchool->GetCurSel() >= 0) {
    CControlUI *item = m_pSchool->GetItemAt(m_pSchool->GetCurSel());
    schoolId = item->GetUserData();
    schoolName = item->GetText();
  } else if (m_pNode) {
    schoolId = m_pNode->student.schoolId;
    schoolName = m_pNode->student.schoolName;
  }
  // Outside mode 3 the mode itself is the category. In mode 3 combo item 0 gives 1 and item 1
  // gives 2.
  int category = nMode;
  if (nMode == 3) {
    if (m_pCategory->GetCurSel() < 0) {
      m_strMessage = "请选择文理属性。";
      return -1;
    }
    category = m_pCategory->GetCurSel() + 1;
  }

  if (check.validType == 4) {
    StudentSetResult chosen;
    (new DlgStudentSet)
        ->DoModal(this, number, schoolName, schoolId, m_strExamId, &chosen, category, 5003);
    // Kind 0 ends the commit without a message.
    if (chosen.kind == 0) {
      m_strMessage.clear();
      return -1;
    }
    // Kind 1 accepts the number with no student behind it: notFound is set, only the category is
    // stored, and nothing is sent to the platform.
    if (chosen.kind == 1) {
      answers.notFound = 1;
      if (m_pNode) {
        DataLock lock(m_hmData);
        m_pNode->student.nCategory = category;
      }
      return 0;
    }
    int result = 0;
    {
      CheckOverlay overlay(OwningPage());
      result = SaveScanStudent(m_strMessage, SaveStudentBody(chosen, courseId, m_strExamId));
    }
    if (result < 0)
      return result;
    if (m_pNode) {
      DataLock lock(m_hmData);
      _STUDENT_INFO &student = m_pNode->student;
      student.classId = chosen.classId;
      student.name = chosen.name;
      student.examRoomNo = chosen.examRoomNo;
      student.className = chosen.className;
      student.schoolName = schoolName;
      student.schoolId = schoolId;
      student.nCategory = category;
      // Set before KeepStudent, which copies the whole record into the shared list.
      student.examNo = number;
      KeepStudent(number, student);
    }
    answers.notFound = 0;
    return 0;
  }

  if (::MessageBox(m_hOwner,
                   MatchedStudentText(number, check, "请确认是否将考生加入当前扫描科目？").c_str(),
                   "提示", MB_OKCANCEL) != IDOK) {
    m_strMessage.clear();
    return -1;
  }
  int result = 0;
  {
    CheckOverlay overlay(OwningPage());
    result = JoinScanStudent(m_strMessage, check.examStudentId, courseId);
  }
  if (result < 0)
    return result;
  if (m_pNode) {
    DataLock lock(m_hmData);
    _STUDENT_INFO &student = m_pNode->student;
    // The fields come from the platform's reply here, not from the dialog or the school combo;
    // only the category is the local one.
    student.classId = check.classId;
    student.name = check.name;
    student.examRoomNo = check.examRoomNo;
    student.className = check.className;
    student.schoolName = check.schoolName;
    student.schoolId = check.schoolId;
    student.nCategory = category;
    student.examNo = number;
    KeepStudent(number, student);
  }
  answers.notFound = 0;
  return 0;
}

void PanelEditor::KeepStudent(const std::string &number, const _STUDENT_INFO &student) {
  // Replaces an entry with the same number or adds one, so ShowStudent and the suggestions can
  // find the student afterwards.
  if (m_pStudents)
    (*m_pStudents)[number] = student;
}
