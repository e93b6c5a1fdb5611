// The template-setting page: an administrator chooses an exam and a course, sees the
// course's stored template on its sides (two, or four with AB volumes), states what kind of
// sheet it is and draws the recognition areas, one kind at a time from the kind list with
// its help (contenttemplate_kinds.cpp). Each side is a template editor (ControlPager) in
// LayoutImage; the sides, the sheet options and the view commands are in
// contenttemplate_sides.cpp.
#pragma once

#include <content/contentbase.h>
#include <content/listfill.h>
#include <content/result/scanthreadhandle.h>
#include <control/controlpager.h>
#include <control/controlscanner.h>
#include <control/templatepages.h>
#include <pagekey.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/label.h>
#include <ui/list.h>

#include <win/global_memory.h>

#include <json/value.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The texts of the kind list's anchor item: drawn by hand, computed, being computed.
inline constexpr char kAnchorItemText[] = "定位点标记<c #E52A00>*</c>";
inline constexpr char kAnchorPreviewText[] = "定位点预览";
inline constexpr char kAnchorComputingText[] = "定位点计算中";
inline constexpr char kVolumeItemText[] = "AB卷标记<c #E52A00>*</c>";

// The platform's answer for a template that has no configuration yet.
inline constexpr int kTemplateNotConfigured = -81000001;

class ContentTemplate : public ContentBase {
public:
  explicit ContentTemplate(WindowTask *pTask);
  ~ContentTemplate() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  void OnCourseListLoaded() override;
  void OnCourseSelected(int nArtCategory) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;

  // The course's template state from the exam's course list (the list request's result):
  // 1 when the course is related to an answer card (nothing to load), 0 to load its
  // template, or the negative result. Sets the scan, save and check buttons.
  int GetTemplateState(int nListResult, const std::list<_EXAM_SUBJECT> &courses);
  int ShutDown() override;

  // Drops every side; 0.
  int ResetPages();
  // Empties the volume's recognised page-identification text and tells the window.
  void ClearOcrText(PageKey key);

protected:
  DUI_DECLARE_MESSAGE_MAP()

  // Exam and course selection.
  bool OnExamItem(void *pParam);
  bool OnCourseItem(void *pParam);
  // 0 when nothing unsaved would be lost or the user lets it go, else -1.
  int ConfirmDiscard(const char *pText);
  void EnableScanAndSave();
  // The stored template (nothing with the related flag) loaded on the pool, each page image
  // set up for the analysis there too.
  struct LoadedTemplate;
  void LoadTemplate(bool bRelated);
  // Makes a side per loaded page and builds its boxes a slice at a time (m_templateFill); the
  // loading overlay stays until the last box, then the sheet options apply.
  void ShowTemplatePages(int nResult, const std::shared_ptr<LoadedTemplate> &loaded, bool bRelated);
  void ApplyTemplateFlags();

  // Sides and sheet options (contenttemplate_sides.cpp).
  void OnVolumeOption(DuiLib::TNotifyUI &msg);
  void OnCheckSingle(DuiLib::TNotifyUI &msg);
  void OnCheckRotate(DuiLib::TNotifyUI &msg);
  void OnRedOption(DuiLib::TNotifyUI &msg);
  void OnColourOption(DuiLib::TNotifyUI &msg);
  void SwitchSide(DuiLib::TNotifyUI &msg);
  void ShowSide();
  void OnZoomButton(DuiLib::TNotifyUI &msg);
  void ShowZoom(int nStep);
  void OnFitButton(DuiLib::TNotifyUI &msg);
  void OnScroll(DuiLib::TNotifyUI &msg);
  void OnRotateButton(DuiLib::TNotifyUI &msg);
  void OnClearPage(DuiLib::TNotifyUI &msg);
  void OnCheckTemplate(DuiLib::TNotifyUI &msg);
  // The check dialog for the course (ids of merged courses cut at ':'); tests record it.
  virtual void OpenCheckDialog(const std::string &examId, const std::string &courseId,
                               const std::string &templateId, const std::string &dataDir);
  void OnOcrResult(const std::string &text, PageKey key);
  void OnRightButtonUp(WPARAM wParam, LPARAM lParam);
  // The side's pager, entered with none when the key is new.
  ControlPager *&SideAt(PageKey key);
  // Takes the side out of the map and destroys its pager.
  void EraseSide(PageKey key);
  void ShowSideOptions(int nSideCount);
  DuiLib::COptionUI *SideOption(int nPageIndex) const;

  // Background work (contenttemplate_tasks.cpp).
  void OnDenoise(DuiLib::TNotifyUI &msg);
  // The denoise task's work on a pool thread: the side's key, or negative with the message.
  int DenoiseThread(DuiLib::TNotifyUI msg, std::string &message);
  void OnAnchorOption(DuiLib::TNotifyUI &msg);
  void StartScan(DuiLib::TNotifyUI &msg);
  // The body of the page's scan thread: one sheet into the chosen volume's two sides.
  int ScanThread(_IMAGE_EVENT &record);
  int PlaceScannedSheet(_IMAGE_EVENT &record, std::string &message);
  // Stops a running scan and waits for its thread.
  void StopScan();
  void StartSave(DuiLib::TNotifyUI &msg);
  // The save task's work on a pool thread: 0, 1 declined, negative with the message.
  int SaveTemplate(std::string &message);
  // Copies into the saved pages, by "pagenum", what the loaded template's pages hold and the
  // editor could not show: secret and subjective areas, unread and unknown members; writes
  // the pages into the text.
  std::string MergeSecretAreas(std::string &text, Json::Value &pages);
  // The side the side options choose (0 for none).
  PageKey ChosenSideKey() const;
  bool IsLiveSide(PageKey key, const ControlPager *side) const;
  bool AnchorsComputing() const;

  // The kind list (contenttemplate_kinds.cpp).
  void OnKindItem(DuiLib::TNotifyUI &msg);
  void ShowKindHelp(DuiLib::CControlUI *pSender);
  void OnKindType(DuiLib::TNotifyUI &msg);
  void ApplyKindTypes(int nKind);
  void ApplyKindHelp(int nKind);
  int KindOfItem(int nItem) const;
  int ItemOfKind(int nKind) const;
  void SetAnchorItemText(const char *pText);
  void SelectKindItemQuietly();

  DuiLib::CComboUI *m_pComboOMR = nullptr;
  DuiLib::CListContainerElementUI *m_pParentInstructions1 = nullptr;
  DuiLib::CTextUI *m_pInstructions1 = nullptr;
  DuiLib::CTextUI *m_pInstructions2 = nullptr;
  DuiLib::CControlUI *m_pExampleImage1 = nullptr;
  DuiLib::CControlUI *m_pExampleImage2 = nullptr;
  DuiLib::COptionUI *m_pOptionFront = nullptr;
  DuiLib::COptionUI *m_pOptionBack = nullptr;
  DuiLib::COptionUI *m_pOptionFrontA = nullptr;
  DuiLib::COptionUI *m_pOptionBackA = nullptr;
  DuiLib::COptionUI *m_pOptionFrontB = nullptr;
  DuiLib::COptionUI *m_pOptionBackB = nullptr;
  int m_nSideCount = 0;
  DuiLib::CContainerUI *m_pLayoutImage = nullptr;
  DuiLib::CContainerUI *m_pConfigOMR = nullptr;
  DuiLib::CControlUI *m_pButtonCheckTemplate = nullptr;
  ControlScanner m_scanner;
  ControlPager *m_pCurrentPager = nullptr;
  std::map<PageKey, ControlPager *> m_mapPagers;
  // A side's image from before denoising, as PNG.
  std::map<PageKey, win::UniqueHGlobal> m_mapOriginals;
  // Members of the stored template that the editor could not show, by side: the save
  // writes them back as they were.
  std::map<PageKey, Json::Value> m_mapUnreadMembers;
  // The pages of the template loaded for this course, whole, by side.
  std::map<PageKey, Json::Value> m_mapLoadedPages;
  int m_nOmrKind = 0;
  bool m_bABVolume = false;
  bool m_bSingle = false;
  bool m_bSaveFlag = true;
  bool m_bChanged = false;
  int m_nTemplateFlags = 0;
  bool m_bScrollToBox = true;
  bool m_bSwitchingSide = false;
  bool m_bInKindHelp = false;
  bool m_bColourScan = false;
  bool m_bRotateBack = false;
  bool m_bRedSheet = false;
  bool m_bNoAnchor = false;
  bool m_bSettingOptions = false;
  bool m_bPageIdAdvice = true;
  std::string m_strOcrTextA;
  std::string m_strOcrTextB;
  std::vector<DuiLib::CControlUI *> m_vecMarkedColumns;

  ListFill m_templateFill;
  ScanThreadHandle m_scanThread;
  std::atomic<bool> m_bLeaving{false};
  // Each anchor option choice counts up: a computation it overtook stops.
  unsigned m_nAnchorRun = 0;

private:
  // Each course choice counts up: a state or template reply it overtook is dropped.
  unsigned m_nCourseLoad = 0;
};
