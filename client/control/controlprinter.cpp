/*
 * Keeps a combo box supplied with the printers its manager finds and passes label jobs on to that
 * manager. While refreshing is on, a window timer posts a listing, whose outcome comes back as a
 * window message through ProcessWindowMessage and is then added to the combo. Attach has to come
 * before EnableRefresh, because the window for the timer and the results is found through the
 * combo. A running print holds listings back through m_nPrinting.
 */
#include <control/controlprinter.h>

#include <windowmessages.h>

#include <ui/list.h>
#include <ui/paint_manager.h>

#include <win/messages.h>
#include <win/timer.h>

#include <memory>

using namespace DuiLib;

namespace {
constexpr int kNoPrinterChosen = -1200;
}

ControlPrinter::ControlPrinter() : m_listing(WM_TASK_DONE) {}

ControlPrinter::~ControlPrinter() {
  // The timer goes first so that it starts no further listing. The wait is needed because a
  // listing's work uses m_manager by pointer.
  KillRefreshTimer();
  // Listings still running finish without this object.
  m_listing.WaitAll(INFINITE);
}

void ControlPrinter::KillRefreshTimer() {
  // A timer belongs to the window it was set on, so that window is remembered rather than looked
  // up again. Clearing both members lets this be called repeatedly.
  if (m_uTimer != 0)
    ::KillTimer(m_hTimerWindow, m_uTimer);
  m_uTimer = 0;
  m_hTimerWindow = nullptr;
}

HWND ControlPrinter::PageWindow() const {
  if (!m_pCombo || !m_pCombo->GetManager())
    return nullptr;
  return m_pCombo->GetManager()->GetPaintWindow();
}

int ControlPrinter::Attach(CComboUI *combo) {
  m_pCombo = combo;
  m_listing.Attach(PageWindow());
  return 0;
}

// The combo is emptied whether refreshing is turned on or off. m_bRefresh is set before the direct
// OnTimer call, which tests it; that call starts the first listing without waiting for an
// interval.
int ControlPrinter::EnableRefresh(int enable) {
  if (m_pCombo)
    m_pCombo->RemoveAll();
  m_bRefresh = enable;
  if (!enable) {
    KillRefreshTimer();
  } else if (m_uTimer == 0) {
    BOOL handled = FALSE;
    OnTimer(WM_TIMER, kRefreshTimer, 0, handled);
    m_hTimerWindow = PageWindow();
    m_uTimer = SetTimer(m_hTimerWindow, kRefreshTimer, kRefreshMilliseconds, nullptr);
  }
  return 0;
}

int ControlPrinter::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL &) {
  if (wParam != kRefreshTimer || !m_bRefresh || m_nPrinting > 0 || !m_pCombo)
    return 0;
  // One listing at a time: the print system may answer slowly.
  if (m_listing.PendingCount() > 0)
    return 0;
  const int previousSelection = m_pCombo->GetCurSel();
  // Shared by the work and its completion, so the list lives until both are done. The combo is
  // touched only in the completion.
  auto entries = std::make_shared<std::list<_PRINTER_ENTRY>>();
  const PrinterManager *manager = &m_manager;
  m_listing.Post(
      0, [entries, manager](int) { return manager->EnumPrinters(*entries); },
      [this, entries, previousSelection](int, int result) {
        // Tested again because refreshing may have been turned off, or a print begun, while the
        // listing ran.
        if (result >= 0 && m_bRefresh && m_nPrinting == 0)
          AddPrinters(*entries, previousSelection);
      });
  return 0;
}

// Only adds names not yet listed; printers that have disappeared stay until EnableRefresh empties
// the combo.
void ControlPrinter::AddPrinters(const std::list<_PRINTER_ENTRY> &entries, int previousSelection) {
  for (const _PRINTER_ENTRY &entry : entries) {
    bool listed = false;
    for (int i = 0; i < m_pCombo->GetCount() && !listed; ++i)
      listed = m_pCombo->GetItemAt(i)->GetText() == entry.dmDeviceName;
    if (listed)
      continue;
    auto *item = new CListLabelElementUI;
    item->SetText(entry.dmDeviceName);
    // The port travels with the item, and ChosenPrinter reads it back from there.
    item->SetUserData(entry.portName);
    m_pCombo->Add(item);
  }
  // The first entry is chosen only if nothing was selected when the listing was requested.
  if (previousSelection < 0 && m_pCombo->GetCount() > 0)
    m_pCombo->SelectItem(0);
}

BOOL ControlPrinter::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT &lResult, DWORD) {
  if (uMsg == WM_TIMER) {
    BOOL handled = TRUE;
    lResult = OnTimer(uMsg, wParam, lParam, handled);
    return TRUE;
  }
  return m_listing.OnMessage(uMsg, wParam, lParam, lResult);
}

std::optional<PrinterChoice> ControlPrinter::ChosenPrinter() const {
  const int selected = m_pCombo ? m_pCombo->GetCurSel() : -1;
  CControlUI *item = selected >= 0 ? m_pCombo->GetItemAt(selected) : nullptr;
  if (!item)
    return std::nullopt;
  return PrinterChoice{item->GetText(), item->GetUserData()};
}

int ControlPrinter::Print(std::string &message, const std::optional<PrinterChoice> &printer,
                          int copies, std::vector<_STUDENT_LABEL> labels) {
  if (!printer)
    return kNoPrinterChosen;
  // While this is above 0, OnTimer posts no listing and the result of a finished one is dropped.
  ++m_nPrinting;
  const int result = m_manager.Print(message, printer->name.c_str(), printer->port.c_str(),
                                     copies, std::move(labels));
  --m_nPrinting;
  return result;
}

int ControlPrinter::SetLayout(int width, int height, int column, int courseClass, int unprintable0,
                              int unprintable1, int unprintable2, int unprintable3) {
  return m_manager.SetLayout(width, height, column, courseClass, unprintable0, unprintable1,
                             unprintable2, unprintable3);
}

int ControlPrinter::GetLabelSizeName(int index, const char *&name) const {
  return m_manager.GetLabelSizeName(index, name);
}
