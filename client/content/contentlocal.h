// The local-upload page: lists the scans kept in the local store for the chosen exam in an
// embedded web page of ours, and uploads or deletes them on a job thread of the page.
#pragma once

#include <content/contentbase.h>
#include <content/local/failurelist.h>

#include <ui/web_browser.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Hands every navigation of the page's browser to the page: requests to the home page (its
// query read, the navigation itself cancelled so that the page keeps its ticks), the bare
// home page allowed; anything else is cancelled and logged.
class CMyWebBrowserEventHandler : public DuiLib::CWebBrowserEventHandler {
public:
  CMyWebBrowserEventHandler(HWND hWnd, std::filesystem::path homePage);
  void BeforeNavigate2(DuiLib::CWebBrowserUI *pBrowser, const std::wstring &url,
                       bool &bCancel) override;
  const std::string &LastUrl() const { return m_strUrl; }

private:
  HWND m_hWnd;
  std::filesystem::path m_homePage;
  std::string m_strUrl;
};

class ContentLocal : public ContentBase {
public:
  // `preScanId` is what the main window hands over (the scan a scan page links to); it
  // reaches the web page as "pre_scan_id".
  ContentLocal(WindowTask *pTask, std::string preScanId = std::string());
  // Lets the running page of 50 papers finish, starts no other, and waits for the job thread.
  ~ContentLocal() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  // The program ends: the job stops after its current page of papers (the page is
  // destroyed next, which waits for it).
  int ShutDown() override;

  // The chosen exam changed: its scans are read off the UI thread, then the page reloads.
  int ReloadScans();
  // From any thread: re-reads the list (requery), writes the parameters, reloads the page.
  int RefreshPage(bool bKeepPosition, bool bRequery);
  int QueryScans(std::string &out);
  int WriteParams();
  int OnBrowserRequest(const std::string &url);
  // 0; -1 with the platform's or the store's message; -2 with the ended courses.
  int CheckScansForUpload(const std::vector<std::int64_t> &ids, std::string &message);

  // The engine's steps as this page runs them.
  int UploadScan(std::int64_t scanId, UploadFailures &failures, bool reupload);
  int DeleteScan(std::int64_t scanId);
  std::string ExportFailedStudents(UploadFailures &failures, std::string *error = nullptr);

  std::map<std::string, std::string> Parameters() const;
  std::vector<std::int64_t> SelectedIds() const;
  bool IsBusy() const { return m_nWorkState.load() == kWorkBusy; }
  std::filesystem::path WebFolder() const { return m_webFolder; }

protected:
  void OnUploadClick(DuiLib::TNotifyUI &msg);
  void OnDeleteClick(DuiLib::TNotifyUI &msg);
  DUI_DECLARE_MESSAGE_MAP()

private:
  static constexpr int kWorkBusy = 1;
  static constexpr int kWorkDone = 2;

  // Job bodies, on the job thread.
  void RunPageAction(std::int64_t scanId, const std::string &action);
  void UploadSelected(const std::vector<std::int64_t> &ids);
  void DeleteSelected(const std::vector<std::int64_t> &ids);

  // The selected scans, or nothing after telling why no job can start.
  std::optional<std::vector<std::int64_t>> SelectionForJob();
  // Claims the work state and starts the job thread; false when a job runs.
  bool StartJob(std::function<void()> job);
  void BeginJobParams(const std::string &action);
  void SetWorkId(std::int64_t scanId);
  void EndJob();
  // The error that ended the job, else the outcome of the failure list.
  void ReportUpload(const std::string &error, UploadFailures &failures, bool singleEndedCourse);
  // Runs on the UI thread once the current message is handled.
  void Later(std::function<void()> work);
  int Inform(const std::string &text, const char *caption, UINT type);
  void ShowList(const std::string &data, const std::set<std::int64_t> &ids);

  std::string m_strPreScanId;
  DuiLib::CWebBrowserUI *m_pBrowser = nullptr;
  std::unique_ptr<CMyWebBrowserEventHandler> m_pBrowserHandler;
  std::string m_strRequestUrl;
  std::map<std::string, std::string> m_mapParams;
  std::map<std::string, std::string> m_mapRequest;
  std::vector<std::int64_t> m_vecSelectedIds;
  mutable std::mutex m_mtxSelectedIds;
  std::atomic<int> m_nWorkState{kWorkDone};
  std::filesystem::path m_webFolder;

  // Guards the parameters, the listed scans and the exam they belong to.
  mutable std::mutex m_paramsLock;
  std::set<std::int64_t> m_listedIds;
  std::string m_strListExamId;
  unsigned m_nListLoad = 0;

  HANDLE m_hJob = nullptr;
  std::atomic<bool> m_bClosing{false};
};
