// The pipeline's life, its window messages and the controls it switches while recognising.
#include <content/result/contentresult.h>

#include <content/result/paneleditor.h>
#include <content/result/scanthreadhandle.h>
#include <control/controlscanner.h>
#include <globalblocks.h>
#include <windowmessages.h>

#include <ui/container.h>
#include <ui/list.h>
#include <ui/paint_manager.h>
#include <ui/ui_slices.h>

#include <win/desktop.h>
#include <win/sync.h>

#include <string>

using namespace DuiLib;

namespace {

std::atomic<bool> &SingleSided() {
  static std::atomic<bool> single{false};
  return single;
}

// The navigation items the scan pages switch: those wider than a pixel and enabled when
// recognition first ran in this process.
struct NavigationItems {
  bool recorded = false;
  std::vector<int> indexes;
};

NavigationItems &Navigation() {
  static NavigationItems items;
  return items;
}

} // namespace

ContentResult::ContentResult(WindowTask *pTask)
    : ContentBase(0, pTask), m_progress(std::make_shared<DueProgress>()) {
  SingleSided() = false;
  m_progress->page = this;
}

ContentResult::~ContentResult() {
  m_progress->page = nullptr;
  // Pages stop their workers first; this only catches a page that did not.
  if (!m_vecThreads.empty())
    StopWorkers();
  for (HGLOBAL &block : m_hTemplatePages) {
    FreeHGlobal(block);
    block = nullptr;
  }
}

bool ContentResult::IsSingle() { return SingleSided(); }

void ContentResult::SetSingleSided(bool single) { SingleSided() = single; }

void ContentResult::NewGeneration() {
  ++m_nGeneration;
  std::lock_guard lock(m_lockPosted);
  m_mapPosted.clear();
}

BOOL ContentResult::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_RECOG_RESULT:
    lResult = OnRecogResult(uMsg, wParam, lParam, handled);
    return handled;
  case WM_UPLOAD_PROGRESS:
  case WM_UPLOAD_PROGRESS2:
    lResult = OnUploadProgress(uMsg, wParam, lParam, handled);
    return handled;
  case WM_TEMPLATE_CONFIG:
    lResult = OnTemplateConfig(uMsg, wParam, lParam, handled);
    return handled;
  case WM_RECOG_RUNNING:
    lResult = OnRecogRunning(uMsg, wParam, lParam, handled);
    return handled;
  default:
    return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
}

LRESULT ContentResult::OnRecogResult(UINT, WPARAM wParam, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  auto *node = reinterpret_cast<_RESULT_NODE *>(wParam);
  int result = 0;
  {
    // Only a paper this page posted in its current generation is still its own and alive;
    // anything else is left untouched.
    std::lock_guard lock(m_lockPosted);
    const auto posted = m_mapPosted.find(node);
    if (posted == m_mapPosted.end())
      return 0;
    const bool current = posted->second.generation == m_nGeneration;
    result = posted->second.result;
    m_mapPosted.erase(posted);
    if (!current)
      return 0;
  }
  // The row comes now; the rows' order and colours and the counters follow once for the
  // papers that arrive together.
  m_bRowBatch = true;
  OnResultNode(node, result);
  m_bRowBatch = false;
  PostProgress();
  return 0;
}

void ContentResult::PostProgress() {
  if (m_progress->due)
    return;
  m_progress->due = true;
  DuiLib::PostSlice([progress = m_progress] {
    if (progress->page)
      progress->page->ShowProgressDue();
  });
}

void ContentResult::ShowProgressDue() {
  if (!m_progress->due)
    return;
  m_progress->due = false;
  ShowProgress(m_nQueued, m_nUploadedImages / 2);
}

LRESULT ContentResult::OnUploadProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  if (wParam == 0) {
    // Every page put sends one: the counters and rows follow once for those that came
    // together.
    PostProgress();
  } else if (wParam == 1)
    ShowLoading(0, reinterpret_cast<const char *>(lParam));
  return 0;
}

LRESULT ContentResult::OnRecogRunning(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  // The state as it is now: a late or repeated notice changes nothing.
  const bool idle = m_nRunning == 0;
  if (idle == m_bControlsDisabled)
    EnableControls(idle);
  return 0;
}

void ContentResult::EnableControls(bool bEnable) {
  m_bControlsDisabled = !bEnable;
  for (const char *name : {"ComboExam", "ComboCourse", "ComboDevice", "ComboCheck"})
    if (CControlUI *control = FindSubControl(name))
      control->SetEnabled(bEnable);

  CPaintManagerUI *manager = GetManager();
  auto *items = manager ? dynamic_cast<CContainerUI *>(manager->FindControl("LayouItem")) : nullptr;
  if (!items)
    return;
  NavigationItems &navigation = Navigation();
  if (!navigation.recorded) {
    navigation.recorded = true;
    for (int i = 0; i < items->GetCount(); ++i) {
      CControlUI *item = items->GetItemAt(i);
      if (item->GetWidth() > 1 && item->IsEnabled())
        navigation.indexes.push_back(i);
    }
  }
  for (int index : navigation.indexes)
    if (CControlUI *item = items->GetItemAt(index))
      item->SetEnabled(bEnable);
}

CListUI *ContentResult::CreateResultViews() {
  constexpr int kEditorSkin = 607;
  auto *list = dynamic_cast<CListUI *>(FindSubControl("ListResult"));
  if (list) {
    list->SetItemShowHtml(true);
    list->SetItemBkColor(0);
    list->SetHotItemBkColor(0);
  }
  if (auto *container = dynamic_cast<CContainerUI *>(FindSubControl("PanelEditor"))) {
    auto *editor = new PanelEditor(m_hWnd);
    if (editor->Init(container, kEditorSkin) == 0)
      m_pEditor = editor;
  }
  return list;
}

bool ContentResult::MayLeaveScanPage(bool bScanning, bool bSubmitting, std::size_t nPapers) {
  if (bScanning) {
    ::MessageBox(m_hWnd, "请先停止扫描", "错误", MB_ICONERROR);
    return false;
  }
  if (bSubmitting) {
    ::MessageBox(m_hWnd, "正在提交数据", "错误", MB_ICONERROR);
    return false;
  }
  return nPapers == 0 ||
         ::MessageBox(m_hWnd, "退出试卷扫描页面会清除未保存的扫描数据\r\n是否退出？", "提示",
                      MB_YESNO) == IDYES;
}

void ContentResult::StopScanThread(ControlScanner &scanner, ScanThreadHandle &thread) {
  if (!thread.Started())
    return;
  m_nFirstError = -1;
  scanner.Stop();
  thread.Wait();
}

void ContentResult::DropBatchAtEnd(PaperList &unfiled, RoomPapers &filed) {
  if (!m_vecThreads.empty())
    StopWorkers();
  for (_RESULT_NODE *node : TakeBatchPapers(unfiled, filed)) {
    FreePageImages(*node);
    delete node;
  }
}
