/*
 * Fills a page's combo with the scanners found, remembers the chosen one in a process-wide string
 * and runs scans with it. Init binds the combo and lists; later listings and selection
 * notifications keep that string current, so a combo filled afterwards preselects the same device.
 * The combo belongs to the UI thread, so Scan, which runs elsewhere, goes through InvokeOnUiThread
 * to copy the choice before its blocking call and to enable the combo again after it.
 */
#include <control/controlscanner.h>

#include <applogger.h>

#include <ui/list.h>
#include <ui/paint_manager.h>

#include <win/message_queue.h>
#include <win/registry.h>
#include <win/tick_clock.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <stdexcept>

using namespace DuiLib;

std::string g_strLastScanner;

namespace {

constexpr int kNothingChosen = -1200;
constexpr int kCancelled = -1223;
constexpr char kVendorName[] = "HUAGOSCAN";
constexpr char kVendorKey[] = "SOFTWARE\\HuaGoScan";
constexpr char kVendorVersionValue[] = "AppVersion";
constexpr char kVendorDefaultVersion[] = "3.3";

// Tells the two kinds of item user data apart: an id beginning with "USB\", in either letter case,
// is taken for a hardware id, others for a source id. The length test comes first because four
// characters are read.
bool IsUsbHardwareId(const std::string &id) {
  return id.size() >= 4 && (id[0] == 'U' || id[0] == 'u') && (id[1] == 'S' || id[1] == 's') &&
         (id[2] == 'B' || id[2] == 'b') && id[3] == '\\';
}

// The vendor tool's version text from the machine's registry, if it has one.
std::string VendorToolVersion() {
  win::RegistryKey key;
  if (win::RegistryKey::Open(win::RegistryRoot::LocalMachine, kVendorKey, false, key) != 0)
    return kVendorDefaultVersion;
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  if (key.QueryValue(kVendorVersionValue, buffer, &size) != 0)
    return kVendorDefaultVersion;
  // The length is bounded by the size the query reported, so a value stored without a terminating
  // zero still ends in the right place.
  return std::string(buffer, strnlen(buffer, size));
}

// The chosen item's user data and text, when one is chosen.
struct Choice {
  // Stays -1 when the combo is gone or nothing is selected, which Scan reports as kNothingChosen.
  int index = -1;
  std::string id;
  std::string text;
};

} // namespace

ControlScanner::~ControlScanner() { Subscribe(false); }

// Works on the current m_pCombo, so the old combo has to be unsubscribed before the pointer is
// replaced.
void ControlScanner::Subscribe(bool subscribe) {
  if (!m_pCombo)
    return;
  if (subscribe) {
    m_pCombo->OnNotify += MakeDelegate(this, &ControlScanner::OnItemSelect);
    m_pCombo->OnDestroy += MakeDelegate(this, &ControlScanner::OnComboDestroy);
  } else {
    m_pCombo->OnNotify -= MakeDelegate(this, &ControlScanner::OnItemSelect);
    m_pCombo->OnDestroy -= MakeDelegate(this, &ControlScanner::OnComboDestroy);
  }
}

// Drops the pointer so that later calls, the destructor's Subscribe(false) among them, do not
// touch a destroyed control.
bool ControlScanner::OnComboDestroy(void *) {
  m_pCombo = nullptr;
  return true;
}

HWND ControlScanner::PageWindow() const {
  if (!m_pCombo || !m_pCombo->GetManager())
    return nullptr;
  return m_pCombo->GetManager()->GetPaintWindow();
}

int ControlScanner::Init(CComboUI *combo) {
  // Binding the same combo a second time must not leave each handler attached twice.
  Subscribe(false);
  m_pCombo = combo;
  if (m_pCombo)
    m_pCombo->RemoveAll();
  Subscribe(true);
  m_scanner.SetPortKind(kPortKindTwain);
  if (HWND window = PageWindow())
    m_deviceNotices = std::make_unique<win::DeviceChangeNotifier>(window);
  RefreshList();
  return 0;
}

int ControlScanner::RefreshList() {
  if (!m_pCombo)
    return 0;
  char defaultSourceId[kScanTextSize];
  std::list<_SCAN_DEVICE> devices;
  // A failed listing keeps the old items and the old time stamp, so the next device change may try
  // again without waiting.
  if (m_scanner.EnumDevices(PageWindow(), defaultSourceId, devices) < 0)
    return 0;
  // The system's default source counts only until some scanner has been remembered.
  if (g_strLastScanner.empty())
    g_strLastScanner = defaultSourceId;
  m_pCombo->RemoveAll();
  for (const _SCAN_DEVICE &device : devices) {
    auto *item = new CListLabelElementUI;
    // Without a source id the hardware id becomes the user data, which is how Scan later
    // recognises such an item. The name repeats the id so that the search below can compare it.
    if (device.sourceId[0] != 0) {
      item->SetText(device.name);
      item->SetUserData(device.sourceId);
      item->SetName(device.sourceId);
    } else {
      char text[2 * kScanTextSize + 32];
      std::snprintf(text, sizeof text, "%s %s", kNoDriverPrefix, device.name);
      item->SetText(text);
      item->SetUserData(device.hardwareId);
      item->SetName(device.hardwareId);
    }
    m_pCombo->Add(item);
  }
  int chosen = 0;
  for (int i = 0; i < m_pCombo->GetCount(); ++i)
    if (m_pCombo->GetItemAt(i)->GetName() == g_strLastScanner) {
      chosen = i;
      break;
    }
  // Selecting notifies "itemselect", which remembers the chosen item.
  m_pCombo->SelectItem(chosen);
  // Stamped after the listing, so the spacing in OnDeviceChange does not include the time the
  // listing itself took.
  m_dwLastRefresh = GetTickCount();
  return 0;
}

int ControlScanner::Scan(_IMAGE_EVENT &event) {
  // The combo belongs to the UI thread; this runs on the page's scan thread.
  Choice choice;
  HWND parent = nullptr;
  try {
    InvokeOnUiThread([&] {
      if (!m_pCombo)
        return;
      // Disabled in the same UI call that reads the selection, so the user cannot change it while
      // the scan runs.
      m_pCombo->SetEnabled(false);
      parent = PageWindow();
      const int selected = m_pCombo->GetCurSel();
      CControlUI *item = selected >= 0 ? m_pCombo->GetItemAt(selected) : nullptr;
      if (!item)
        return;
      // Copied into strings because a relisting during the scan removes the items.
      choice = {selected, item->GetUserData(), item->GetText()};
    });
  } catch (const std::runtime_error &) {
    return kCancelled; // the UI thread has ended
  }
  int result = kNothingChosen;
  if (choice.index >= 0) {
    if (IsUsbHardwareId(choice.id))
      result = PrepareUsbDevice(choice.id.c_str());
    else
      result = m_scanner.Scan(parent, choice.id.c_str(), choice.text.c_str(), &event);
  }
  try {
    InvokeOnUiThread([&] {
      if (m_pCombo)
        m_pCombo->SetEnabled(true);
    });
  } catch (const std::runtime_error &) {
  }
  // The scan's own result is returned even if the UI thread ended meanwhile; only enabling the
  // combo is given up.
  return result;
}

int ControlScanner::Stop() {
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] %s", __FILE__, __LINE__, "ControlScanner stop.");
  return m_scanner.Cancel();
}

int ControlScanner::GetVendorDriverVersion(std::string &version) {
  if (!m_pCombo)
    return kNothingChosen;
  m_pCombo->SetEnabled(false);
  const int selected = m_pCombo->GetCurSel();
  CControlUI *item = selected >= 0 ? m_pCombo->GetItemAt(selected) : nullptr;
  int result = kNothingChosen;
  if (item) {
    result = 0;
    // The shown text is searched, so an item carrying the no-driver prefix matches too.
    if (std::string(item->GetText()).find(kVendorName) != std::string::npos) {
      version = VendorToolVersion();
      result = selected;
    }
  }
  m_pCombo->SetEnabled(true);
  return result;
}

int ControlScanner::PrepareUsbDevice(const char *) { return -1; }

BOOL ControlScanner::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  if (uMsg == WM_DEVICECHANGE) {
    BOOL handled = TRUE;
    lResult = OnDeviceChange(uMsg, wParam, lParam, handled);
    return TRUE;
  }
  // The scanner object sees the message, yet FALSE is returned so that the page goes on handling
  // it.
  m_scanner.ForwardMessage(hWnd, uMsg, wParam, lParam, lResult);
  return FALSE;
}

int ControlScanner::OnDeviceChange(UINT, WPARAM wParam, LPARAM, BOOL &) {
  // The unsigned difference survives the wrap of the tick count: from 0xFFFFFF00 to 0x00000300 it
  // is 0x400, that is 1024 ms, enough for a new listing.
  if (wParam == DBT_DEVNODES_CHANGED &&
      static_cast<DWORD>(GetTickCount() - m_dwLastRefresh) >= kRefreshSpacingMilliseconds)
    RefreshList();
  return 0;
}

// Runs for RefreshList's own SelectItem as well, so when the remembered scanner is missing, the
// first item takes its place in g_strLastScanner.
bool ControlScanner::OnItemSelect(void *param) {
  auto *notify = static_cast<TNotifyUI *>(param);
  if (notify && notify->sType == DUI_MSGTYPE_ITEMSELECT && m_pCombo) {
    const int selected = m_pCombo->GetCurSel();
    if (CControlUI *item = selected >= 0 ? m_pCombo->GetItemAt(selected) : nullptr)
      g_strLastScanner = item->GetUserData();
  }
  return true;
}
