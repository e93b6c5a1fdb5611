/*
 * Builds one exam's entry for the exam list, with a header that stays and course rows that come
 * and go. SetExam makes the inner column and the header and must run first, because ShowCourses
 * refuses to work without that column. Opening through Expand raises a request number and passes
 * it to the loader. The answer comes back through ShowCourses, which adds rows if the number is
 * still current. Opening and closing both set the item's fixed height again, so the height has to
 * match the rows present.
 */
#include <content/examitem.h>

#include <content/collapseui.h>

#include <ui/button.h>
#include <ui/label.h>

#include <cstdio>

using namespace DuiLib;

namespace {

constexpr DWORD kLineColor = 0xFFDDDEDF;
constexpr DWORD kBarColor = 0xFF2F6FB7;
constexpr int kRowHeight = 100;
constexpr int kSeparatorHeight = 10;

// The format must hold exactly one %s. Results longer than 511 bytes are cut, which can split a
// multi-byte character.
std::string Format(const char *format, const std::string &value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

std::string Counts(int done, int total) {
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u", static_cast<unsigned>(done),
                static_cast<unsigned>(total));
  return text;
}

// Truncated; 0 when there is nothing to count.
int Percent(int done, int total) {
  // The product is formed in 64 bits, so large counts do not overflow before the division. 2 of 3
  // gives 66, and more done than total gives over 100.
  return total == 0 ? 0 : static_cast<int>(static_cast<long long>(done) * 100 / total);
}

// The format takes one %u and writes its own percent sign as %%, so "(%u%%)" with 66 becomes
// "(66%)".
std::string PercentText(const char *format, int percent) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(percent));
  return text;
}

// Returns the cell it was given, so that AddCourseRow can go on to set the font in the same
// expression.
CLabelUI *Named(CLabelUI *cell, const char *name, const std::string &userData) {
  cell->SetName(name);
  cell->SetUserData(userData.c_str());
  return cell;
}

CButtonUI *PageButton(const char *name, const char *text) {
  auto *button = new CButtonUI;
  button->SetName(name);
  button->SetText(text);
  button->SetFixedWidth(116);
  button->SetMaxHeight(32);
  // 33 px above a button 32 high leaves 35 below it in a 100 px row, which puts it near the
  // middle. The 29 keeps a gap on its right.
  button->SetAttribute("padding", "0,33,29,0");
  button->SetBkImage("file='image\\CTRL_CORNOR4.png' corner='16,16,16,16'");
  button->SetTextColor(0xFFFFFFFF);
  return button;
}

// A floating cell at (x, y) in its row; a size of 0 or less leaves that side to the layout.
template <typename Cell>
Cell *PlaceCell(CContainerUI *parent, Cell *cell, int x, int y, int width, int height) {
  // Floating takes the cell out of the parent's flow, so cells may overlap and their place does
  // not depend on the order they are added.
  cell->SetFloat(true);
  cell->SetFixedXY(SIZE{x, y});
  if (width > 0)
    cell->SetFixedWidth(width);
  if (height > 0)
    cell->SetFixedHeight(height);
  parent->Add(cell);
  return cell;
}

} // namespace

CExamItem::CExamItem(CourseLoader loader) : m_loader(std::move(loader)) { SetBkColor(0xFFF3F6FF); }

CLabelUI *CExamItem::CreateLabelCell(CContainerUI *parent, int x, int y, int width, int height,
                                     const char *text) {
  auto *cell = PlaceCell(parent, new CLabelUI, x, y, width, height);
  if (text)
    cell->SetText(text);
  return cell;
}

CProgressUI *CExamItem::CreateProgressCell(CContainerUI *parent, int x, int y, int width,
                                           int height) {
  return PlaceCell(parent, new CProgressUI, x, y, width, height);
}

const char *CExamItem::CourseStateText(const _EXAM_SUBJECT &course) {
  // The order decides: a course with both flags set shows the answer card text, and the template
  // flag counts only without a related card.
  if (course.hasRelatedAnswerCard)
    return "已关联答题卡，可前往试卷扫描";
  if (course.hasSetTemplate)
    return "请扫描答题卡";
  return "模板设置未完成";
}

void CExamItem::SetExam(const _EXAM_ITEM &exam, bool bNotFirst, const PendingScans &pending) {
  // Each call adds a fresh column, so an item is meant to be filled once.
  m_pInner = new CVerticalLayoutUI;
  Add(m_pInner);
  if (bNotFirst) {
    auto *separator = new CControlUI;
    separator->SetFixedHeight(kSeparatorHeight);
    separator->SetBkColor(0xFFECECEC);
    separator->SetBorderColor(kLineColor);
    separator->SetBorderSize(RECT{0, 0, 0, 1});
    m_pInner->Add(separator);
  }

  auto *header = new CCollapseUI;
  header->SetFixedHeight(kRowHeight);
  header->SetBkColor(0xFFFFFFFF);
  header->SetBorderColor(kLineColor);
  header->SetBorderSize(RECT{0, 0, 0, 2});
  m_pInner->Add(header);
  CreateLabelCell(header, 20, 0, 600, 100, exam.name.c_str())->SetFont(1);
  CreateLabelCell(header, 20, 23, 200, 100, Format("参考年级:%s", exam.gradeName).c_str());
  CreateLabelCell(header, 160, 23, 100, 100, Format("参考学校:%s", exam.schoolCountText).c_str());
  CreateLabelCell(header, 300, 23, 200, 100, Format("考试时间:%s", exam.startTime).c_str());
  // An exam with an entry but no courses in it gets no link, which also makes begin() valid in the
  // block.
  if (auto found = pending.find(exam.id); found != pending.end() && !found->second.empty()) {
    // The first row of the course whose id sorts first (the map keeps them in that order).
    const std::vector<std::int64_t> &rows = found->second.begin()->second;
    CLabelUI *link = CreateLabelCell(header, 500, 23, 300, 100,
                                     "当前设备存在未上传的扫描数据（<a>立即前往上传</a>）");
    link->SetShowHtml(true);
    // The name carries the exam id behind the marker, and the user data one waiting row's id, or
    // nothing when that course has no rows.
    link->SetName((kPendingLinkMarker + exam.id).c_str());
    link->SetUserData(rows.empty() ? "" : std::to_string(rows.front()).c_str());
  }
  header->Add(new CControlUI);
  auto *toggle = new CButtonUI;
  toggle->SetName("ButtonExam");
  toggle->SetFixedWidth(18);
  toggle->SetMaxHeight(18);
  toggle->SetAttribute("padding", "0,53,29,0");
  toggle->SetBkImage("image\\CTRL_CHECK2_FORE.png");
  // The button leads back to its item through this pointer, which holds as long as the item lives.
  toggle->SetTag(reinterpret_cast<UINT_PTR>(this));
  header->Add(toggle);

  // AddCourseRow reads the id and the level later, and ClosedHeight reads m_bNotFirst below, so
  // these are set before the height.
  m_strExamId = exam.id;
  m_bSchoolLevel = exam.isLevel4;
  m_bNotFirst = bNotFirst;
  // The first item has no separator: 100 high, not the 110 of the others.
  SetFixedHeight(ClosedHeight());
}

bool CExamItem::Expand(bool bExpand) {
  ++m_nCourseRequest; // a reply still on its way is for an earlier opening
  if (!bExpand) {
    m_bExpanded = false;
    if (m_pCourses) {
      m_pInner->Remove(m_pCourses);
      // Cleared so that ShowCourses can build rows again at the next opening.
      m_pCourses = nullptr;
    }
    SetFixedHeight(ClosedHeight());
    return true;
  }
  // With rows already shown there is nothing to ask for. Open but still without rows, the item
  // asks again under the new number, and the earlier reply is refused.
  if (m_bExpanded && m_pCourses)
    return true;
  // Set before the loader runs, because a loader that answered at once would otherwise be refused
  // by ShowCourses.
  m_bExpanded = true;
  if (m_loader)
    m_loader(*this, m_nCourseRequest);
  return true;
}

bool CExamItem::ShowCourses(const std::list<_EXAM_SUBJECT> &courses, unsigned request) {
  // Beside late replies this turns away a second reply to the same request, which would find
  // m_pCourses set and must not add the rows twice.
  if (!m_bExpanded || request != m_nCourseRequest || m_pCourses || !m_pInner)
    return false;
  m_pCourses = new CVerticalLayoutUI;
  m_pInner->Add(m_pCourses);
  for (const _EXAM_SUBJECT &course : courses)
    AddCourseRow(course);
  const int count = static_cast<int>(courses.size());
  m_pCourses->SetFixedHeight(kRowHeight * count);
  // Three courses take 300, the header makes it 400 and a separator 410. An empty list leaves the
  // height of a closed item.
  SetFixedHeight(kRowHeight * (count + 1) + (m_bNotFirst ? kSeparatorHeight : 0));
  return true;
}

// Needs m_pCourses, which ShowCourses creates before its loop.
void CExamItem::AddCourseRow(const _EXAM_SUBJECT &course) {
  auto *row = new CHorizontalLayoutUI;
  row->SetFixedHeight(kRowHeight);
  row->SetBorderColor(kLineColor);
  row->SetBorderSize(RECT{1, 0, 0, 2});
  m_pCourses->Add(row);

  Named(CreateLabelCell(row, 20, 0, 160, 100, Format("【%s】", course.courseName).c_str()),
        "ExamID", m_strExamId)
      ->SetFont(1);
  // The counts stand 15 px above the row's middle. A float's negative y counts from the
  // bottom here, so the cell starts at the top, 30 px shorter: its centred text stays put.
  Named(CreateLabelCell(row, 160, 0, 200, 70, Counts(course.scanCount, course.totalCount).c_str()),
        "CourseID", course.courseId)
      ->SetFont(1);
  const int percent = Percent(course.scanCount, course.totalCount);
  Named(
      CreateLabelCell(row, 160, 10, 200, 100, PercentText("扫描上传完成量(%u%%)", percent).c_str()),
      "LayoutID", course.paperTemplateId);
  CProgressUI *bar = CreateProgressCell(row, 160, 70, 200, 8);
  bar->SetBkColor(0xFFCCCCCC);
  bar->SetForeColor(kBarColor);
  bar->SetValue(percent);
  // A school-level exam gets a second column at x 400 with the school's own counts, which is why
  // the state text below moves from 440 to 680.
  if (m_bSchoolLevel) {
    Named(CreateLabelCell(row, 400, 0, 200, 70,
                          Counts(course.schoolScanCount, course.schoolTotalCount).c_str()),
          "SchCourseID", course.courseId)
        ->SetFont(1);
    const int own = Percent(course.schoolScanCount, course.schoolTotalCount);
    Named(CreateLabelCell(row, 400, 10, 200, 100,
                          PercentText("本校扫描上传完成量(%u%%)", own).c_str()),
          "SchLayoutID", course.paperTemplateId);
    CProgressUI *ownBar = CreateProgressCell(row, 400, 70, 200, 8);
    ownBar->SetBkColor(0xFFCCCCCC);
    ownBar->SetForeColor(kBarColor);
    ownBar->SetValue(own);
  }
  CreateLabelCell(row, m_bSchoolLevel ? 680 : 440, 0, 360, 100, CourseStateText(course))
      ->SetName("CourseStateText");
  // An unsized control takes the width left over in the row and so pushes the two page buttons to
  // the right edge.
  row->Add(new CControlUI);
  row->Add(PageButton("ButtonResult", "试卷扫描"));
  row->Add(PageButton("ButtonStatist", "数据查询"));
}
