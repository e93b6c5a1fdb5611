// The data-query page: the papers of the chosen course on the platform (or the examinees not
// scanned), page by page and narrowed by query type, county, school, room and exam number;
// the course's counts; a paper opened in the editor and corrected; examinees marked absent;
// the list of those not scanned exported; administrators remove results.
#pragma once

#include <content/contentbase.h>
#include <content/listfill.h>
#include <content/pagenavigator.h>
#include <imagehelpers.h>
#include <network/examareas.h>

#include <ui/list.h>

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What one query type asks the platform for.
struct StatistQuery {
  bool missing = false; // the examinees not scanned
  int status[3] = {0, 1, 2};
  bool absentOnly = false;
  bool offenderOnly = false;
};

inline constexpr int kQueryTypeMissing = 6; // 漏扫
StatistQuery QueryOfType(int type);

class ContentStatist : public ContentBase {
public:
  explicit ContentStatist(WindowTask *pTask);
  ~ContentStatist() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  void OnCourseListLoaded() override;
  void OnCourseSelected(int nArtCategory) override;

  // The numbered page bar.
  void ShowPager(unsigned total);
  void OnIndexClick(DuiLib::TNotifyUI &msg) { m_pager.OnIndexClick(msg); }
  void OnPrevPage(DuiLib::TNotifyUI &msg) { m_pager.OnPrevPage(msg); }
  void OnNextPage(DuiLib::TNotifyUI &msg) { m_pager.OnNextPage(msg); }
  void OnJumpPage(DuiLib::TNotifyUI &msg) { m_pager.OnJumpPage(msg); }
  void OnPageSizeSelect(DuiLib::TNotifyUI &msg) { m_pager.OnPageSizeSelect(msg); }
  void OnPageEditChanged(DuiLib::TNotifyUI &msg) { m_pager.OnPageEditChanged(msg); }

  void OnCountySelect(DuiLib::TNotifyUI &msg);
  void OnSchoolSelect(DuiLib::TNotifyUI &msg);
  void OnRoomSelect(DuiLib::TNotifyUI &msg);
  void OnQueryTypeSelect(DuiLib::TNotifyUI &msg);
  void OnSearch(DuiLib::TNotifyUI &msg);
  void OnSearchAll(DuiLib::TNotifyUI &msg);
  void OnDetailLink(DuiLib::TNotifyUI &msg);
  void OnMarkAllAbsent(DuiLib::TNotifyUI &msg);
  void OnCheckAllRows(DuiLib::TNotifyUI &msg);
  void OnDeleteSelected(DuiLib::TNotifyUI &msg);
  void OnClearSchool(DuiLib::TNotifyUI &msg);
  void OnExport(DuiLib::TNotifyUI &msg);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  void LoadSchools();
  void OnStatistRefresh();
  void LoadCounties();
  void LoadRooms();
  void LoadPermission();
  void ResetCounts();
  void ShowCounts();
  void LoadStudents(unsigned nPage, bool bAllCourses);
  void ShowRows(int nResult, unsigned nPage, unsigned total);
  void LoadImages(const std::string &courseId, const std::string &examNo);
  // The downloaded pages of m_answerShown's paper in the editor.
  void ShowPaperImages();
  void OnEditorReturn(DuiLib::TNotifyUI &msg);
  void MarkAbsent(DuiLib::CListTextElementUI *row);
  void RebuildSchools(const std::string &countyId, bool preselect);
  void ShowEditor(bool bShow);
  bool IsAdministrator() const;
  // The record of the row: the same exam number and the course in its column 4.
  RESULT_DATA *RecordOfRow(DuiLib::CControlUI *row);
  // Runs a removal body on the pool; done: counts and page 1 (after `after`).
  void RunRemoval(Json::Value body, std::function<void()> after);

  bool m_bReadSearchText = false;
  PageNavigator m_pager;
  _RECOG_ANSWER m_answerShown;
  std::vector<RESULT_DATA> m_lsRows;
  std::vector<SharedBitmap> m_vecPaperImages;
  DuiLib::CListUI *m_pListResult = nullptr;
  DuiLib::CContainerUI *m_pWindowEditor = nullptr;
  DuiLib::CComboUI *m_pComboQueryType = nullptr;
  DuiLib::CComboUI *m_pComboCounty = nullptr;
  DuiLib::CComboUI *m_pComboSchool = nullptr;
  DuiLib::CComboUI *m_pComboRoom = nullptr;
  DuiLib::CControlUI *m_pLastRow = nullptr;
  std::string m_strSearchNo;
  bool m_bSearchAllCourses = false;
  bool m_bFirstCounty = true;
  std::vector<_EXAM_SCHOOL> m_lsSchools;
  bool m_bAllSchools = true; // false: the user sees the own school only
  int m_bAllowSignAbsent = 0;
  ListFill m_fill;

private:
  // Each row load counts up its generation: a newer load replaces an older one.
  unsigned m_nRowLoad = 0;
  unsigned m_nSchoolLoad = 0;
  unsigned m_nRoomLoad = 0;
  unsigned m_nCountLoad = 0;
  unsigned m_nImageLoad = 0;
  unsigned m_nPermission = 0;
};
