// The exam-number check shared by the result editor and the duplicate-number editor: the
// local format test, the platform's verdict on a typed number read strictly, the student
// saves and joins it leads to, and the check that no other paper of the list holds the
// number. Platform calls run on the pool while the UI thread keeps serving its messages.
#pragma once

#include <records.h>

#include <json/value.h>

#include <functional>
#include <list>
#include <string>

struct StudentSetResult;
class ContentBase;

namespace DuiLib {
class CControlUI;
}

// The page that holds the control, or null.
ContentBase *EnclosingPage(DuiLib::CControlUI *control);

// Holds the page's data mutex (when there is one) while papers of its list are read or
// changed.
class DataLock {
public:
  explicit DataLock(HANDLE mutex);
  ~DataLock();
  DataLock(const DataLock &) = delete;
  DataLock &operator=(const DataLock &) = delete;

private:
  HANDLE m_mutex;
};

// Shows the page's loading overlay while the platform is asked (nothing without a page).
class CheckOverlay {
public:
  explicit CheckOverlay(ContentBase *page);
  ~CheckOverlay();
  CheckOverlay(const CheckOverlay &) = delete;
  CheckOverlay &operator=(const CheckOverlay &) = delete;

private:
  ContentBase *m_page;
};

// The platform's verdict on a typed exam number (the check's data object).
struct ScanStudentCheck {
  int validType = 0; // 1 wrong number, 2 matched, 3 other category, 4 nobody, 5 other
                     // school, 6 on the platform but not in the course; others accepted
  std::string examStudentId;
  std::string schoolId;
  std::string schoolName;
  std::string classId;
  std::string className;
  std::string name;
  std::string examRoomNo;
  std::string examSeatNo;
  Json::Value reply; // the data object as it came
};

// True as soon as a byte of 0x80 or above follows another such byte: any character beyond
// ASCII in UTF-8 text.
bool HasDoubleByteText(const std::string &text);

// Runs the work on the pool and serves the calling thread's messages until it is done; the
// work's result. A quit message met meanwhile is posted again once the work is done.
int RunServingMessages(const std::function<int()> &work);

// Asks the platform about the number. A reply without a data object or `validType`, or with
// a member of the wrong type, fails with "invalid json format". Negative on failure with the
// text in message; otherwise the platform's result.
int CheckScanStudent(std::string &message, const std::string &courseId, const std::string &examNo,
                     const std::string &schoolId, ScanStudentCheck &check);

// Saves a student entered in the student-setting dialog: accountId, classId,
// templateCourseId, examId, examNo, examRoomNo, then joinCourseNameList (the result's course
// list parsed, only when it is not empty) and courseChooseTrendStr (only when not empty).
Json::Value SaveStudentBody(const StudentSetResult &result, const std::string &courseId,
                            const std::string &examId);
int SaveScanStudent(std::string &message, const Json::Value &body);
// Joins the checked student to the course.
int JoinScanStudent(std::string &message, const std::string &examStudentId,
                    const std::string &courseId);

// "准考证号 %s 在系统匹配考生为：\n%s %s \n考室：%s\n座位：%s\n" followed by the tail.
std::string MatchedStudentText(const std::string &examNo, const ScanStudentCheck &check,
                               const char *tail);

// "识别出该考号(<number>)已在列表~" when a paper of the list other than this one has a
// student with that number; empty otherwise.
std::string NumberInListText(const std::list<_RESULT_NODE *> *pNodes, const _RESULT_NODE *pNode,
                             const std::string &examNo);
