// The paper-scan page's check of the scanner vendor's driver: an old driver gets a notice
// once per run, and "立即升级" fetches and starts the configured installer.
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/result/drivernotice.h>
#include <content/result/vendordriver.h>
#include <globals.h>
#include <windowmessages.h>

#include <win/folders.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The notice's answer that starts the download; any other answer counts as declining.
constexpr int kUpgrade = 1;
constexpr char kDownloadingText[] = "正在下载华高驱动安装程序，请稍等...";

} // namespace

void ContentPattern::StartDriverCheck() {
  // Finished checks leave their handles behind; they are closed as new ones start.
  std::erase_if(m_vecDriverThreads, [](HANDLE thread) {
    // The zero timeout only asks whether the thread has ended, so a running check keeps its handle
    // and the caller does not wait.
    if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
      return false;
    CloseHandle(thread);
    return true;
  });
  // The check needs its own thread because it calls into the UI thread and then waits for the
  // whole download.
  if (HANDLE thread = CreateThread([this] {
        DownloadScannerDriver();
        return DWORD{0};
      }))
    m_vecDriverThreads.push_back(thread);
}

void ContentPattern::DownloadScannerDriver() {
  VendorDriverFlags &flags = DriverNoticeFlags();
  if (flags.declined || flags.busy)
    return;
  std::string version;
  int found = -1;
  HWND owner = nullptr;
  try {
    // The scanner is queried and the owner window picked on the UI thread, while this thread waits
    // for both values.
    InvokeOnUiThread([&] {
      found = m_scanner.GetVendorDriverVersion(version);
      owner = g_hWndMain ? g_hWndMain : m_hWnd;
    });
  } catch (const std::runtime_error &) {
    return; // the UI thread has ended
  }
  if (found < 0 || version.empty() || !IsVendorDriverOld(version))
    return;
  bool idle = false;
  // The earlier test of busy only saves work. When two checks get past it together, this exchange
  // lets one go on, and from here each way out must clear busy again.
  if (!flags.busy.compare_exchange_strong(idle, true))
    return;
  AppLogger::Instance()->Log(kLogInfo, "vendor driver %s is old", version.c_str());
  int answer = 2;
  try {
    answer = InvokeOnUiThread([owner] { return DlgDriverNotice::Run(owner); });
  } catch (const std::runtime_error &) {
    flags.busy = false;
    return;
  }
  if (answer == kUpgrade) {
    SendMessage(m_hWnd, WM_SHOW_LOADING, 0, reinterpret_cast<LPARAM>(kDownloadingText));
    if (HANDLE download = CreateThread([this] {
          RunDriverDownload();
          return DWORD{0};
        })) {
      // Waiting keeps busy set until the installer job has ended, so no second notice appears
      // during it.
      WaitForSingleObject(download, INFINITE);
      CloseHandle(download);
    } else {
      // Normally the download's callback takes the loading display down; without a download thread
      // it has to be done here.
      SendMessage(m_hWnd, WM_SHOW_LOADING, static_cast<WPARAM>(-1), 0);
    }
  } else {
    // Later checks see this flag first and return without asking the scanner.
    flags.declined = true;
  }
  flags.busy = false;
}

void ContentPattern::RunDriverDownload() {
  const VendorDriverSource source = ReadVendorDriverSource();
  const std::filesystem::path folder = win::WritableProgramFolder("varnel") / "driver";
  const int result = FetchAndRunDriverInstaller(
      source, folder, [this] { SendMessage(m_hWnd, WM_SHOW_LOADING, static_cast<WPARAM>(-1), 0); });
  AppLogger::Instance()->Log(kLogInfo, "driver installer ended: %d", result);
}
