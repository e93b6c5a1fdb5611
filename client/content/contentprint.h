// The label-printing page: the examinees of the chosen exam, from the platform or from an
// imported CSV file, narrowed by school, category and room; the operator ticks them and
// prints their barcode labels on a label printer with the size and margins of the settings.
#pragma once

#include <content/contentbase.h>
#include <content/listfill.h>
#include <content/studentcsv.h>
#include <control/controlprinter.h>

#include <ui/list.h>

#include <array>
#include <string>
#include <vector>

class ContentPrint : public ContentBase {
public:
  explicit ContentPrint(WindowTask *pTask);
  ~ContentPrint() override;

  // The printer object's refresh timer and listings, then the base's messages.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  // While a job prints, asks whether to end it (No keeps the page); the job handed to the
  // print system is waited for.
  int Deactivate() override;
  int ShutDown() override;
  void OnCourseListLoaded() override;

  void OnSubjectSelect(DuiLib::TNotifyUI &msg);
  void OnSchoolSelect(DuiLib::TNotifyUI &msg);
  void OnRoomSelect(DuiLib::TNotifyUI &msg);
  void OnLabelSizeSelect(DuiLib::TNotifyUI &msg);
  void OnRowLink(DuiLib::TNotifyUI &msg);
  void OnRowFocus(DuiLib::TNotifyUI &msg);
  void OnPrinterSelect(DuiLib::TNotifyUI &msg);
  void OnSearch(DuiLib::TNotifyUI &msg);
  void OnPrint(DuiLib::TNotifyUI &msg);
  void OnCheckOption(DuiLib::TNotifyUI &msg);
  void OnSelectAfter(DuiLib::TNotifyUI &msg);
  void OnImport(DuiLib::TNotifyUI &msg);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  void LoadSchools();
  void LoadRooms();
  void LoadStudents(int nPage);
  void ShowStudents(int nResult);
  void ShowImported(int nFirst);
  void FillImportedSchools();
  // The chosen school's imported rooms, then its rows.
  void FillImportedRooms();
  // The page's rows into the list a slice at a time, numbered from nFirst.
  void ShowRows(int nFirst);
  // The row of m_lsStudent[index] at the end of the list, numbered nFirst + index.
  void AddRow(std::size_t index, int nFirst);
  void EmptyRows();
  // No rows, no ticks, a total of 0.
  void ShowNoRows();
  void ResetTicks();
  void SetTicked(DuiLib::CControlUI *row, bool ticked);
  void ShowSelectedCount();
  void SetLabel(const char *name, int value);
  // Copies, label size and printing only while a printer is listed.
  void UpdatePrintControls();
  // The rows shown: the imported ones, or the platform's.
  void ShowChosenRows();
  // Asks the CSV's missing columns (UI thread): 1 go on, 0 the operator corrects the file,
  // -1 a required one is missing (message set).
  int CheckCsvColumns(const std::array<bool, kStudentCsvColumnCount> &present);
  // Takes a read file's rows when every check passed: its row count, 0 when the operator
  // corrects the file first, -1 with the message set.
  int TakeImport(StudentCsv &csv);
  void OnImported(int nResult);
  void OnPrinted(int nResult);
  std::vector<_STUDENT_LABEL> TickedLabels() const;

  std::vector<_STUDENT_LABEL> m_lsStudent;
  int m_nPage = 1;
  int m_nPageSize = 2147483647;
  int m_nTotal = 0;
  int m_nSelected = 0;
  DuiLib::CListUI *m_pListResult = nullptr;
  DuiLib::CComboUI *m_pComboPrinter = nullptr;
  DuiLib::CComboUI *m_pComboSubject = nullptr;
  DuiLib::CComboUI *m_pComboSchool = nullptr;
  DuiLib::CComboUI *m_pComboRoom = nullptr;
  DuiLib::CComboUI *m_pComboPaper = nullptr;
  ControlPrinter m_printer;
  bool m_bImported = false;
  std::vector<_STUDENT_LABEL> m_lsImported;
  bool m_bPrinting = false;
  ListFill m_fill;
  ListFill m_roomFill; // an import's rooms into ComboRoom

private:
  unsigned m_nLoad = 0; // each school, room or row load's generation; older replies drop
};
