// The template check dialog: the A front and back of a stored template with their areas,
// the sheet's secret areas and subjective-question locations, the four sheet options, a
// scanned sheet the template is fitted to, moving all boxes by a step, and saving the checked
// template. It keeps the lists and the configuration it loaded and hands a saved or loaded
// template to the page that opened it (WM_TEMPLATE_CONFIG). It runs modally inside its
// constructor, so the opener keeps it on its stack; its loaders, scan, save and layout jobs
// run on threads it owns and joins.
#pragma once

#include "templatecheck.h"
#include "templateverifypage.h"

#include <control/templatepages.h>

#include <ui/window_impl.h>

#include <json/value.h>

#include <atomic>
#include <functional>
#include <list>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ContentBase;
class ControlDrawer;
class ControlScanner;
class CTemplateScrollUI;
struct _IMAGE_EVENT;

inline constexpr int SKIN_CHECK_TEMPLATE = 622;

// What the stored-template loader fetched.
struct StoredTemplate {
  int result = 0; // negative: failed, with the message
  std::string message;
  ConfigPageMap pages;
  int flags = 0;
  std::string configText;
};

// What the initial-configuration loader fetched: the configuration text and the page images
// of volume A in order, each with its key.
struct InitialTemplate {
  int result = 0;
  std::string message;
  std::string configText;
  std::vector<std::pair<PageKey, std::string>> images; // encoded bytes
};

class DlgCheckTemplate : public DuiLib::WindowImplBase {
public:
  static constexpr UINT_PTR kLayoutTimer = 1;
  static constexpr UINT_PTR kRangeTimer = 2;
  static constexpr UINT kLayoutDelayMilliseconds = 10;

  // Opens the window over the opener's and returns when it has closed. The opener's window
  // receives WM_TEMPLATE_CONFIG; the scanner is the opener's chooser, which outlives the
  // modal dialog.
  DlgCheckTemplate(ContentBase *opener, ControlScanner *scanner, std::string examId,
                   std::string courseId, std::string templateId, std::string dataDir);
  ~DlgCheckTemplate() override;
  DlgCheckTemplate(const DlgCheckTemplate &) = delete;
  DlgCheckTemplate &operator=(const DlgCheckTemplate &) = delete;

  // The page checks with the dialog's rules: see ::CheckTemplateData.
  int CheckTemplateData(std::string &message, int code, PageKey key, Json::Value &page);
  // The page's areas and this page's list entries inside the image: see ::CheckAreaBounds.
  int CheckAreaBounds(std::string &message, PageKey key, int width, int height,
                      const Json::Value &page);
  // The save (the body of the save thread): 0 saved, 1 declined, negative failed. Shows the
  // result box over the dialog unless declined, and after a success sends the template to
  // the opener.
  int SaveTemplate();
  // Fetches the secret areas (volume "A") and the subjective locations of the template; when
  // both arrive they replace the dialog's lists. The first negative result, else the last.
  int LoadSecretAreas(std::string &message, const std::string &templateId);
  // The stored template with its pages, flags and configuration, after the lists: what was
  // fetched (on failure `result` is negative with the message). Takes the flags and the
  // configuration text as the dialog's.
  StoredTemplate LoadThread2();
  // The platform's initial configuration and its page images (volume A), after the lists;
  // the text replaces the dialog's configuration. Downloads stop at the first failure.
  InitialTemplate LoadThread();
  // The save's pages and whether they hold every page of the stored template (on the UI
  // thread).
  bool PagesComplete() const;

  // The pages built, by key; the page area owns them.
  std::map<PageKey, TemplateVerifyPage *> &Pages() { return m_mapPages; }
  void SetOptions(bool colorScan, bool rotateBack, bool redSheet, bool singleSided);
  Json::Value SecretAreas() const;
  Json::Value Locations() const;
  std::string ConfigText() const;
  // The zoom in per cent that dragging a box on this dialog's pages reads.
  int CurrentZoom() const { return m_nZoomPercent; }
  // A loader, scan or save still runs.
  bool JobsRunning() const { return m_nJobs.load() > 0; }

protected:
  // Keeps the arguments without opening a window (the data side alone).
  struct NoWindow {};
  DlgCheckTemplate(NoWindow, ContentBase *opener, ControlScanner *scanner, std::string examId,
                   std::string courseId, std::string templateId, std::string dataDir);

  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("CheckTemplateWindow"); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_RESOURCE; }

  // The window (dlgchecktemplate_window.cpp).
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  void Notify(DuiLib::TNotifyUI &msg) override;
  void OnFinalMessage(HWND hWnd) override;
  void OnTitleButton(DuiLib::TNotifyUI &msg);
  void PlaceScrollBars(int width, int height);
  void OnWindowInit();
  void OnCheckColour(DuiLib::TNotifyUI &msg);
  void OnCheckRotate(DuiLib::TNotifyUI &msg);
  void OnCheckRed(DuiLib::TNotifyUI &msg);
  void OnCheckSingle(DuiLib::TNotifyUI &msg);
  void OnEditStep(DuiLib::TNotifyUI &msg);
  void OnMoveStep(DuiLib::TNotifyUI &msg);
  void OnMoveAll(DuiLib::TNotifyUI &msg);
  void OnScroll(DuiLib::TNotifyUI &msg);
  void OnBoxSelected(ControlDrawer *box);
  // The overlay over the page area from `top` down with the text; a negative top removes it.
  int ShowLoading(int top, const char *text);
  // Sets the four check boxes and options.
  void ShowOptions(bool colorScan, bool rotateBack, bool redSheet, bool singleSided);

  // The page set and the view (dlgchecktemplate_pages.cpp).
  // Builds one page from its image and object (null object: no template boxes).
  TemplateVerifyPage *BuildPage(PageKey key, const SharedBitmap &image, const Json::Value *page,
                                int anchorMode);
  // After the pages: the scroll bars (made afresh) and the selected side.
  void FinishPages();
  // The stored template's pages; their keys become the pages a save needs.
  void BuildStoredPages(const ConfigPageMap &pages);
  // Pages from the configuration text and encoded images (volume A), then the stored
  // template's pages of the other volumes when given: 0, or -1 after the "模板信息不完整。"
  // box.
  int ShowTemplatePages(const std::string &configText, int flags,
                        const std::vector<std::pair<PageKey, std::string>> &images, int count,
                        const StoredTemplate *stored = nullptr);
  void ResetPages();
  void SwitchSide(DuiLib::TNotifyUI &msg);
  void ShowSide(PageKey key);
  void OnZoomButton(DuiLib::TNotifyUI *msg);
  void OnFitButton(DuiLib::TNotifyUI &msg);
  void OnRotateButton(DuiLib::TNotifyUI &msg);
  void ShowZoom(int zoom);
  // The step after a zoom, fit or turn, once the page is laid out at its new size: the
  // ranges, the bars' button-up events, busy cleared.
  void StartLayoutJob();
  void OnLayoutTimer();
  void UpdateScrollRange();
  void SendButtonUp(CTemplateScrollUI *bar);

  // Scan, reset and save (dlgchecktemplate_scan.cpp).
  void OnReset(DuiLib::TNotifyUI &msg);
  void StartScan(DuiLib::TNotifyUI &msg);
  // The scan thread's body: 0, or negative with the message shown.
  int ScanThread(_IMAGE_EVENT &event);
  // Fits the template to the scanned pair: the corrected configuration text (the dialog's),
  // the lists replaced, the sheet's rotation and front index. 0 or negative.
  int TestRecognition(_IMAGE_EVENT &event, std::string &message, int &rotation, int &front);
  void StartSave(DuiLib::TNotifyUI &msg);

  // Runs the body on a thread the dialog owns; the dialog waits for it before it goes.
  void StartJob(std::function<void()> body);
  // Runs the call on the UI thread while the window is open (nothing after it closed).
  void OnUi(const std::function<void()> &call);

  // Sends the pages' images and the configuration text to the opener.
  void SendTemplateToOpener(const std::string &configText);
  // A save's question over the dialog ("提示", Yes goes on), asked on the UI thread.
  bool AskSave(const std::string &question);
  // The opener's check box by name, read on the UI thread.
  bool OpenerChecked(const char *name);

  ContentBase *m_pOpener;
  ControlScanner *m_pScanner;
  std::string m_strExamId;
  std::string m_strCourseId;
  std::string m_strTemplateId;
  std::string m_strDataDir;

  DuiLib::CContainerUI *m_pPageArea = nullptr;
  DuiLib::COptionUI *m_pOptionFront = nullptr;
  DuiLib::COptionUI *m_pOptionBack = nullptr;
  DuiLib::CEditUI *m_pEditX = nullptr;
  DuiLib::CEditUI *m_pEditY = nullptr;
  CTemplateScrollUI *m_pScrollV = nullptr;
  CTemplateScrollUI *m_pScrollH = nullptr;
  TemplateVerifyPage *m_pShownPage = nullptr;
  ControlDrawer *m_pSelectedBox = nullptr;
  DuiLib::CContainerUI *m_pLoading = nullptr;
  bool m_bBusy = false;
  bool m_bOpen = false;
  int m_nZoomPercent = 100;
  RECT m_rcRestored{};

  std::map<PageKey, TemplateVerifyPage *> m_mapPages;
  // The pages of the stored template: a save without one of them would drop a volume.
  std::set<PageKey> m_setTemplateKeys;
  // "pageID" "content" of the page objects shown, by key: what WM_BOX_CONTENT answers.
  std::map<PageKey, std::string> m_mapPageIdContent;
  std::atomic<bool> m_bColorScan = false;
  std::atomic<bool> m_bRotateBack = false;
  std::atomic<bool> m_bRedSheet = false;
  std::atomic<bool> m_bSingleSided = false;
  int m_nTemplateFlags = 0;
  int m_nPageCount = 0;
  std::string m_strMessage;

  // The loaders and the save run on threads of their own.
  mutable std::mutex m_mutex;
  std::string m_strConfig;
  Json::Value m_jsonSecretAreas{Json::arrayValue};
  Json::Value m_jsonLocations{Json::arrayValue};

  std::atomic<int> m_nJobs = 0;
  std::list<HANDLE> m_lstJobs; // UI thread only
};
