// The rescan page's list: the platform's rescan items of the chosen course as yellow rows, the
// rescan counts in the course list, and the course's objective-question types.
#include <content/result/contentrescan.h>

#include <content/combochoice.h>
#include <content/coursemerge.h>
#include <content/result/examnocheck.h>
#include <content/result/paperrows.h>
#include <content/result/questiontypes.h>
#include <content/result/rowcolours.h>
#include <network/netwkserver.h>
#include <texthelpers.h>

#include <ui/markup_text.h>

#include <win/desktop.h>

#include <json/value.h>

#include <climits>
#include <cstdlib>
#include <memory>

using namespace DuiLib;

namespace {

// The leading decimal value as the platform's numbers were always compared: blanks and a
// sign allowed, no digits 0, out of range clamped.
int LeadingValue(const std::string &text) {
  // The parse stops at the first character that is not a digit, so "12A" gives 12 and "" gives 0.
  // A run of digits too long even for long long comes back as its limit, which the clamp below
  // then turns into INT_MAX.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

// Takes a field whether it arrives as a string or as a number: "17" and 17 both give "17". A
// missing key, a null or another kind of value gives an empty string, because the const lookup
// yields a null value and adds nothing to the item.
std::string Text(const Json::Value &item, const char *key) {
  const Json::Value &value = item[key];
  if (value.isString())
    return value.asString();
  if (value.isIntegral())
    return std::to_string(value.asInt64());
  return std::string();
}

_STUDENT_INFO RescanEntry(const Json::Value &item) {
  _STUDENT_INFO entry;
  entry.examNo = Text(item, "examNo");
  entry.name = Text(item, "name");
  entry.studentSecret = Text(item, "studentSecret");
  entry.classId = Text(item, "classId");
  entry.className = Text(item, "className");
  entry.examRoomNo = Text(item, "examRoomNo");
  entry.schoolId = Text(item, "schoolId");
  entry.schoolName = Text(item, "schoolName");
  entry.seatNo = Text(item, "seatNo");
  return entry;
}

// "courseId|templateId" of an entry, as the course combo's items carry it.
std::string ItemData(const _EXAM_SUBJECT &course) {
  // With course "c1" and template "t2" this gives "c1|t2". ApplyRescanList compares only the part
  // after the bar, while RefreshCourseCounts and LoadQuestionTypes compare the whole text, so the
  // format must match what the combo's items hold.
  return course.courseId + "|" + course.paperTemplateId;
}

} // namespace

// Puts entries with a number before those without one; two empty numbers count as equal, which
// keeps the ordering valid for a sort. The comparison is by value, so "9" comes before "10".
bool ContentRescan::CompareExamNo(const _STUDENT_INFO &a, const _STUDENT_INFO &b) {
  if (a.examNo.empty() || b.examNo.empty())
    return !a.examNo.empty() && b.examNo.empty();
  return LeadingValue(a.examNo) < LeadingValue(b.examNo);
}

// Asks for the chosen course's list in the background and hands the answer to ApplyRescanList.
// SubmitDone calls it again after a save, so that the finished items are asked for anew.
int ContentRescan::OnStudentsLoaded() {
  // Each call takes a new number and its answer must still carry the latest one. If calls 4 and 5
  // overlap, answer 4 is dropped even when it comes last, and its error is not shown either.
  const unsigned query = ++m_nRescanQuery;
  auto items = std::make_shared<Json::Value>();
  auto message = std::make_shared<std::string>();
  RunAsync(
      0,
      [items, message, courseId = m_strCourseId](int) {
        return g_NetwkServer->ListRescan(*message, courseId.c_str(), *items);
      },
      [this, items, message, query](int, int result) {
        if (query != m_nRescanQuery)
          return;
        // A failed query leaves the previous list and its rows as they were.
        if (result < 0) {
          ::MessageBox(m_hWnd, message->empty() ? "获取重扫列表失败" : message->c_str(), "错误",
                       MB_ICONERROR);
          return;
        }
        ApplyRescanList(*items);
      });
  return 0;
}

// Replaces the rescan list, then brings the three things that depend on it into line: the secrets
// in m_mapStudents, the count in the course combo and the rows.
void ContentRescan::ApplyRescanList(const Json::Value &items) {
  m_lsRescan.clear();
  {
    const DataLock lock(m_hmData);
    for (const Json::Value &item : items) {
      _STUDENT_INFO entry = RescanEntry(item);
      // SubmitWork reports finished items by studentSecret, so a known student takes over the
      // secret of the rescan item. An examinee missing from m_mapStudents still gets an entry and
      // a row.
      if (const auto student = m_mapStudents.find(entry.examNo); student != m_mapStudents.end())
        student->second.studentSecret = entry.studentSecret;
      m_lsRescan.push_back(std::move(entry));
    }
  }
  for (int i = 0; m_pComboCourse && i < m_pComboCourse->GetCount(); ++i) {
    CControlUI *item = m_pComboCourse->GetItemAt(i);
    const std::string data = item->GetUserData();
    const std::size_t bar = data.find('|');
    if (bar == std::string::npos || data.substr(bar + 1) != m_strTemplateId)
      continue;
    // The item may already show an earlier count. "Math(12)" is cut back to "Math" before the new
    // count goes on, otherwise it would grow to "Math(12)(9)". Only one to five digits in brackets
    // at the very end are matched, so "Math(A)" keeps its name.
    const std::string name = RegexRemove("\\([0-9]{1,5}\\)$", 0, std::string(item->GetText()));
    if (!name.empty() && !m_lsRescan.empty()) {
      const std::string text =
          FormatText("%s(%u)", name.c_str(), static_cast<unsigned>(m_lsRescan.size()));
      item->SetText(text.c_str());
      m_pComboCourse->Invalidate();
    }
    break;
  }
  FillRescanRows();
}

// Returns the next free serial, one more than the number of entries: three entries give 4, with or
// without a list control.
int ContentRescan::FillRescanRows() {
  m_lsRescan.sort(CompareExamNo);
  if (!m_pListResult)
    return static_cast<int>(m_lsRescan.size()) + 1;
  m_pListResult->RemoveAll();
  // The row being edited was one of those just removed, so the pointer must not outlive them.
  m_pEditRow = nullptr;
  int serial = 1;
  for (const _STUDENT_INFO &entry : m_lsRescan) {
    // The row is named by its exam number. AddResultRow finds it by that name when a paper
    // arrives, and RestoreRescanRow uses the name to look the entry up again.
    CListTextElementUI *row = NewPaperRow(entry.examNo);
    row->SetBkColor(kRowPlaceholder);
    m_pListResult->Add(row);
    row->SetText(kColumnCheck, kRowCheckCell);
    row->SetText(kColumnSerial, std::to_string(serial++).c_str());
    // The cells are read as markup, so the platform's text is escaped; a "<" in a name would
    // otherwise be taken for a tag.
    row->SetText(kColumnExamNo, ("<a>" + DuiLib::EscapeMarkup(entry.examNo) + "</a>").c_str());
    row->SetText(kColumnName, DuiLib::EscapeMarkup(entry.name).c_str());
    row->SetText(kColumnRoom, DuiLib::EscapeMarkup(entry.examRoomNo).c_str());
  }
  return serial;
}

void ContentRescan::RefreshCourseCounts() {
  CControlUI *exam = ChosenItem(m_pComboExam);
  if (!exam)
    return;
  auto courses = std::make_shared<std::list<_EXAM_SUBJECT>>();
  // This counter is separate from m_nRescanQuery because SubmitDone starts both queries one after
  // the other, and neither may cancel the other.
  const unsigned query = ++m_nCountsQuery;
  RunAsync(
      0,
      [courses, examId = std::string(exam->GetUserData())](int) {
        std::string message;
        return g_NetwkServer->ListCourses(message, examId.c_str(), *courses, 2);
      },
      [this, courses, query](int, int result) {
        if (query != m_nCountsQuery || result < 0 || !m_pComboCourse)
          return;
        for (const _EXAM_SUBJECT &course : MergeCourseParts(*courses)) {
          // A count of zero gives the bare name, which also wipes a count shown before.
          const std::string text = course.rescanCount != 0
                                       ? FormatText("%s(%u)", course.courseName.c_str(),
                                                    static_cast<unsigned>(course.rescanCount))
                                       : course.courseName;
          for (int i = 0; i < m_pComboCourse->GetCount(); ++i) {
            CControlUI *item = m_pComboCourse->GetItemAt(i);
            if (item->GetUserData() != ItemData(course).c_str())
              continue;
            item->SetText(text.c_str());
          }
          m_pComboCourse->Invalidate();
        }
      });
}

// Empties the map before asking, so types of the previous course are never used for the new one.
// The map stays empty if nothing is chosen or the query fails.
void ContentRescan::LoadQuestionTypes() {
  {
    const DataLock lock(m_hmData);
    m_mapQuestionTypes.clear();
  }
  CControlUI *exam = ChosenItem(m_pComboExam);
  CControlUI *course = ChosenItem(m_pComboCourse);
  if (!exam || !course)
    return;
  auto types = std::make_shared<std::map<std::string, int>>();
  const unsigned query = ++m_nTypesQuery;
  RunAsync(
      0,
      [types, examId = std::string(exam->GetUserData()),
       itemData = std::string(course->GetUserData())](int) {
        std::string message;
        std::list<_EXAM_SUBJECT> courses;
        if (g_NetwkServer->ListCourses(message, examId.c_str(), courses, 0) < 0)
          return -1;
        // By the item's ids: its text carries the rescan count.
        for (const _EXAM_SUBJECT &entry : MergeCourseParts(courses)) {
          if (ItemData(entry) != itemData)
            continue;
          Json::Value questions;
          if (g_NetwkServer->ListObjectiveQuestions(message, entry.paperTemplateId, questions) < 0)
            return -1;
          *types = QuestionTypesOf(questions);
          return 0;
        }
        // A course that is no longer in the exam's list counts as a failure.
        return -1;
      },
      [this, types, query](int, int result) {
        if (query != m_nTypesQuery || result < 0)
          return;
        // The lock is taken only to store the result; the network calls above run without it.
        const DataLock lock(m_hmData);
        m_mapQuestionTypes = std::move(*types);
      });
}
