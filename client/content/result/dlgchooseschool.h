// The batch-recognition page's choice of the one school whose papers it recognises: the
// exam's schools in pinyin order, narrowed as the operator types (the typed characters in
// order anywhere in the name). The list is asked for on the pool; after an empty or failed
// answer it is asked again at most once per operator action, never while a request runs.
#pragma once

#include <network/examareas.h>
#include <skinwindow.h>
#include <windowtask.h>

#include <list>
#include <string>

class ContentBase;

namespace DuiLib {
class CEditUI;
class CListUI;
} // namespace DuiLib

class DlgChooseSchool : public SkinWindow {
public:
  DlgChooseSchool();

  // Runs the dialog over the page's window. *pResult: 0 confirmed, 1 cancelled (left as the
  // caller set it when the window is closed otherwise); *pSchoolId the chosen orgId or "".
  // The object deletes itself when its window goes; the modal result, or -1.
  int DoModal(ContentBase *pParentPage, const std::string &strExamId, std::string *pSchoolId,
              int *pResult);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("ChooseSchoolWindow"); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;

  // The full sorted list (rows 36 high); asks for the schools when none are held.
  void FillSchoolList();
  // The schools whose names hold the typed characters in order (rows 26 high).
  void FilterSchools(const std::string &typed);
  // Asks the platform for the exam's schools on the pool (not while a request runs).
  void RequestSchools();
  void AddRow(const _EXAM_SCHOOL &school, int nPosition, int nHeight);
  void ClearChoice();

  ContentBase *m_pParentPage = nullptr;
  DuiLib::CListUI *m_pListName = nullptr;
  DuiLib::CEditUI *m_pEditNames = nullptr;
  std::string m_strExamId;
  std::string *m_pSchoolIdOut = nullptr;
  int *m_pResultOut = nullptr;
  std::list<_EXAM_SCHOOL> m_lsSchools;

  WindowTask m_task;
  bool m_bRequesting = false;
  bool m_bFullList = false;
  // Counts the operator's presses, keys and text changes; a retry belongs to one of them.
  unsigned m_nActions = 0;
  unsigned m_nRequestedAt = 0;
};
