/*
 * Turns scanned answer sheets into one key per volume and sends them to the platform. Choosing a
 * course loads its template, which sets the number of list entries (one or two) and enables the
 * buttons; a scan is then recognised against a copy of that template and placed on the entry of
 * its volume. Slow steps go through RunAsync as two functions: the first works on shared job data,
 * the second takes the result code and updates the page. List rows and m_entryNodes share one
 * index, and m_nShownEntry says whose key the editor holds, so the editor must let go of a key
 * before that key is replaced or freed.
 */
#include <content/result/contentanswer.h>

#include <content/result/paneleditor.h>
#include <content/result/templatedownload.h>
#include <content/result/templatefacts.h>
#include <globalblocks.h>
#include <globals.h>
#include <imageresult.h>
#include <jsontext.h>
#include <network/netwkserver.h>

#include <ui/button.h>

#include <win/desktop.h>

#include <algorithm>
#include <list>

using namespace DuiLib;

namespace {

constexpr char kTemplateStep[] = "(3/4)正在获取模板信息";
constexpr char kScanStep[] = "正在扫描答题卡";
constexpr char kSubmitStep[] = "正在提交试卷";
constexpr char kScanFailed[] = "扫描答题卡失败";
constexpr char kRecogFailed[] = "识别答题卡失败";
constexpr char kTypeMismatch[] = "试卷类型不匹配";
constexpr char kBadJson[] = "非法的json格式";
constexpr char kIncomplete[] = "模板信息不完整";
constexpr int kScanIntentAnswerKey = 2;
constexpr int kEditorSkin = 607;
constexpr int kEntryHeight = 44;
// Only these marks concern an answer key.
constexpr UINT kAnswerPageFlags = kPageFlagAbsent | kPageFlagOffender | kPageFlagVolume;

// What the worker hands to the completion in LoadTemplate. Both hold it by shared_ptr, so it lives
// until the later of the two is done with it.
struct TemplateJob {
  std::string message;
  std::string text;
  UINT flags = 0;
  TemplatePageBlocks pages;
};

// The course's template and its page images, on the pool.
int FetchTemplate(TemplateJob &job, const std::string &templateId) {
  std::list<_PAGE_IMAGE> attachments;
  if (const int result =
          g_NetwkServer->GetPaperTemplate(job.message, templateId.c_str(), &job.text, &attachments);
      result < 0)
    return result;
  // Text that is no JSON at all gets its own message; JSON of the wrong shape is reported below as
  // incomplete.
  const std::optional<Json::Value> root = ParseJson(job.text);
  if (!root) {
    job.message = kBadJson;
    return -1;
  }
  const std::optional<TemplateFacts> facts = ReadTemplateFacts(job.text);
  if (!root->isArray() || !facts) {
    job.message = kIncomplete;
    return -1;
  }
  // Masked here, so m_uPageFlags and the editor receive no other mark, whatever the template sets.
  job.flags = facts->pageFlags & kAnswerPageFlags;
  // The attachments are moved in, so the list must not be read after this call.
  if (const int result = DownloadTemplatePages(std::move(attachments), job.pages); result < 0) {
    job.message = kIncomplete;
    return result;
  }
  return 0;
}

} // namespace

DUI_BEGIN_MESSAGE_MAP(ContentAnswer, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ListResult", ContentAnswer::OnListSelect)
DUI_ON_CLICK_CTRNAME("ButtonScan", ContentAnswer::Scan)
DUI_ON_CLICK_CTRNAME("ButtonUpload", ContentAnswer::Submit)
DUI_END_MESSAGE_MAP()

ContentAnswer::ContentAnswer(WindowTask *pTask) : ContentBase(609, pTask) {}

BOOL ContentAnswer::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT &lResult, DWORD dwMsgMapID) {
  if (ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  // Device changes refresh the scanner list; a running scan gets the rest.
  return m_scanner.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// A failed base creation ends this method, but a missing control or an editor that cannot be built
// does not: the page still comes up without it.
int ContentAnswer::CreateContent(CContainerUI *pParent) {
  if (const int result = ContentBase::CreateContent(pParent); result < 0)
    return result;
  m_scanner.Init(dynamic_cast<CComboUI *>(FindSubControl(_T("ComboDevice"))));
  auto *window = dynamic_cast<CContainerUI *>(FindSubControl(_T("WindowEditor")));
  if (window) {
    auto *editor = new PanelEditor(m_hWnd);
    // m_pEditor is set after Init has returned 0, so a non-null pointer means an editor that was
    // built.
    if (editor->Init(window, kEditorSkin) == 0) {
      m_pEditor = editor;
      // An answer key belongs to no student, so the editor, which the paper-scan page uses too, is
      // cut down here: no exam number input, and the controls named below hidden.
      m_pEditor->EnableExamNo(false);
      for (const char *name :
           {"ResultNumEle", "ResultAbsent", "ResultViolate", "ListChoose", "ButtonReRecog",
            "ResultPCPerper1", "ResultPCPerper2", "ResultPCPerper"})
        if (CControlUI *control = m_pEditor->FindSubControl(name))
          control->SetVisible(false);
    }
  }
  m_pListResult = dynamic_cast<CListUI *>(FindSubControl(_T("ListResult")));
  return 0;
}

// The exams are loaded when the base page, the editor and its Attach have all succeeded. The
// result is true either way, so a failure shows as a page without fresh exams.
bool ContentAnswer::Activate() {
  if (ContentBase::Activate() && m_pEditor && m_pEditor->Attach() == 0) {
    m_pEditor->HideStudentRows();
    LoadExams(0);
  }
  return true;
}

int ContentAnswer::Deactivate() {
  if (m_pEditor)
    m_pEditor->Detach();
  ContentBase::Deactivate();
  return 0;
}

// wParam carries the combo box and lParam the index chosen in it. With a scanned key at stake the
// base class takes over; otherwise the choice is applied at once, for the exam and course boxes
// alone.
LRESULT ContentAnswer::OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  if (std::any_of(m_entryNodes.begin(), m_entryNodes.end(),
                  [](const auto &node) { return node != nullptr; }))
    return ContentBase::OnConfirmClear(uMsg, wParam, lParam, bHandled);
  bHandled = TRUE;
  auto *combo = reinterpret_cast<CComboUI *>(wParam);
  if (combo != m_pComboExam && combo != m_pComboCourse)
    return 0;
  // With the selection cleared first, the second call is a change even if the box already stood at
  // that index.
  combo->SelectItem(-1, false);
  combo->SelectItem(static_cast<int>(lParam), false);
  return 0;
}

// The order matters: the editor drops the key it shows before ClearEntries frees it. LoadTemplate
// comes last and fills the list again once the template has arrived.
void ContentAnswer::OnCourseSelected(int) {
  if (m_pEditor)
    m_pEditor->Reset();
  ClearEntries();
  LoadTemplate();
}

void ContentAnswer::EnableButtons(bool bEnable) {
  for (const char *name : {"ButtonScan", "ButtonUpload"})
    if (CControlUI *button = FindSubControl(name))
      button->SetEnabled(bEnable);
}

// The shown entry is forgotten first, so a selection event raised while the list empties finds
// nothing to commit. Rows and nodes go together because they share one index.
void ContentAnswer::ClearEntries() {
  m_nShownEntry = -1;
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_entryNodes.clear();
  UpdateNothingToSave();
}

// Recomputes the flag from the entries, with 1 for an empty list. Call it after a key is placed,
// moved or dropped, since Submit goes by the flag and not by the nodes.
void ContentAnswer::UpdateNothingToSave() {
  m_bNothingToSave = 1;
  for (const auto &node : m_entryNodes)
    if (node)
      m_bNothingToSave = 0;
}

// The buttons go off here and come back on in the success branch of the completion; after a failed
// load this method leaves them off.
void ContentAnswer::LoadTemplate() {
  EnableButtons(false);
  ShowLoading(0, kTemplateStep);
  auto job = std::make_shared<TemplateJob>();
  // If a first choice starts load 4 and a second one load 5, the completion of load 4 finds 4 != 5
  // and returns. It must leave the loading display alone too, as that now belongs to load 5.
  const unsigned generation = ++m_nTemplateLoad;
  const int posted = RunAsync(
      0, [job, templateId = m_strTemplateId](int) { return FetchTemplate(*job, templateId); },
      [this, job, generation](int, int result) {
        if (generation != m_nTemplateLoad)
          return;
        ShowLoading(-1, nullptr);
        m_strMessage = job->message;
        if (result < 0) {
          ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
          return;
        }
        // Text, page count and images are replaced together, because Scan copies them as one set
        // and the recogniser needs them to match.
        m_strTemplate = std::move(job->text);
        m_nTemplatePages = static_cast<int>(job->pages.urls.size());
        // All four slots are moved, not just the used ones, so an empty slot also frees the page a
        // longer template left there.
        for (int i = 0; i < 4; ++i)
          m_hTemplatePages[i] = std::move(job->pages.pages[i]);
        m_uPageFlags = job->flags;

        ClearEntries();
        const char *volumes[] = {"A卷", "B卷"};
        // With the volume mark there are two entries, so a B sheet finds its place at index 1.
        // Without it there is one entry, and PlaceNode refuses a B sheet as a type mismatch.
        const int count = (m_uPageFlags & kPageFlagVolume) != 0 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
          auto *entry = new CListLabelElementUI;
          entry->SetText(volumes[i]);
          entry->SetFixedHeight(kEntryHeight);
          if (m_pListResult)
            m_pListResult->Add(entry);
          // A null key keeps the node's index equal to the row's until a sheet is scanned for it.
          m_entryNodes.emplace_back();
        }
        if (m_pListResult)
          m_pListResult->SelectItem(0);
        if (m_pEditor) {
          m_pEditor->SetPageFlags(m_uPageFlags);
          for (const char *name : {"ResultAbsent", "ResultViolate"})
            m_pEditor->FindSubControl(name)->SetVisible(false);
        }
        EnableButtons(true);
        // An exam held by another area's organisation is not this user's to key.
        CControlUI *exam = m_pComboExam && m_pComboExam->GetCurSel() >= 0
                               ? m_pComboExam->GetItemAt(m_pComboExam->GetCurSel())
                               : nullptr;
        // An exam that m_mapExamOrg does not list counts as the user's own, and the buttons stay
        // on.
        if (exam)
          if (const auto held = m_mapExamOrg.find(exam->GetUserData());
              held != m_mapExamOrg.end() && held->second != g_strAreaId)
            EnableButtons(false);
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

// Copies what recognition needs before the worker starts, scans and recognises in the worker, then
// places the key in the completion. Until the job is back on the page, the worker fills a node
// that m_entryNodes knows nothing of.
void ContentAnswer::Scan(TNotifyUI &) {
  auto *check = dynamic_cast<COptionUI *>(FindSubControl(_T("CheckTest")));
  const bool testMode = check && check->IsSelected();
  struct ScanJob {
    std::unique_ptr<_RESULT_NODE> node = std::make_unique<_RESULT_NODE>();
    std::string message;
    // The template as it was when the scan started: a course chosen meanwhile cannot pull
    // it from under the recognition.
    std::string templateText;
    int templatePages = 0;
    win::UniqueHGlobal templateBlocks[4];
  };
  auto job = std::make_shared<ScanJob>();
  job->templateText = m_strTemplate;
  job->templatePages = m_nTemplatePages;
  // The blocks are duplicated, since both sides are UniqueHGlobal and one handle held by two of
  // them would be freed twice.
  for (int i = 0; i < 4; ++i)
    job->templateBlocks[i].reset(CopyHGlobal(m_hTemplatePages[i].get()));

  // Off during the scan, so neither a second scan nor a submit starts meanwhile. The completion
  // and the failed post below both turn them on again.
  EnableButtons(false);
  ShowLoading(0, kScanStep);
  const int posted = RunAsync(
      0,
      [this, job, testMode](int) {
        _IMAGE_EVENT event;
        event.intent = kScanIntentAnswerKey;
        event.duplex = 1;
        // Each step's failure text is set before the step runs: a negative scan leaves this one, a
        // negative recognition the next.
        job->message = kScanFailed;
        int result = testMode ? LoadSheetsFromFiles(event.pageImages) : m_scanner.Scan(event);
        if (result >= 0) {
          job->message = kRecogFailed;
          const HGLOBAL blocks[4] = {job->templateBlocks[0].get(), job->templateBlocks[1].get(),
                                     job->templateBlocks[2].get(), job->templateBlocks[3].get()};
          result = Recognise(*job->node, event.pageImages, job->templateText, job->templatePages,
                             blocks);
        }
        // Runs after failure as well as success, since a scan that stopped midway may have left a
        // page behind. The node keeps the recogniser's output images, not these.
        FreePageImages(event);
        return result;
      },
      [this, job](int, int result) {
        EnableButtons(true);
        ShowLoading(-1, nullptr);
        m_strMessage = job->message;
        // An empty text means the key was placed. Otherwise it is the text of the failed step, or
        // the mismatch PlaceNode reports.
        const std::string text = result < 0 ? m_strMessage : PlaceNode(std::move(job->node));
        if (!text.empty())
          ::MessageBox(m_hWnd, text.c_str(), "error", MB_ICONERROR);
      });
  // A job that was not posted has no completion to restore the page, so it is done here.
  if (posted < 0) {
    EnableButtons(true);
    ShowLoading(-1, nullptr);
  }
}

// Fills the node from one sheet with a recogniser made for this call. The template has to be set
// up before recog_image; when that fails, the node is left as it was.
int ContentAnswer::Recognise(_RESULT_NODE &node, const HGLOBAL hImages[2],
                             const std::string &templateText, int nTemplatePages,
                             const HGLOBAL hTemplatePages[4]) {
  const std::unique_ptr<ImageResult> recogniser =
      m_makeRecognizer ? std::make_unique<ImageResult>(m_makeRecognizer)
                       : std::make_unique<ImageResult>();
  int result = recogniser->config_setup(templateText, nTemplatePages, hTemplatePages);
  if (result < 0)
    return result;
  HGLOBAL outputs[2] = {nullptr, nullptr};
  result = recogniser->recog_image(hImages, node.errorMask, node.answer, outputs, m_bZxing, -1);
  // The node takes the outputs before anyone looks at the result, so images made ahead of a
  // failure are still freed with it.
  node.images[0].reset(outputs[0]);
  node.images[1].reset(outputs[1]);
  return result;
}

std::string ContentAnswer::PlaceNode(std::unique_ptr<_RESULT_NODE> node) {
  // "B" gives entry 1; any other type, an empty one included, gives entry 0. In a list of one
  // entry a B sheet fails on 1 >= 1: the new node is dropped and the key already there stays.
  const std::size_t entry = node->answer.volumeType == "B" ? 1 : 0;
  if (!m_pListResult || entry >= m_entryNodes.size())
    return kTypeMismatch;
  // The editor lets go of the key it shows before that key goes.
  // The newer sheet is the key: edits typed over the one it replaces go with it.
  const bool shown = m_pListResult->GetCurSel() == static_cast<int>(entry);
  if (shown) {
    // Must come before the selection is cleared: OnListSelect would otherwise commit the editor
    // into the old key, and a refusal there would put the selection back.
    if (m_nShownEntry == static_cast<int>(entry))
      m_nShownEntry = -1;
    m_pListResult->SelectItem(-1);
  }
  m_entryNodes[entry] = std::move(node);
  // Nothing counts as shown by now, so OnListSelect does not skip this row as unchanged and loads
  // the new key.
  if (shown)
    m_pListResult->SelectItem(static_cast<int>(entry));
  UpdateNothingToSave();
  return {};
}

// Moves the editor from the key it shows to the selected row's key: commit the old one, reset,
// then show the new one. Both user clicks and the SelectItem calls of other methods lead here.
void ContentAnswer::OnListSelect(TNotifyUI &) {
  if (!m_pEditor)
    return;
  const int selected = m_pListResult ? m_pListResult->GetCurSel() : -1;
  // The row already on show is not reloaded, and edits not yet committed stay in the editor.
  if (selected == m_nShownEntry && selected >= 0)
    return;
  // What was typed for the outgoing volume stays with its key; a refusal keeps it shown.
  if (CommitShown() < 0) {
    m_pListResult->SelectItem(m_nShownEntry, false, false);
    return;
  }
  m_pEditor->Reset();
  m_nShownEntry = -1;
  // Looked up after the commit, because that may move a key: if row 0's key was just settled as B
  // and row 1 was picked, row 1 shows the moved key. A row without a key leaves the editor empty.
  if (selected < 0 || selected >= static_cast<int>(m_entryNodes.size()) ||
      !m_entryNodes[static_cast<std::size_t>(selected)])
    return;
  _RESULT_NODE &node = *m_entryNodes[static_cast<std::size_t>(selected)];
  // Plain handles: the node goes on owning both pages.
  HGLOBAL pages[2] = {node.images[0].get(), node.images[1].get()};
  m_pEditor->Show(
      node.answer, pages, false, [this](TNotifyUI &msg) { CommitEditor(msg); }, nullptr, nullptr,
      0);
  m_nShownEntry = selected;
  m_pEditor->SelectPage(-1);
  m_pEditor->SelectPage(0);
}

// Returns 0 when the editor shows no key, so callers need not check first. It may also move the
// key to another entry, so references into m_entryNodes must be taken again afterwards.
int ContentAnswer::CommitShown() {
  if (!m_pEditor || m_nShownEntry < 0 || m_nShownEntry >= static_cast<int>(m_entryNodes.size()) ||
      !m_entryNodes[static_cast<std::size_t>(m_nShownEntry)])
    return 0;
  _RESULT_NODE &node = *m_entryNodes[static_cast<std::size_t>(m_nShownEntry)];
  // The text decides, not the code alone: a negative result with a message other than
  // kVolumeUnknownText runs on and ends in 0.
  const int result = m_pEditor->CommitEdits(node.answer, node.errorMask, m_strMessage, 0,
                                            std::string(), std::string(), false);
  // The exam-number row is hidden here, so its refusal cannot be answered and is passed
  // over; an unknown volume stops the commit before the answers and must be settled.
  if (result < 0 && m_strMessage == kVolumeUnknownText) {
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return -1;
  }
  // A key whose unread volume the operator settled goes to that volume's entry (the newer
  // key of a volume replaces the older, as a new scan does); its entry gives the saved letter.
  const std::size_t settled = node.answer.volumeType == "B" ? 1 : 0;
  // A key in entry 0 settled as "B" gives 1 and moves when there are two entries; with one entry 1
  // < 1 fails and it stays. A key with an empty volume type stays too.
  if (!node.answer.volumeType.empty() && settled != static_cast<std::size_t>(m_nShownEntry) &&
      settled < m_entryNodes.size()) {
    // The editor lets go first, since the key leaves its entry and the one at the target is freed
    // by the assignment. The old entry is left null.
    m_pEditor->Reset();
    std::unique_ptr<_RESULT_NODE> moved =
        std::move(m_entryNodes[static_cast<std::size_t>(m_nShownEntry)]);
    m_nShownEntry = -1;
    m_entryNodes[settled] = std::move(moved);
    UpdateNothingToSave();
  }
  return 0;
}

// Serves both the editor's own callback and Submit. After a refusal the selection stays put, so
// the operator can settle the key on show.
int ContentAnswer::CommitEditor(TNotifyUI &) {
  if (CommitShown() < 0)
    return -1;
  if (m_pListResult)
    m_pListResult->SelectItem(0);
  return 0;
}

void ContentAnswer::Submit(TNotifyUI &msg) {
  if (m_bNothingToSave) {
    ::MessageBox(m_hWnd, "请先扫描答题卡", "错误", MB_ICONERROR);
    return;
  }
  // Committed before the keys are collected, so corrections typed just before the click are sent
  // too.
  if (CommitEditor(msg) < 0)
    return;
  // The worker gets its own copies and does not read m_entryNodes, which belongs to the page.
  auto keys = std::make_shared<std::vector<_STANDARD_ANSWER>>(StandardAnswersOf(m_entryNodes));
  if (keys->empty()) {
    ::MessageBox(m_hWnd, "列表数据为空", "错误", MB_ICONERROR);
    return;
  }
  ShowLoading(0, kSubmitStep);
  auto message = std::make_shared<std::string>();
  const int posted = RunAsync(
      0,
      [keys, message, courseId = m_strCourseId](int) {
        int result = 0;
        // Keys sent before a refusal are not taken back here. The entries stay filled after a
        // failure, so a retry sends them all again from the first.
        for (const _STANDARD_ANSWER &key : *keys)
          if ((result = g_NetwkServer->ScanStandardAnswers(*message, courseId.c_str(), key)) < 0)
            break;
        return result;
      },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        m_strMessage = *message;
        if (result < 0) {
          ::MessageBox(m_hWnd, m_strMessage.c_str(), "提示", MB_ICONERROR);
          return;
        }
        // The key is on the platform now: nothing is left to save until the next scan.
        if (m_pEditor)
          m_pEditor->Reset();
        m_nShownEntry = -1;
        // The keys go but the entries stay, so the next sheet can be scanned without loading the
        // template again.
        for (auto &node : m_entryNodes)
          node.reset();
        UpdateNothingToSave();
        ::MessageBox(m_hWnd, "提交成功", "提示", MB_OK);
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

std::vector<_STANDARD_ANSWER>
StandardAnswersOf(const std::vector<std::unique_ptr<ContentAnswer::_RESULT_NODE>> &entries) {
  std::vector<_STANDARD_ANSWER> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A gap does not shift the letters: with entry 1 alone filled, the result is a single key for
    // volume "B".
    if (!entries[i])
      continue;
    _STANDARD_ANSWER key;
    // The letter comes from the index, 'A' + 0 or 'A' + 1, and not from the recognised type, which
    // may be empty for a key in entry 0.
    key.volumeType = std::string(1, static_cast<char>('A' + i));
    for (const auto &[question, item] : entries[i]->answer.objectiveAnswers)
      key.answers.emplace_back(question, item.value);
    keys.push_back(std::move(key));
  }
  return keys;
}
