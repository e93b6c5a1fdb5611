// The disputed-paper page: the papers of the chosen course that recognition left with
// several marks (多选) or none (漏选) on a question, pending or processed, a page at a time;
// one opened in the editor is corrected and posted, which moves it to processed.
#pragma once

#include <content/contentbase.h>
#include <imagehelpers.h>

#include <ui/list.h>

#include <map>
#include <string>
#include <vector>

// The three statuses a view (0 pending, 1 processed) asks for, for 多选 or 漏选.
struct ExceptStatuses {
  int status[3];
};
ExceptStatuses ExceptStatusesOf(int view, bool multiple);
// The status a correction posts for a paper of this status.
int ResolvedExceptStatus(int status, int unchanged);

class ContentExcept : public ContentBase {
public:
  explicit ContentExcept(WindowTask *pTask);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  void OnCourseListLoaded() override;
  void OnCourseSelected(int nArtCategory) override;
  LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

  void OnResultSelect(DuiLib::TNotifyUI &msg);
  void OnPageIndexSelect(DuiLib::TNotifyUI &msg);
  void OnViewSelect(DuiLib::TNotifyUI &msg);
  void OnFilterChange(DuiLib::TNotifyUI &msg);
  void OnPrevPage(DuiLib::TNotifyUI &msg);
  void OnNextPage(DuiLib::TNotifyUI &msg);
  void OnImagePageSelect(DuiLib::TNotifyUI &msg);
  void OnZoom(DuiLib::TNotifyUI &msg);
  void OnRotate(DuiLib::TNotifyUI &msg);
  void OnFit(DuiLib::TNotifyUI &msg);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  void LoadResults(int nPage);
  void ShowPage(int nResult, int nPage, int total);
  void LoadImages(const std::string &examNo);
  void ShowImages(int nResult);
  void LoadObjectiveQuestions();
  void LoadPaperTemplate(int nCategory);
  void Submit(DuiLib::TNotifyUI &msg);
  void OnSubmitted();
  void OnBoxClicked(LPARAM lParam);
  void EmptyList();
  bool ExamAndCourseChosen() const;
  bool MultipleChosen() const;
  void ShowCounts();
  void ShowZoom(int nZoom);
  int ChosenImage() const;

  std::vector<RESULT_DATA> m_lsResult;
  int m_nPage = 1;
  int m_nPageSize = 20;
  DuiLib::CControlUI *m_pSelectedRow = nullptr;
  std::vector<SharedBitmap> m_vecImages;
  _RECOG_ANSWER m_answer;
  RESULT_DATA m_current;
  DuiLib::CComboUI *m_pComboIndex = nullptr;
  DuiLib::CComboUI *m_pComboSelectExcept = nullptr;
  DuiLib::CListUI *m_pListResult = nullptr;
  std::map<std::string, int> m_mapQuestionType;
  std::string m_strTemplate;
  DuiLib::CComboUI *m_pComboPage = nullptr;
  DuiLib::CControlUI *m_pLabelZoom = nullptr;
  int m_nMultiCount = 0;
  int m_nMissCount = 0;
  int m_nView = 0;

private:
  // Each load counts up its generation; a reply whose load was overtaken is dropped.
  unsigned m_nListLoad = 0;
  unsigned m_nImageLoad = 0;
  unsigned m_nTypesLoad = 0;
  unsigned m_nTemplateLoad = 0;
};
