// The student-setting dialog for an exam number that matches nobody on the platform: the
// operator takes the paper as a temporary student or enters it as a normal student of a
// class (with the exam's course choices where it has them); the caller saves the latter.
// Class and student lists are asked for on the pool while the dialog stays responsive.
#pragma once

#include <skinwindow.h>
#include <windowtask.h>

#include <string>

namespace DuiLib {
class CComboUI;
class CControlUI;
} // namespace DuiLib

// The dialog's outcome, in the shape of _STUDENT_INFO (one int, nine texts).
struct StudentSetResult {
  int kind = 0; // 0 cancelled, 1 temporary student, 2 normal student
  std::string examNo;
  std::string accountId;
  std::string name;
  std::string schoolId;
  std::string examRoomNo;
  std::string classId;
  std::string className;
  std::string courseList; // compact JSON array of course names, empty when none ticked
  std::string courseGroup;
};

class DlgStudentSet : public SkinWindow {
public:
  DlgStudentSet();

  // Runs the dialog over the owner panel's window; the outcome goes to *pResult. The object
  // deletes itself when its window goes; the modal result, or -1 when it could not be made.
  int DoModal(DuiLib::CControlUI *pOwner, const std::string &strExamNo,
              const std::string &strSchoolName, const std::string &strSchoolId,
              const std::string &strExamId, StudentSetResult *pResult, int nCategory, int nSkinId);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("TemplateConfigWindow"); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  void LoadClasses();
  void LoadClassStudents(const std::string &classId);
  // The course options and course group for the exam's course-choice kind.
  void ShowCourseChoice();
  void OnOk();
  bool HasCourseChoice() const { return m_nCourseKind == 10 || m_nCourseKind == 20; }

  DuiLib::CControlUI *m_pOwner = nullptr;
  std::string m_strSchoolName;
  std::string m_strSchoolId;
  std::string m_strExamNo;
  std::string m_strExamId;
  StudentSetResult *m_pResult = nullptr;
  int m_nCategory = 0;
  int m_nCourseKind = 1;
  DuiLib::CComboUI *m_pComboClass = nullptr;
  DuiLib::CComboUI *m_pComboName = nullptr;
  DuiLib::CComboUI *m_pComboCourseGroup = nullptr;
  // The number of course options filled from the page's course combo.
  int m_nCourseCount = 0;

  WindowTask m_task;
  // One student list at a time; a class chosen meanwhile is loaded when it is back.
  bool m_bLoadingStudents = false;
  std::string m_strStudentsClass;
};
