// The scan progress page: how far scanning and uploading have come for the chosen exam, by
// course, by school or by county; rows of the school and county views open detail lines,
// course rows of one course and detail lines link to the data-query page. The school views
// come a page at a time with the page bar, and a search narrows a course to one school.
#pragma once

#include <content/contentbase.h>
#include <content/listfill.h>
#include <content/pagenavigator.h>
#include <content/progressstatistics.h>

#include <ui/edit.h>
#include <ui/list.h>

#include <memory>
#include <string>

class ContentProgress : public ContentBase {
public:
  explicit ContentProgress(WindowTask *pTask);
  ~ContentProgress() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  void OnCourseListLoaded() override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  // Enter, Up, Down (key codes) and a plain left press (button flags 1) while the school
  // results are open; true when the input was taken.
  virtual bool OnListInput(UINT uMsg, WPARAM nValue);

  void OnConditionSelect(DuiLib::TNotifyUI &msg);
  void OnCourseDetailSelect(DuiLib::TNotifyUI &msg);
  void OnDetailClick(DuiLib::TNotifyUI &msg);
  void OnDetailLink(DuiLib::TNotifyUI &msg);
  void OnSchoolSearchChanged(DuiLib::TNotifyUI &msg);
  void OnSchoolSearchFocus(DuiLib::TNotifyUI &msg);
  void OnSchoolSearchAll(DuiLib::TNotifyUI &msg);
  void OnIndexClick(DuiLib::TNotifyUI &msg) { m_pager.OnIndexClick(msg); }
  void OnPrevPage(DuiLib::TNotifyUI &msg) { m_pager.OnPrevPage(msg); }
  void OnNextPage(DuiLib::TNotifyUI &msg) { m_pager.OnNextPage(msg); }
  void OnJumpPage(DuiLib::TNotifyUI &msg) { m_pager.OnJumpPage(msg); }
  void OnPageSizeSelect(DuiLib::TNotifyUI &msg) { m_pager.OnPageSizeSelect(msg); }
  void OnPageEditChanged(DuiLib::TNotifyUI &msg) { m_pager.OnPageEditChanged(msg); }

  DUI_DECLARE_MESSAGE_MAP()

protected:
  // The query of the chosen condition: course sums, the first school page or county sums.
  void RunQuery();
  void QuerySchools(unsigned nPage);
  void QueryCourses(const std::string &courseId, const std::string &schoolId, unsigned nPage);
  // One page of per-school rows for the course (all courses when empty) and the school (all
  // when empty); a user of one school asks for that school.
  void RunPagedQuery(const std::string &courseId, std::string schoolId, unsigned nPage,
                     bool bSortByName, const char *pText);
  void ShowPager(unsigned total);
  // The rows of m_listStatistics, a slice at a time.
  void FillList();
  void ToggleDetail(DuiLib::CControlUI *row);
  void CloseDetail(DuiLib::CContainerUI *row);
  void OpenDetail(DuiLib::CContainerUI *row, int index);
  void AddDetailLines(DuiLib::CContainerUI *row, const std::list<_SCAN_STATISTICS> &records);
  // The school search.
  void ResetSchoolSearch();
  void LoadSchoolTable();
  void ApplyCourseFilter();
  void SearchSchools(const std::string &text);
  void ShowSchoolResults();
  // The result list holds at most this many schools (and "全部").
  static constexpr std::size_t kMostResults = 50;
  void ApplyChosenSchool();
  bool OnResultItemEvent(void *pParam);
  DuiLib::CListLabelElementUI *AddResult(const std::string &text, const std::string &id, bool tip);

  AreaScope ScopeOfChosenExam() const;
  bool ChosenExamIsLevelZero() const;

  int m_nCondition = 0; // 0 by course, 1 by school, 2 by county
  StatisticsList m_listStatistics;
  PageNavigator m_pager;
  SchoolTable m_mapSchools;
  int m_nHotSchool = 0;
  DuiLib::CComboUI *m_pComboCondition = nullptr;
  DuiLib::CComboUI *m_pComboCourseDetail = nullptr;
  DuiLib::CListUI *m_pListItem = nullptr;
  DuiLib::CListUI *m_pResultSchoolList = nullptr;
  DuiLib::CEditUI *m_pEditSchoolSearch = nullptr;
  ListFill m_fill;

private:
  void SetVisible(const char *name, bool visible);
  // Each load counts up its generation: a reply whose load was overtaken is dropped.
  unsigned m_nQuery = 0;
  unsigned m_nDetail = 0;
  unsigned m_nSchoolLoad = 0;
};
