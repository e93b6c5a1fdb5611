// The exam-list page: the user's exams, each opening onto its courses with their counts and
// template state; a course button sends the user to the paper-scan or data-query page with
// the ids handed over, and an exam with scans still to upload here links to the local
// upload page.
#pragma once

#include <content/contentbase.h>
#include <content/examitem.h>
#include <content/listfill.h>

#include <ui/list.h>

#include <string>

class ContentExam : public ContentBase {
public:
  explicit ContentExam(WindowTask *pTask);
  ~ContentExam() override;

  // Handles nothing and leaves the base's messages alone.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;

  // The pending uploads and the exams on the pool, then the list a slice at a time.
  void LoadExamList();

  struct PendingQuery {
    PendingScans scans;
    std::string error; // the store's failure, empty when it answered or is not there
  };
  // The local store's scans rows with pages still to upload: an administrator's ("GLY" in
  // the roles) of every user of this computer, others' of their own.
  static PendingQuery QueryPendingUploads(const std::string &userId, const std::string &roles);

  void OnExamClick(DuiLib::TNotifyUI &msg);
  void OnCourseButton(DuiLib::TNotifyUI &msg);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  // The courses of an opening exam, on the pool.
  void LoadCourses(CExamItem &item, unsigned request);
  void ShowExams(const ExamList &exams, int result);

  DuiLib::CListUI *m_pListExam = nullptr;
  PendingScans m_mapPendingScans;
  ListFill m_fill;

private:
  unsigned m_nListLoad = 0; // each load's generation; replies of older ones are dropped
};
