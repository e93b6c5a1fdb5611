// The exam-list page: the user's exams with their courses, from which a course button
// sends the user to another page with its ids handed over.
#pragma once

#include <content/contentbase.h>

class ContentExam : public ContentBase {
public:
  explicit ContentExam(WindowTask *pTask);
  // Handles nothing and leaves the base's messages alone.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
};
