/*
 * Collects the operator's decision on an unmatched exam number and writes it to the caller's
 * StudentSetResult. DoModal keeps the inputs, InitWindow finds the combos and asks for the
 * classes, and selecting a class leads through Notify to a request for its students. Requests run
 * on the pool through m_task, while their completions come back as window messages and may touch
 * the controls. The normal-student button turns to the second page, and OnOk checks that page,
 * copies the selections and closes. The closing code equals the result's kind.
 */
#include <content/result/dlgstudentset.h>

#include <content/contentbase.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <network/replyvalues.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/layouts.h>
#include <ui/list.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace DuiLib;

namespace {

constexpr UINT kItemTextStyle = 0x8004; // vertically centred, ending ellipsis
// The skin's options are looked up as CourseName1 to CourseName12; courses beyond the twelfth have
// no option.
constexpr int kCourseOptions = 12;

// One combo row: the text is displayed, the id travels along as the item's user data.
struct Entry {
  std::string text;
  std::string id;
};

// The rows of a reply array as (text, id) pairs; rows of other shapes are skipped.
std::vector<Entry> Entries(const Json::Value &rows, const char *textKey, const char *idKey) {
  std::vector<Entry> entries;
  if (!rows.isArray())
    return entries;
  for (const Json::Value &row : rows) {
    const auto text = ReplyString(row, textKey);
    const auto id = ReplyIdText(row, idKey);
    if (text && id)
      entries.push_back({*text, *id});
  }
  return entries;
}

// Replaces the combo's rows. The id stored as user data is what SelectedUserData later returns,
// and the tooltip carries the whole text where the row cuts it off with an ellipsis.
void Fill(CComboUI *combo, const std::vector<Entry> &entries) {
  combo->RemoveAll();
  for (const Entry &entry : entries) {
    auto *item = new CListLabelElementUI;
    item->SetText(entry.text.c_str());
    item->SetToolTip(entry.text.c_str());
    item->SetUserData(entry.id.c_str());
    combo->Add(item);
  }
}

// A missing combo and a combo without a selection both give an empty string, so callers need no
// separate null test.
std::string SelectedUserData(CComboUI *combo) {
  const int index = combo ? combo->GetCurSel() : -1;
  return index < 0 ? std::string() : std::string(combo->GetItemAt(index)->GetUserData());
}

std::string SelectedText(CComboUI *combo) {
  const int index = combo ? combo->GetCurSel() : -1;
  return index < 0 ? std::string() : std::string(combo->GetItemAt(index)->GetText());
}

std::string CourseName(int k) { return "CourseName" + std::to_string(k); }

} // namespace

DlgStudentSet::DlgStudentSet() : SkinWindow(5003), m_task(WM_TASK_DONE) {}

int DlgStudentSet::DoModal(CControlUI *pOwner, const std::string &strExamNo,
                           const std::string &strSchoolName, const std::string &strSchoolId,
                           const std::string &strExamId, StudentSetResult *pResult, int nCategory,
                           int nSkinId) {
  m_pOwner = pOwner;
  m_strExamNo = strExamNo;
  m_strSchoolName = strSchoolName;
  m_strSchoolId = strSchoolId;
  m_strExamId = strExamId;
  m_pResult = pResult;
  m_nCategory = nCategory;
  m_nSkinId = nSkinId;
  // An exam without a flag counts as kind 1, and a flag that is no number becomes 0 through atoi.
  // Neither is 10 or 20, so both mean no course choice.
  const auto flag = g_mapExamFlag.find(strExamId);
  m_nCourseKind = flag == g_mapExamFlag.end() ? 1 : std::atoi(flag->second.c_str());
  CPaintManagerUI *manager = pOwner ? pOwner->GetManager() : nullptr;
  // The object deletes itself with its window, so no member may be used once RunModal has
  // returned; the outcome survives only in *pResult, which the caller must keep alive until then.
  return RunModal(manager ? manager->GetPaintWindow() : nullptr, _T("考生设置"),
                  UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX, WS_EX_WINDOWEDGE);
}

LRESULT DlgStudentSet::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The task sees each message first, because its finished requests arrive here; that is how
  // completions run on the window's own thread.
  if (m_task.OnMessage(uMsg, wParam, lParam, result))
    return result;
  return SkinWindow::HandleMessage(uMsg, wParam, lParam);
}

void DlgStudentSet::InitWindow() {
  // Must come before LoadClasses, whose request reports back to this window.
  m_task.Attach(m_hWnd);
  m_pComboClass = dynamic_cast<CComboUI *>(m_PaintManager.FindControl("ComboClass"));
  m_pComboName = dynamic_cast<CComboUI *>(m_PaintManager.FindControl("ComboName"));
  m_pComboCourseGroup = dynamic_cast<CComboUI *>(m_PaintManager.FindControl("ComboCourseGroup"));
  for (CComboUI *combo : {m_pComboClass, m_pComboName, m_pComboCourseGroup})
    if (combo)
      combo->SetItemTextStyle(kItemTextStyle);
  const SIZE size = m_PaintManager.GetInitSize();
  RECT area{};
  if (m_pOwner && m_pOwner->GetParent())
    area = m_pOwner->GetParent()->GetPos();
  // Half of the spare space on each side: an area of 1200 by 800 and a skin of 400 by 300 give the
  // position 400, 250.
  MoveWindow(((area.right - area.left) - size.cx) / 2, ((area.bottom - area.top) - size.cy) / 2,
             size.cx, size.cy, false);
  LoadClasses();
}

void DlgStudentSet::LoadClasses() {
  if (m_pComboClass && m_pComboName) {
    // Shared by the worker and the completion, so the reply lives as long as either of them needs
    // it.
    auto classes = std::make_shared<Json::Value>();
    // The worker gets copies of the ids and so never reads the dialog's members from the pool
    // thread.
    const std::string schoolId = m_strSchoolId, examId = m_strExamId;
    const int category = m_nCategory;
    m_task.Post(
        0,
        [classes, schoolId, examId, category](int) {
          std::string message; // a failed list leaves the combo empty
          return g_NetwkServer->ListClassesBySchool(message, schoolId, examId, *classes, category);
        },
        [this, classes](int, int result) {
          if (result < 0)
            return;
          Fill(m_pComboClass, Entries(*classes, "className", "classId"));
          if (m_pComboClass->GetCount() > 0)
            m_pComboClass->SelectItem(0); // its students load through the notification
        });
  }

  // The texts below do not depend on the class list and are set at once, while the request is
  // still running.
  CDuiString question;
  question.Format(
      "        准考证号%s在系统中未匹配到考生，请选择将该考生作为临时考生还是设置为正常考"
      "生。",
      m_strExamNo.c_str());
  if (CControlUI *label = m_PaintManager.FindControl("LabelPage1"))
    label->SetText(question.c_str());
  if (CControlUI *number = m_PaintManager.FindControl("StudentNum"))
    number->SetText(m_strExamNo.c_str());
  if (CControlUI *school = m_PaintManager.FindControl("SchoolName"))
    school->SetText(m_strSchoolName.c_str());
  ShowCourseChoice();
}

void DlgStudentSet::ShowCourseChoice() {
  auto show = [this](const char *name, bool visible) {
    if (CControlUI *control = m_PaintManager.FindControl(name))
      control->SetVisible(visible);
  };
  const bool choice = HasCourseChoice();
  // The course names come from the current page's own combo. Without a page or combo the count is
  // 0 and every option ends up hidden.
  CComboUI *pageCourses =
      g_pCurrentPage ? dynamic_cast<CComboUI *>(g_pCurrentPage->FindSubControl("ComboCourse"))
                     : nullptr;
  m_nCourseCount = pageCourses ? pageCourses->GetCount() : 0;
  const int current = pageCourses ? pageCourses->GetCurSel() : -1;
  for (int k = 1; k <= kCourseOptions; ++k) {
    auto *option = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(CourseName(k).c_str()));
    if (!option)
      continue;
    if (!choice) {
      option->SetVisible(false);
      continue;
    }
    // Options count from 1, combo rows from 0: with 3 courses, options 1 to 3 take rows 0 to 2 and
    // options 4 to 12 are hidden.
    const bool listed = k <= m_nCourseCount;
    option->SetText(listed ? pageCourses->GetItemAt(k - 1)->GetText().c_str() : "");
    option->SetVisible(listed);
    // The course selected on the page is ticked and locked, so the operator cannot leave it out of
    // the student's courses.
    if (listed && k - 1 == current) {
      option->Selected(true, false);
      option->SetEnabled(false);
    }
  }
  for (const char *name : {"LabelCourseName1", "LabelCourseName2", "CourseNameGroup"})
    show(name, choice);
  // Kind 10 shows the course group as well as the course options; kind 20 shows the options alone.
  const bool group = m_nCourseKind == 10;
  for (const char *name : {"LabelCourseGroup1", "LabelCourseGroup2", "ComboCourseGroup"})
    show(name, group);
}

void DlgStudentSet::LoadClassStudents(const std::string &classId) {
  // Records the latest wish even while a request runs. If B and then C are chosen while A is
  // loading, A's reply is discarded, C is requested next and B is never asked for.
  m_strStudentsClass = classId;
  if (m_bLoadingStudents)
    return; // loaded when the running request is back
  m_bLoadingStudents = true;
  auto students = std::make_shared<Json::Value>();
  m_task.Post(
      0,
      [students, classId](int) {
        std::string message;
        return g_NetwkServer->GetClassStudents(message, classId, *students);
      },
      [this, students, classId](int, int result) {
        // Cleared before the comparison, because the nested LoadClassStudents call would otherwise
        // return early and the newer class would never load.
        m_bLoadingStudents = false;
        if (m_strStudentsClass != classId) {
          LoadClassStudents(m_strStudentsClass);
          return;
        }
        if (result < 0) {
          // Empties the list so that no student of the previously loaded class can be picked under
          // the new one.
          m_pComboName->RemoveAll();
          return;
        }
        std::vector<Entry> entries = Entries(*students, "name", "id");
        // Orders the names by the Chinese collation; the stable sort leaves students of the same
        // name in the order of the reply.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
          return g_pCollateChinese->compare(a.text.data(), a.text.data() + a.text.size(),
                                            b.text.data(), b.text.data() + b.text.size()) < 0;
        });
        Fill(m_pComboName, entries);
        if (m_pComboName->GetCount() > 0)
          m_pComboName->SelectItem(0, false, false);
      });
}

void DlgStudentSet::Notify(TNotifyUI &msg) {
  if (!msg.pSender)
    return;
  const CDuiString name = msg.pSender->GetName();
  // Also reached without the operator: LoadClasses selects the first class, and the notification
  // from that loads its students.
  if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender == m_pComboClass) {
    const std::string classId = SelectedUserData(m_pComboClass);
    if (!classId.empty())
      LoadClassStudents(classId);
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK)
    return;
  if (name == "TitleShut" || name == "BtnCancel") {
    if (m_pResult)
      m_pResult->kind = 0;
    Close(0);
  } else if (name == "BtnTemp") {
    if (m_pResult)
      m_pResult->kind = 1;
    Close(1);
  } else if (name == "BtnNormal") {
    if (auto *pages = dynamic_cast<CTabLayoutUI *>(m_PaintManager.FindControl("TablePage")))
      pages->SelectItem(1);
    // With a course choice the page needs the taller window and the buttons stay where the skin
    // puts them. Without it the window is shorter and the buttons are moved up to fit.
    if (HasCourseChoice()) {
      ResizeClient(400, 470);
      return;
    }
    ResizeClient(400, 330);
    // The buttons come up under the last row; their places are in window coordinates.
    const struct {
      const char *name;
      RECT rc;
    } buttons[] = {{"BtnOK", {218, 272, 290, 306}}, {"BtnCancel", {300, 272, 372, 306}}};
    for (const auto &button : buttons)
      if (CControlUI *control = m_PaintManager.FindControl(button.name)) {
        const RECT parent = control->GetParent()->GetPos();
        // SetFixedXY counts from the parent, so its corner is subtracted: for a parent at 10, 40
        // the OK button at 218, 272 is placed at 208, 232, with a size of 72 by 34.
        control->SetFixedXY(SIZE{button.rc.left - parent.left, button.rc.top - parent.top});
        control->SetFixedWidth(button.rc.right - button.rc.left);
        control->SetFixedHeight(button.rc.bottom - button.rc.top);
      }
    m_PaintManager.NeedUpdate();
  } else if (name == "BtnOK") {
    OnOk();
  }
}

void DlgStudentSet::OnOk() {
  if (!m_pResult)
    return;
  m_pResult->kind = 2;
  // A failed check shows its message and returns with the dialog still open, so the operator can
  // complete the entry.
  if (!m_pComboClass || !m_pComboName || m_pComboClass->GetCurSel() < 0 ||
      m_pComboName->GetCurSel() < 0) {
    ::MessageBox(m_hWnd, "班级和姓名不能为空。", "错误", MB_OK | MB_ICONERROR);
    return;
  }
  // The group is required only where it is shown; a hidden combo does not block the OK button.
  if (m_pComboCourseGroup && m_pComboCourseGroup->IsVisible() &&
      m_pComboCourseGroup->GetCurSel() < 0) {
    ::MessageBox(m_hWnd, "选科组不能为空。", "错误", MB_OK | MB_ICONERROR);
    return;
  }
  m_pResult->courseGroup = SelectedText(m_pComboCourseGroup);
  m_pResult->classId = SelectedUserData(m_pComboClass);
  m_pResult->className = SelectedText(m_pComboClass);
  m_pResult->accountId = SelectedUserData(m_pComboName);
  m_pResult->name = SelectedText(m_pComboName);
  m_pResult->examNo = m_strExamNo;
  m_pResult->schoolId = m_strSchoolId;
  if (CControlUI *room = m_PaintManager.FindControl("editRoom"))
    m_pResult->examRoomNo = room->GetText();
  Json::Value courses(Json::arrayValue);
  // The page's combo may list more courses than there are options: with 15 courses only options 1
  // to 12 are read. Hidden options are passed over even if selected.
  for (int k = 1; k <= std::min(m_nCourseCount, kCourseOptions); ++k) {
    auto *option = dynamic_cast<COptionUI *>(m_PaintManager.FindControl(CourseName(k).c_str()));
    if (option && option->IsVisible() && option->IsSelected())
      courses.append(std::string(option->GetText()));
  }
  // With nothing ticked the text is empty rather than "[]", so the caller can test for an empty
  // string.
  m_pResult->courseList = courses.empty() ? std::string() : CompactJson(courses);
  // Comes last, since the selections have to be copied out of the controls before the window and
  // this object go.
  Close(2);
}
