// The label page's printer object: keeps the page's printer combo filled with the supported
// printers (listed off the UI thread every 3 seconds), takes the label size and prints.
#pragma once

#include <control/printermanager.h>
#include <windowtask.h>

#include <ui/combo.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// A printer as the combo lists it: the shown name and its port.
struct PrinterChoice {
  std::string name;
  std::string port;
};

class ControlPrinter {
public:
  static constexpr UINT_PTR kRefreshTimer = 1001;
  static constexpr UINT kRefreshMilliseconds = 3000;

  ControlPrinter();
  virtual ~ControlPrinter();
  ControlPrinter(const ControlPrinter &) = delete;
  ControlPrinter &operator=(const ControlPrinter &) = delete;

  // The page chains its window messages here: WM_TIMER and the listing's completion.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult, DWORD dwMsgMapID = 0);

  int Attach(DuiLib::CComboUI *combo);
  // Starts the listing and its timer, or stops both.
  int EnableRefresh(int enable);
  int OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  // The combo's chosen printer (UI thread), taken before a job starts.
  std::optional<PrinterChoice> ChosenPrinter() const;
  // Any thread: -1200 when no printer was chosen, else the manager's result. Listings wait
  // until the job has gone.
  int Print(std::string &message, const std::optional<PrinterChoice> &printer, int copies,
            std::vector<_STUDENT_LABEL> labels);
  int SetLayout(int width, int height, int column, int courseClass, int unprintable0,
                int unprintable1, int unprintable2, int unprintable3);
  int GetLabelSizeName(int index, const char *&name) const;

private:
  void AddPrinters(const std::list<_PRINTER_ENTRY> &entries, int previousSelection);
  HWND PageWindow() const;
  void KillRefreshTimer();

  std::atomic<int> m_bRefresh{0};
  std::atomic<int> m_nPrinting{0};
  UINT_PTR m_uTimer = 0;
  HWND m_hTimerWindow = nullptr; // the window the timer was set on
  DuiLib::CComboUI *m_pCombo = nullptr;
  PrinterManager m_manager;
  WindowTask m_listing;
};
