// Absent examinees of a room: the operator marks placeholder rows (all ticked ones, or one
// through its link) as absent once the platform has said which of them already have a
// submitted paper. Each becomes a paper without images, saved with the batch.
#include <content/result/contentpattern.h>

#include <content/result/paperrows.h>

#include <applogger.h>
#include <content/result/examnocheck.h>
#include <content/result/rowcolours.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>

#include <json/value.h>

#include <ui/markup_text.h>

#include <win/desktop.h>

using namespace DuiLib;

namespace {

constexpr char kNetworkFailure[] = "网络异常, 请稍后重试！";
constexpr char kForceQuestion[] =
    "下列考生中存在已扫描的答题卡数据：\r\n%s\r\n是否全部强制覆盖并标记为缺考？";
constexpr std::size_t kForceQuestionBytes = 1024;

// The tick is kept in the row's user data as "1"; MarkAbsent writes "0" back once the row's paper
// exists.
bool IsTicked(const CControlUI *row) { return row->GetUserData() == "1"; }

std::string TextOf(const Json::Value &number) {
  return number.isString() ? number.asString() : number.toStyledString();
}

} // namespace

std::string ForceAbsentQuestion(const std::vector<std::string> &numbers) {
  // Room for the text around the list, its terminator and the count's tail.
  const std::string tail = FormatText("…共%d名", static_cast<int>(numbers.size()));
  // The minus 2 takes out the "%s" that the list replaces, the plus 1 counts the terminating zero.
  // Sizes are bytes, not characters.
  const std::size_t frame = std::char_traits<char>::length(kForceQuestion) - 2 + 1;
  std::string list;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string next = (i == 0 ? "" : "，") + numbers[i];
    // The last number needs no space for the tail, since nothing is cut after it. With a frame of
    // 100 and a tail of 8 bytes, a middle number may bring the list to 916 bytes and the last one
    // to 924. A list that stops early therefore still has space for its tail.
    const bool last = i + 1 == numbers.size();
    // The whole list fits, or it stops before a number that would leave no room for the tail.
    if (frame + list.size() + next.size() + (last ? 0 : tail.size()) > kForceQuestionBytes) {
      list += tail;
      break;
    }
    list += next;
  }
  return FormatText(kForceQuestion, list.c_str());
}

int ContentPattern::GetRosterCategory(const std::string &examNo) const {
  const _STUDENT_INFO *student = RosterEntry(examNo);
  return student ? student->nCategory : 0;
}

// Looks only in the room m_strRoomNo, by a linear search that skips null entries. The pointer
// belongs to the roster, so use it at once and look it up again after a wait, as AddAbsentPaper
// does.
const _STUDENT_INFO *ContentPattern::RosterEntry(const std::string &examNo) const {
  const auto room = m_mapRoomStudents.find(m_strRoomNo);
  if (room == m_mapRoomStudents.end())
    return nullptr;
  for (const _STUDENT_INFO *student : room->second.students)
    if (student && student->examNo == examNo)
      return student;
  return nullptr;
}

// Both callers test m_pListResult first, because the loop dereferences it. One row in the error
// colour blocks the marking even when that row isn't ticked.
bool ContentPattern::AbsentMarkingAllowed() {
  if (m_nScanState == 1) {
    ::MessageBox(m_hWnd, "请扫描完成后再标记缺考！", "提示", MB_OK);
    return false;
  }
  for (int i = 0; i < RowCount(); ++i)
    if (m_pListResult->GetItemAt(i)->GetBkColor() == kRowError) {
      ::MessageBox(m_hWnd, "请处理完异常答题卡后再标记缺考！", "提示", MB_OK);
      return false;
    }
  return true;
}

// The lambda works on the caller's arrays and the local error text by reference, which holds
// because this frame stays until RunServingMessages returns. Courses are asked in order and the
// first failure ends the round; an empty list of asks gives 0.
int ContentPattern::AskCheckExist(const std::vector<std::pair<std::string, Json::Value *>> &asks) {
  std::string error;
  const CheckOverlay overlay(this);
  return RunServingMessages([&] {
    for (const auto &[courseId, numbers] : asks) {
      const int result = g_NetwkServer->CheckExist(error, courseId.c_str(), *numbers);
      if (result != 200) {
        AppLogger::Instance()->Log(kLogError, "absent check failed (%d): %s", result,
                                   error.c_str());
        // Callers test for a negative result, so a positive status such as 500 is turned into -1;
        // passed on as it is, it would count as success.
        return result < 0 ? result : -1;
      }
    }
    return 0;
  });
}

// Builds the paper from the row's cells, stripped of markup so that the number matches the roster
// and the map key. The node is handed to the row and the room map and is not freed here.
void ContentPattern::AddAbsentPaper(CListTextElementUI *row) {
  auto *node = new _RESULT_NODE;
  node->answer.examNo = DuiLib::StripMarkup(row->GetText(kColumnExamNo));
  node->answer.notFound = 0;
  node->answer.isAbsent = 1;
  node->answer.isOffender = 0;
  node->answer.statusFlag = 0;
  _STUDENT_INFO &student = node->student;
  student.examNo = node->answer.examNo;
  student.name = DuiLib::StripMarkup(row->GetText(kColumnName));
  student.examRoomNo = DuiLib::StripMarkup(row->GetText(kColumnRoom));
  // The row shows just number, name and room; seat, school, class and category come from the
  // roster and keep their defaults for an examinee it doesn't list.
  if (const _STUDENT_INFO *listed = RosterEntry(student.examNo)) {
    student.seatNo = listed->seatNo;
    student.schoolId = listed->schoolId;
    student.schoolName = listed->schoolName;
    student.classId = listed->classId;
    student.className = listed->className;
    student.nCategory = listed->nCategory;
  }
  AddResultRow(node, 2, 1, 0);
  {
    // Recognition workers write the map too: sheets queued before may still be read.
    const DataLock lock(m_hmData);
    m_mapRoomPapers[student.examNo] = node;
  }
  const PageSelection selection = CurrentSelection();
  AppLogger::Instance()->Log(
      kLogInfo, "手动设置未扫描试卷为缺考，用户:“%s”，考试:“%s”，科目:“%s”，考生:“%s”，考号:“%s”",
      g_strUserName.c_str(), selection.examText.c_str(), selection.courseText.c_str(),
      student.name.c_str(), student.examNo.c_str());
}

// Nothing in the list changes until every check and question has passed, so each early return
// leaves the rows as they were.
void ContentPattern::MarkAbsent() {
  if (!m_pListResult || !AbsentMarkingAllowed())
    return;
  std::vector<CListTextElementUI *> ticked;
  // Runs from the bottom up, so the papers are later added in that order too.
  for (int i = RowCount() - 1; i >= 0; --i) {
    auto *row = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(i));
    if (!row || !IsTicked(row))
      continue;
    // One ticked row that isn't a placeholder refuses the whole selection, not just that row.
    if (row->GetBkColor() != kRowPlaceholder) {
      ::MessageBox(m_hWnd, "选中的数据中包含已扫描数据，请重新选择！", "提示", MB_OK);
      return;
    }
    ticked.push_back(row);
  }
  if (ticked.empty()) {
    ::MessageBox(m_hWnd, "请先选中要标记为缺考的未扫描数据！", "提示", MB_OK);
    return;
  }
  if (::MessageBox(m_hWnd, "是否将选中的未扫描数据全部标记为缺考？", "提示", MB_YESNO) != IDYES)
    return;

  // A split course asks each category under its own half.
  const bool split = m_strCourseId.find(':') != std::string::npos;
  Json::Value general(Json::arrayValue), arts(Json::arrayValue), science(Json::arrayValue);
  std::vector<CListTextElementUI *> placeholders;
  for (CListTextElementUI *row : ticked) {
    // A ticked row without the set-absent link in its column is passed over without a message.
    if (row->GetText(kColumnAbsent) != kSetAbsentLink)
      continue;
    placeholders.push_back(row);
    const std::string examNo(DuiLib::StripMarkup(row->GetText(kColumnExamNo)));
    // An unsplit course gives category 0, which puts every number into general. In a split course
    // category 1 goes to arts and is asked under part 1 of the course id, category 2 to science
    // under part 2.
    const int category = split ? GetRosterCategory(examNo) : 0;
    (category == 1 ? arts : category == 2 ? science : general).append(examNo);
  }
  // Holds pointers to the local arrays: CheckExist gets them writable, and what they contain
  // afterwards is read below as the numbers that already have a paper.
  std::vector<std::pair<std::string, Json::Value *>> asks;
  if (!split) {
    asks.emplace_back(m_strCourseId, &general);
  } else {
    // A half without numbers causes no request.
    if (!arts.empty())
      asks.emplace_back(GetColonPart(m_strCourseId, 1), &arts);
    if (!science.empty())
      asks.emplace_back(GetColonPart(m_strCourseId, 2), &science);
  }
  if (AskCheckExist(asks) < 0) {
    ::MessageBox(m_hWnd, kNetworkFailure, "提示", MB_OK);
    return;
  }
  // Joined after the asking, so that one question covers both halves.
  if (split) {
    for (const Json::Value *part : {&arts, &science})
      for (const Json::Value &number : *part)
        general.append(number);
  }
  // With no number left the marking goes ahead without a second question. Answering no cancels the
  // whole selection, including examinees the question doesn't name.
  if (!general.empty()) {
    std::vector<std::string> numbers;
    for (const Json::Value &number : general)
      numbers.push_back(TextOf(number));
    if (::MessageBox(m_hWnd, ForceAbsentQuestion(numbers).c_str(), "提示", MB_YESNO) != IDYES)
      return;
  }
  for (CListTextElementUI *row : placeholders) {
    AddAbsentPaper(row);
    // Clears the tick, or the next MarkAbsent would pick this row up again.
    row->SetBkImage(kRowCheckImage);
    row->SetUserData("0");
  }
}

// The variant for one row: it confirms first, then asks the platform, then asks again if a paper
// exists. The tick plays no part here.
void ContentPattern::MarkAbsentRow(CListTextElementUI *row) {
  if (!row || !m_pListResult || !AbsentMarkingAllowed())
    return;
  const std::string examNo(DuiLib::StripMarkup(row->GetText(kColumnExamNo)));
  if (::MessageBox(m_hWnd,
                   FormatText("是否确定将该考生：【%s】标记为缺考？", examNo.c_str()).c_str(),
                   "提示", MB_YESNO) != IDYES)
    return;
  const _STUDENT_INFO *listed = RosterEntry(examNo);
  const std::string courseId = listed ? GetColonPart(m_strCourseId, listed->nCategory) : "";
  Json::Value numbers(Json::arrayValue);
  numbers.append(examNo);
  if (AskCheckExist({{courseId, &numbers}}) < 0) {
    ::MessageBox(m_hWnd, kNetworkFailure, "提示", MB_OK);
    return;
  }
  // The array held one number before the call; if it is still non-empty, that examinee has a
  // submitted paper and the operator must agree to override it.
  if (!numbers.empty() &&
      ::MessageBox(m_hWnd,
                   FormatText("该考生【%s】存在已扫描的答题卡数据，\r\n是否强制覆盖并标记为缺考？",
                              examNo.c_str())
                       .c_str(),
                   "提示", MB_YESNO) != IDYES)
    return;
  AddAbsentPaper(row);
}
