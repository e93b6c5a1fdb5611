// One exam of the exam list: a header row (CCollapseUI) with the exam's facts and, when
// scans of the exam wait for upload on this computer, a link to the local upload page;
// while open, one row per course with its counts, template state and page buttons.
#pragma once

#include <records.h>

#include <ui/layouts.h>
#include <ui/list.h>
#include <ui/progress.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

// Exam id -> course id -> the local store's scans rows that still wait for upload.
using PendingScans = std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>;

// The pending link's name starts so; the exam id follows.
inline constexpr char kPendingLinkMarker[] = "LISTEXAMITEM_SHOW_SCAN_LABEL|";

class CExamItem : public DuiLib::CListContainerElementUI {
public:
  // Asked for an opening item's courses; the page loads them off the UI thread and hands
  // them to ShowCourses.
  using CourseLoader = std::function<void(CExamItem &item, unsigned request)>;

  explicit CExamItem(CourseLoader loader);

  void SetExam(const _EXAM_ITEM &exam, bool bNotFirst, const PendingScans &pending);
  // Opening asks for the courses (every time after a close); closing drops the course rows.
  // Always true, as the list expects.
  bool Expand(bool bExpand = true) override;
  // The courses of request `request`; false (nothing shown) when the item closed or was
  // opened again since.
  bool ShowCourses(const std::list<_EXAM_SUBJECT> &courses, unsigned request);
  void AddCourseRow(const _EXAM_SUBJECT &course);

  static DuiLib::CLabelUI *CreateLabelCell(DuiLib::CContainerUI *parent, int x, int y, int width,
                                           int height, const char *text = nullptr);
  static DuiLib::CProgressUI *CreateProgressCell(DuiLib::CContainerUI *parent, int x, int y,
                                                 int width, int height);
  static const char *CourseStateText(const _EXAM_SUBJECT &course);

  const std::string &ExamId() const { return m_strExamId; }
  bool IsSchoolLevel() const { return m_bSchoolLevel; }
  DuiLib::CContainerUI *CourseContainer() const { return m_pCourses; }

private:
  int ClosedHeight() const { return m_bNotFirst ? 110 : 100; }

  CourseLoader m_loader;
  std::string m_strExamId;
  bool m_bSchoolLevel = false;
  bool m_bNotFirst = false;
  DuiLib::CVerticalLayoutUI *m_pInner = nullptr;
  DuiLib::CVerticalLayoutUI *m_pCourses = nullptr;
  unsigned m_nCourseRequest = 0;
};
