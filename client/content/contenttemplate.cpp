/*
 * Shows the template of the chosen course as one pager per side and clears it again when the exam,
 * the course or the page is left. A course selection runs two pool jobs in turn, the course list
 * and then the template's pages, and the boxes are filled in on the window's side step by step.
 * Both jobs carry the value of m_nCourseLoad they started with, and a result whose value has since
 * changed is dropped. ResetPages leads back to the empty state; it has to cancel the fill before
 * the pagers are destroyed, because the steps write into them.
 */
#include <content/contenttemplate.h>

#include <content/template/dlgchecktemplate.h>

#include <globals.h>
#include <network/netwkserver.h>
#include <settings.h>
#include <windowmessages.h>

#include <ui/layouts.h>
#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <iterator>

using namespace DuiLib;

namespace {

constexpr char kLoadingTemplate[] = "正在获取模板信息";
constexpr char kNoImage[] = "没有图片";
constexpr char kRelatedCard[] = "该科目已关联答题卡，\r\n可前往校验答题卡或扫描试卷。";
constexpr char kLeaveText[] = "离开模板设置后将清除未保存的模板数据，是否确认离开？";
constexpr char kExamChangeText[] = "切换考试后会清除未保存的模板数据";
constexpr char kCourseChangeText[] = "切换科目后会清除未保存的模板数据";

// Null stands for both a missing combo and one with nothing selected, so callers need a single
// test.
CControlUI *CurrentItem(CComboUI *combo) {
  return combo && combo->GetCurSel() >= 0 ? combo->GetItemAt(combo->GetCurSel()) : nullptr;
}

// Whether the id is one of the colon-separated ids of a merged course.
bool IsOneOf(const std::string &ids, const std::string &id) {
  // For "12:345" and the id "345", the first pass compares "12" (start 0, end 2) and the second
  // "345" (start 3, end 6), which matches. Whole parts are compared, so "34" does not match.
  std::size_t start = 0;
  while (start <= ids.size()) {
    // The last part has no colon after it and find gives npos. Clamping to the size keeps start =
    // end + 1 from wrapping to 0 and looping forever.
    const std::size_t end = std::min(ids.find(':', start), ids.size());
    // Empty ids give one empty part to compare; an empty id must not match it.
    if (!id.empty() && ids.compare(start, end - start, id) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// A key outside the four known sides still gets a readable name made from its number.
std::string SideName(PageKey key) {
  switch (key) {
  case kPageKeyAFront:
    return "A卷正面";
  case kPageKeyABack:
    return "A卷反面";
  case kPageKeyBFront:
    return "B卷正面";
  case kPageKeyBBack:
    return "B卷反面";
  default:
    return "页面" + std::to_string(key);
  }
}

// "12:345" gives "12". Without a colon find returns npos and the whole string is kept.
std::string FirstId(const std::string &ids) { return ids.substr(0, ids.find(':')); }

} // namespace

// Options of one group share a handler, and selections made by code arrive here just as clicks do,
// unless they are made without notification as in ResetPages. What has no entry here goes on to
// the map of ContentBase.
DUI_BEGIN_MESSAGE_MAP(ContentTemplate, ContentBase)
DUI_ON_SELECTCHANGED_CTRNAME("OptionVolMul", ContentTemplate::OnVolumeOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionVolSng", ContentTemplate::OnVolumeOption)
DUI_ON_SELECTCHANGED_CTRNAME("CheckSingle", ContentTemplate::OnCheckSingle)
DUI_ON_SELECTCHANGED_CTRNAME("CheckRotate", ContentTemplate::OnCheckRotate)
DUI_ON_SELECTCHANGED_CTRNAME("OptionGrayTemp", ContentTemplate::OnRedOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionRedTemp", ContentTemplate::OnRedOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionGrayScan", ContentTemplate::OnColourOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionColourScan", ContentTemplate::OnColourOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionFront", ContentTemplate::SwitchSide)
DUI_ON_SELECTCHANGED_CTRNAME("OptionBack", ContentTemplate::SwitchSide)
DUI_ON_SELECTCHANGED_CTRNAME("OptionFrontA", ContentTemplate::SwitchSide)
DUI_ON_SELECTCHANGED_CTRNAME("OptionBackA", ContentTemplate::SwitchSide)
DUI_ON_SELECTCHANGED_CTRNAME("OptionFrontB", ContentTemplate::SwitchSide)
DUI_ON_SELECTCHANGED_CTRNAME("OptionBackB", ContentTemplate::SwitchSide)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SCROLL, ContentTemplate::OnScroll)
DUI_ON_CLICK_CTRNAME("ButtonZoomOut", ContentTemplate::OnZoomButton)
DUI_ON_CLICK_CTRNAME("ButtonZoomIn", ContentTemplate::OnZoomButton)
DUI_ON_CLICK_CTRNAME("ButtonLeft", ContentTemplate::OnRotateButton)
DUI_ON_CLICK_CTRNAME("ButtonRight", ContentTemplate::OnRotateButton)
DUI_ON_CLICK_CTRNAME("ButtonClear", ContentTemplate::OnClearPage)
DUI_ON_CLICK_CTRNAME("ButtonFit", ContentTemplate::OnFitButton)
DUI_ON_CLICK_CTRNAME("ButtonFitOriginal", ContentTemplate::OnFitButton)
DUI_ON_CLICK_CTRNAME("ButtonCheckTemplate", ContentTemplate::OnCheckTemplate)
DUI_ON_CLICK_CTRNAME("OptionDenoise", ContentTemplate::OnDenoise)
DUI_ON_SELECTCHANGED_CTRNAME("OptionAnchorNo", ContentTemplate::OnAnchorOption)
DUI_ON_SELECTCHANGED_CTRNAME("OptionAnchorYes", ContentTemplate::OnAnchorOption)
DUI_ON_CLICK_CTRNAME("ButtonScan", ContentTemplate::StartScan)
DUI_ON_CLICK_CTRNAME("ButtonUpload", ContentTemplate::StartSave)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboOMR", ContentTemplate::OnKindItem)
DUI_ON_SELECTCHANGED_CTRNAME("Choice1", ContentTemplate::OnKindType)
DUI_ON_SELECTCHANGED_CTRNAME("Choice2", ContentTemplate::OnKindType)
DUI_ON_SELECTCHANGED_CTRNAME("Choice3", ContentTemplate::OnKindType)
DUI_END_MESSAGE_MAP()

ContentTemplate::ContentTemplate(WindowTask *pTask) : ContentBase(606, pTask) {}

// Takes back what CreateContent hooked up: the delegates on the two combos hold this object's
// address and must not be called once it is gone.
ContentTemplate::~ContentTemplate() {
  // Work still out reaches into the page: it ends first.
  ++m_nAnchorRun;
  StopScan();
  if (m_pComboExam)
    m_pComboExam->OnNotify -= MakeDelegate(this, &ContentTemplate::OnExamItem);
  if (m_pComboCourse)
    m_pComboCourse->OnNotify -= MakeDelegate(this, &ContentTemplate::OnCourseItem);
  // The pagers go with LayoutImage; the blocks with the map.
  m_mapPagers.clear();
  m_pCurrentPager = nullptr;
}

// Messages are offered to this page first, then to the scanner, then to the base. TRUE ends the
// chain.
BOOL ContentTemplate::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT &lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0)
    return FALSE;
  switch (uMsg) {
  case WM_RBUTTONUP:
    // Left unhandled: others see the release too.
    OnRightButtonUp(wParam, lParam);
    break;
  // A box was picked on the image, and the combo follows to the box's kind. The scroll flag is
  // down while SelectItem's notification goes to OnKindItem, so that this selection is not treated
  // like one made in the combo.
  case WM_BOX_SELECTED: {
    m_bScrollToBox = false;
    const int item = ItemOfKind(static_cast<int>(lParam));
    if (m_pComboOMR && m_pComboOMR->GetCurSel() == item)
      m_bScrollToBox = true; // no notification follows to use it
    else if (m_pComboOMR)
      m_pComboOMR->SelectItem(item, false);
    lResult = 0;
    return TRUE;
  }
  // wParam points to the sender's string, so this message has to be sent, not posted: the string
  // must live until the handler returns. A null pointer counts as empty text.
  case WM_BOX_OCR_RESULT: {
    const auto *text = reinterpret_cast<const std::string *>(wParam);
    OnOcrResult(text ? *text : std::string(), static_cast<PageKey>(lParam));
    lResult = 0;
    return TRUE;
  }
  // The sender passes its own string to be filled. Text is appended, not assigned, and for a key
  // other than the two front sides the string stays as it was.
  case WM_BOX_CONTENT:
    if (auto *text = reinterpret_cast<std::string *>(wParam)) {
      if (static_cast<PageKey>(lParam) == kPageKeyAFront)
        *text += m_strOcrTextA;
      else if (static_cast<PageKey>(lParam) == kPageKeyBFront)
        *text += m_strOcrTextB;
    }
    lResult = 0;
    return TRUE;
  default:
    break;
  }
  if (m_scanner.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

int ContentTemplate::CreateContent(CContainerUI *pParent) {
  m_pCurrentPager = nullptr;
  // The result is held back until both combos are hooked, so the delegates are in place even when
  // the base reports a failure.
  const int result = ContentBase::CreateContent(pParent);
  if (m_pComboExam)
    m_pComboExam->OnNotify += MakeDelegate(this, &ContentTemplate::OnExamItem);
  if (CControlUI *textExam = FindSubControl(_T("TextExam")))
    textExam->SetVisible(true);
  if (m_pComboCourse)
    m_pComboCourse->OnNotify += MakeDelegate(this, &ContentTemplate::OnCourseItem);
  if (result < 0)
    return result;

  // Looks a control up by name and asks it for the interface. The result comes as void*, so the
  // interface name must fit the member's type; the cast cannot check it. A missing control or one
  // of another class sets the member to null and gives false.
  auto find = [this](const char *name, const char *interfaceName, auto *&member) {
    CControlUI *control = FindSubControl(name);
    void *found = control ? control->GetInterface(interfaceName) : nullptr;
    member = static_cast<std::remove_reference_t<decltype(member)>>(found);
    return member != nullptr;
  };
  CControlUI *example1 = nullptr;
  CControlUI *example2 = nullptr;
  // The chain stops at the first control that is not found; the members after it are not set in
  // this call, and creation fails with -1.
  const bool complete =
      find("ComboOMR", DUI_CTR_COMBO, m_pComboOMR) &&
      find("OptionFront", DUI_CTR_OPTION, m_pOptionFront) &&
      find("OptionBack", DUI_CTR_OPTION, m_pOptionBack) &&
      find("OptionFrontA", DUI_CTR_OPTION, m_pOptionFrontA) &&
      find("OptionBackA", DUI_CTR_OPTION, m_pOptionBackA) &&
      find("OptionFrontB", DUI_CTR_OPTION, m_pOptionFrontB) &&
      find("OptionBackB", DUI_CTR_OPTION, m_pOptionBackB) &&
      find("LayoutImage", DUI_CTR_CONTAINER, m_pLayoutImage) &&
      find("ConfigOMR", DUI_CTR_CONTAINER, m_pConfigOMR) &&
      find("ParentInstructions1", DUI_CTR_LISTCONTAINERELEMENT, m_pParentInstructions1) &&
      find("Instructions1", DUI_CTR_TEXT, m_pInstructions1) &&
      find("Instructions2", DUI_CTR_TEXT, m_pInstructions2) &&
      find("ExampleImage1", DUI_CTR_CONTROL, example1) &&
      find("ExampleImage2", DUI_CTR_CONTROL, example2);
  if (!complete)
    return -1;
  m_pExampleImage1 = example1;
  m_pExampleImage2 = example2;

  m_pButtonCheckTemplate = FindSubControl(_T("ButtonCheckTemplate"));
  m_scanner.Init(dynamic_cast<CComboUI *>(FindSubControl(_T("ComboDevice"))));
  if (CControlUI *sync = FindSubControl(_T("OptionSyncContainer")))
    sync->SetVisible(false);
  return result;
}

bool ContentTemplate::Activate() {
  if (!ContentBase::Activate())
    return false;
  std::int32_t rotate = 0;
  // A size other than four bytes means the value is missing or of another kind. It is then written
  // as 0, so that the setting exists from then on.
  if (ReadRegistryValue("IsRotate", &rotate, sizeof(rotate)) != sizeof(rotate)) {
    rotate = 0;
    WriteRegistryValue("IsRotate", &rotate, sizeof(rotate));
  }
  // With the setting at 0 the back-rotation checkbox cannot be changed by the user;
  // ApplyTemplateFlags still sets it from the template.
  if (rotate == 0)
    if (CControlUI *check = FindSubControl(_T("CheckRotate")))
      check->SetEnabled(false);
  return LoadExams(1) >= 0;
}

// A negative result keeps the user on the page. The question comes first, so a refusal leaves
// loads, scan and sides untouched.
int ContentTemplate::Deactivate() {
  if (ConfirmDiscard(kLeaveText) < 0)
    return -1;
  // Raised before the wait, so that a load finishing during or after it finds its number outdated
  // and leaves the page alone.
  ++m_nCourseLoad; // a load still out finds the page left
  ++m_nAnchorRun;
  StopScan();
  // The pool's jobs end before the sides they may concern are destroyed in ResetPages.
  if (m_pTask)
    m_pTask->WaitAll(INFINITE);
  ResetPages();
  ContentBase::Deactivate();
  return 0;
}

int ContentTemplate::ShutDown() {
  ++m_nAnchorRun;
  StopScan();
  return ContentBase::ShutDown();
}

// An exam without an entry in m_mapExamOrg, or no exam at all, leaves both buttons enabled; an
// entry disables them when its organisation differs from g_strAreaId. GetTemplateState calls this
// first and may then disable them for a related card.
void ContentTemplate::EnableScanAndSave() {
  bool enable = true;
  // A level-4 exam of another organisation is not this user's to set.
  if (CControlUI *exam = CurrentItem(m_pComboExam))
    if (const auto held = m_mapExamOrg.find(exam->GetUserData());
        held != m_mapExamOrg.end() && held->second != g_strAreaId)
      enable = false;
  for (const char *name : {"ButtonScan", "ButtonUpload"})
    if (CControlUI *button = FindSubControl(name))
      button->SetEnabled(enable);
}

// Returning true lets the combo's other delegates run as well; false would stop the notification
// here.
bool ContentTemplate::OnExamItem(void *pParam) {
  if (static_cast<TNotifyUI *>(pParam)->sType != DUI_MSGTYPE_ITEMSELECT)
    return true;
  EnableScanAndSave();
  ResetPages();
  return true;
}

bool ContentTemplate::OnCourseItem(void *pParam) {
  if (static_cast<TNotifyUI *>(pParam)->sType == DUI_MSGTYPE_ITEMSELECT)
    ResetPages();
  return true;
}

// wParam is the combo and lParam the item the user wants. The pointer is compared with the two
// known combos before it is used.
LRESULT ContentTemplate::OnConfirmClear(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  auto *combo = reinterpret_cast<CComboUI *>(wParam);
  if (combo != m_pComboExam && combo != m_pComboCourse)
    return 0;
  if (ConfirmDiscard(combo == m_pComboExam ? kExamChangeText : kCourseChangeText) == 0) {
    // Selecting the current item again does nothing in DuiLib. Clearing the selection first makes
    // the second call a real change, so the item's handlers run even for the same index.
    combo->SelectItem(-1, false);
    combo->SelectItem(static_cast<int>(lParam), false);
  }
  return 0;
}

// Gives 0 to go on and -1 to stay, and asks only when something is unsaved. It clears nothing
// itself; that is left to the caller.
int ContentTemplate::ConfirmDiscard(const char *pText) {
  bool unsaved = m_bChanged;
  for (const auto &[key, pager] : m_mapPagers)
    unsaved = unsaved || (pager && pager->IsModified());
  if (unsaved && ::MessageBox(m_hWnd, pText, "提示", MB_YESNO) != IDYES)
    return -1;
  return 0;
}

void ContentTemplate::OnCourseListLoaded() { ResetPages(); }

// A negative result means load nothing, 0 load the course's own template, 1 the course is tied to
// an answer card and has only a notice to show.
int ContentTemplate::GetTemplateState(int nListResult, const std::list<_EXAM_SUBJECT> &courses) {
  // With nothing selected the combo's index is negative, which the caller reads as nothing to
  // load.
  if (!CurrentItem(m_pComboExam))
    return m_pComboExam ? m_pComboExam->GetCurSel() : -1;
  if (nListResult < 0)
    return nListResult;
  EnableScanAndSave();
  if (m_pButtonCheckTemplate)
    m_pButtonCheckTemplate->SetVisible(false);
  // By id: the combo's text carries "(n)" for rescans and one course name can hold another.
  for (const _EXAM_SUBJECT &course : courses) {
    // A merged course such as "12:345" matches the entry of either part, and the first match in
    // the list decides.
    if (!IsOneOf(m_strCourseId, course.courseId))
      continue;
    if (m_pButtonCheckTemplate)
      m_pButtonCheckTemplate->SetVisible(course.hasRelatedAnswerCard);
    if (!course.hasRelatedAnswerCard)
      return 0;
    // Overrides what EnableScanAndSave has just set, so this has to come after it.
    for (const char *name : {"ButtonScan", "ButtonUpload"})
      if (CControlUI *button = FindSubControl(name))
        button->SetEnabled(false);
    return 1;
  }
  // A course that is not in the list is treated like one without a related card, and its template
  // is still loaded.
  return 0;
}

void ContentTemplate::OnCourseSelected(int) {
  ResetPages();
  const unsigned generation = ++m_nCourseLoad;
  // Shared by the job, which fills them, and the completion, which reads them after this function
  // has returned.
  auto courses = std::make_shared<std::list<_EXAM_SUBJECT>>();
  auto message = std::make_shared<std::string>();
  ShowLoading(0, kLoadingTemplate);
  // The exam id is copied into the job, so a later change of the member cannot reach it while it
  // runs.
  const int posted = RunAsync(
      0,
      [courses, message, examId = m_strExamId](int) {
        return g_NetwkServer->ListCourses(*message, examId.c_str(), *courses, 0);
      },
      [this, courses, message, generation](int, int result) {
        // A newer selection has put up its own loading notice, so an outdated result must not take
        // it down.
        if (generation != m_nCourseLoad)
          return;
        ShowLoading(-1, nullptr);
        m_strMessage = *message;
        const int state = GetTemplateState(result, *courses);
        if (state >= 0)
          LoadTemplate(state == 1);
        PrepareDataFolder();
      });
  // The job was not queued, so no completion will come to remove the notice.
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

// Carries one load from the pool to the window: the job fills it, then ShowTemplatePages moves the
// pages and analysers out.
struct ContentTemplate::LoadedTemplate {
  // A page image set up as its analysis library's image.
  struct Analysed {
    SharedBitmap image;
    std::unique_ptr<FennixApi> fennix;
  };
  ConfigPageMap pages;
  std::map<unsigned long, Analysed> analysed;
  std::string message;
  int flags = 0;
};

void ContentTemplate::LoadTemplate(bool bRelated) {
  auto loaded = std::make_shared<LoadedTemplate>();
  m_strMessage.clear();
  ShowLoading(0, kLoadingTemplate);
  // Read, not raised: this is the second half of the load OnCourseSelected began, and whatever
  // outdates that one outdates this too.
  const unsigned generation = m_nCourseLoad;
  // Merged courses share their first part's template.
  const int posted = RunAsync(
      0,
      [loaded, bRelated, templateId = FirstId(m_strTemplateId)](int) {
        // No pages are fetched, so ShowTemplatePages gets an empty map and shows just the
        // related-card notice.
        if (bRelated)
          return 0;
        const int result =
            LoadTemplatePages(templateId, loaded->pages, loaded->message, &loaded->flags);
        // The analysis image is prepared here, on the pool, to keep that work off the window. A
        // page where it fails is left out of the map and later shown through SetImage instead.
        for (const auto &[key, page] : loaded->pages) {
          LoadedTemplate::Analysed analysed{page->image, MakeFennix()};
          if (InitiateFromImage(*analysed.fennix, analysed.image) >= 0)
            loaded->analysed[key] = std::move(analysed);
        }
        return result;
      },
      [this, loaded, bRelated, generation](int, int result) {
        if (generation != m_nCourseLoad)
          return;
        m_strMessage = loaded->message;
        m_nTemplateFlags = loaded->flags;
        ShowTemplatePages(result, loaded, bRelated);
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

// Puts up a centre notice and the sides at once, then leaves the boxes to m_templateFill. Its
// completion finishes the sides, reports what could not be read and applies the flags.
void ContentTemplate::ShowTemplatePages(int nResult, const std::shared_ptr<LoadedTemplate> &loaded,
                                        bool bRelated) {
  auto *center = new CTextUI;
  center->SetName(_T("LabelCenter"));
  center->SetFloat(true);
  const RECT area = m_pLayoutImage->GetPos();
  // Centres the 400-wide label: an area of 1000 by 600 puts it at x 300 and y 275.
  center->SetFixedXY(SIZE{(area.right - area.left) / 2 - 200, (area.bottom - area.top) / 2 - 25});
  center->SetFixedWidth(400);
  center->SetFixedHeight(100);
  center->SetText(bRelated ? kRelatedCard : kNoImage);
  center->SetTextColor(0xFF666666);
  center->SetAttribute(_T("align"), _T("center"));
  center->SetFont(5);
  // The layout owns the label from here on. The fill's completion keeps a bare pointer to it, one
  // more reason why ResetPages cancels the fill before emptying the layout.
  m_pLayoutImage->Add(center);

  // A template that is not configured yet is an ordinary state and gets the label without an error
  // box.
  if (nResult < 0 && nResult != kTemplateNotConfigured) {
    ShowLoading(-1, nullptr);
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
  }

  m_mapUnreadMembers.clear();
  m_mapLoadedPages.clear();
  // Each page's side at once, its boxes one step at a time.
  auto steps = std::make_shared<std::vector<ControlPager::LoadStep>>();
  auto unread = std::make_shared<std::map<PageKey, std::vector<std::string>>>();
  auto sides = std::make_shared<std::vector<ControlPager *>>();
  for (auto &[key, page] : loaded->pages) {
    auto *pager = new ControlPager;
    m_pLayoutImage->Add(pager);
    pager->SetAnchorMode((m_nTemplateFlags & TEMPLATE_FLAG_NOANCHOR) != 0 ? 1 : 0);
    if (auto analysed = loaded->analysed.find(key); analysed != loaded->analysed.end())
      pager->SetAnalysedImage(analysed->second.image, std::move(analysed->second.fennix),
                              "ImageLayoutCurrent");
    else
      pager->SetImage(page->image, true, "ImageLayoutCurrent");
    const auto pageKey = static_cast<PageKey>(key);
    // Kept whole for the save (moved, not copied: a large page is costly to copy); the steps
    // read it where it is kept, which the fill's cancel in ResetPages outlives.
    const Json::Value &object =
        nResult >= 0 ? (m_mapLoadedPages[pageKey] = std::move(page->page)) : page->page;
    std::vector<ControlPager::LoadStep> pageSteps;
    // Collects the work rather than doing it. The name list is an element of a map, so its address
    // stays valid while other pages are added.
    pager->LoadJsonSteps(object, pageSteps, &(*unread)[pageKey]);
    std::move(pageSteps.begin(), pageSteps.end(), std::back_inserter(*steps));
    sides->push_back(pager);
    // SideAt gives the slot itself by reference. A pager already there is taken out of the layout
    // and replaced, and m_pCurrentPager is cleared first if it pointed to that one.
    if (ControlPager *&side = SideAt(pageKey); side != pager) {
      if (side) {
        if (side == m_pCurrentPager)
          m_pCurrentPager = nullptr;
        m_pLayoutImage->Remove(side);
      }
      side = pager;
    }
  }
  loaded->analysed.clear();
  m_templateFill.Start(
      steps->size(), [steps](std::size_t i) { (*steps)[i](); },
      [this, loaded, steps, unread, sides, center] {
        // Runs once all steps are done, so each side finishes with its full set of boxes.
        for (ControlPager *side : *sides)
          side->FinishLoad();
        std::string unreadNotice;
        for (const auto &[pageKey, names] : *unread) {
          if (names.empty())
            continue;
          // After a failed load the page was not moved to m_mapLoadedPages and is still in
          // loaded->pages.
          const auto kept = m_mapLoadedPages.find(pageKey);
          const Json::Value &page =
              kept != m_mapLoadedPages.end() ? kept->second : loaded->pages.at(pageKey)->page;
          Json::Value &unreadMembers = m_mapUnreadMembers[pageKey];
          std::string listed;
          for (const std::string &name : names) {
            // Keeps the raw value of each member that could not be read, so that it is not lost
            // when the template is saved.
            unreadMembers[name] = page[name];
            // A negative kind has no label, and the bare key is listed in its place.
            const int kind = AreaKindOfKey(name);
            listed +=
                (listed.empty() ? "" : "、") +
                (kind >= 0 ? std::string(g_pszAreaKindLabels[kind]) + "(" + name + ")" : name);
          }
          unreadNotice += "\r\n" + SideName(pageKey) + "：" + listed;
        }
        // With at least one side present the label is blanked, not removed; ResetPages removes it
        // with the rest of the layout.
        if (!sides->empty()) {
          center->SetText(_T(""));
          if (CControlUI *anchors = FindSubControl(_T("AnchorListContainer")))
            anchors->SetVisible(true);
        }
        steps->clear();
        // Has to follow the loop over the unread names, which may still read these pages.
        loaded->pages.clear();
        ShowLoading(-1, nullptr);
        if (!unreadNotice.empty())
          ::MessageBox(
              m_hWnd,
              ("模板中以下内容无法读取，未显示框选，保存时按原样保留：" + unreadNotice).c_str(),
              "提醒", MB_ICONWARNING);
        ApplyTemplateFlags();
      });
}

void ContentTemplate::ApplyTemplateFlags() {
  const int flags = m_nTemplateFlags;
  m_bRedSheet = (flags & TEMPLATE_FLAG_COLOR) != 0;
  // A selected option is told again, so that its handler runs in any case.
  auto select = [this](const char *name) {
    auto *option = dynamic_cast<COptionUI *>(FindSubControl(name));
    if (!option)
      return;
    // Selecting a selected option raises no notification, so one is queued by hand. It is
    // asynchronous: that handler runs after this function, not within it.
    if (option->IsSelected()) {
      if (CPaintManagerUI *manager = GetManager())
        manager->SendNotify(option, DUI_MSGTYPE_SELECTCHANGED, 0, 0, true);
    } else {
      option->Selected(true);
    }
  };
  select((flags & TEMPLATE_FLAG_VOLUMN) != 0 ? "OptionVolMul" : "OptionVolSng");
  select((flags & TEMPLATE_FLAG_COLORSCAN) != 0 ? "OptionColourScan" : "OptionGrayScan");
  select((flags & TEMPLATE_FLAG_COLOR) != 0 ? "OptionRedTemp" : "OptionGrayTemp");
  if (m_pComboOMR)
    m_pComboOMR->SelectItem(0, false);

  const bool noAnchor = (flags & TEMPLATE_FLAG_NOANCHOR) != 0;
  SetAnchorItemText(noAnchor ? kAnchorPreviewText : kAnchorItemText);
  m_bNoAnchor = noAnchor;
  // Up while the anchor option is set from the template, to tell this change from one the user
  // makes.
  m_bSettingOptions = true;
  if (auto *anchor = dynamic_cast<COptionUI *>(
          FindSubControl(noAnchor ? "OptionAnchorNo" : "OptionAnchorYes")))
    anchor->Selected(true);
  m_bSettingOptions = false;

  // The member is set before the checkbox, so a handler that Selected triggers already finds the
  // loaded value.
  m_bSingle = (flags & TEMPLATE_FLAG_SINGLE) != 0;
  if (auto *single = dynamic_cast<COptionUI *>(FindSubControl(_T("CheckSingle"))))
    single->Selected(m_bSingle);
  m_bRotateBack = (flags & TEMPLATE_FLAG_ROTATE) != 0;
  if (auto *rotate = dynamic_cast<COptionUI *>(FindSubControl(_T("CheckRotate"))))
    rotate->Selected(m_bRotateBack);
}

// Leaves no sides, no kept page data and no unsaved state. It asks nothing; where edits could be
// lost, ConfirmDiscard has to come before it.
int ContentTemplate::ResetPages() {
  m_templateFill.Cancel(); // its steps build boxes on the sides that go here
  if (CControlUI *anchors = FindSubControl(_T("AnchorListContainer")))
    anchors->SetVisible(false);
  SetAnchorItemText(kAnchorItemText);
  // The no-anchor mode ends with the option; the sides that held its anchors go below.
  m_bNoAnchor = false;
  if (auto *anchor = dynamic_cast<COptionUI *>(FindSubControl(_T("OptionAnchorYes"))))
    anchor->Selected(true);

  for (auto &[key, pager] : m_mapPagers)
    if (pager)
      pager->SetAnchorMode(0);
  // The pointers are dropped before RemoveAll destroys the pagers behind them.
  m_mapPagers.clear();
  if (m_pLayoutImage)
    m_pLayoutImage->RemoveAll();
  m_mapOriginals.clear();
  m_mapUnreadMembers.clear();
  m_mapLoadedPages.clear();

  m_pCurrentPager = nullptr;
  m_bABVolume = false;
  m_bChanged = false;
  // The second argument suppresses the notification, so SwitchSide does not run while there is no
  // side to switch to.
  for (COptionUI *option : {m_pOptionFront, m_pOptionBack, m_pOptionFrontA, m_pOptionBackA,
                            m_pOptionFrontB, m_pOptionBackB})
    if (option)
      option->Selected(false, false);
  m_nSideCount = 0;
  return 0;
}

// The upper 16 bits of the key tell the volume: 0x00020001 gives 2 and clears the B text, any
// other value the A text.
void ContentTemplate::ClearOcrText(PageKey key) {
  ((key >> 16) == 2 ? m_strOcrTextB : m_strOcrTextA).clear();
  // An empty result goes through the same handler as a real one. SendMessage returns after the
  // handling, so a local string is enough.
  std::string none;
  ::SendMessage(m_hWnd, WM_BOX_OCR_RESULT, reinterpret_cast<WPARAM>(&none),
                static_cast<LPARAM>(key));
}

// For a merged course the first part's ids are passed, matching LoadTemplate, which loads the
// first part's template.
void ContentTemplate::OnCheckTemplate(TNotifyUI &) {
  OpenCheckDialog(m_strExamId, FirstId(m_strCourseId), FirstId(m_strTemplateId), m_strDataDir);
}

void ContentTemplate::OpenCheckDialog(const std::string &examId, const std::string &courseId,
                                      const std::string &templateId, const std::string &dataDir) {
  // Runs modally: it returns once its window and its jobs have ended.
  DlgCheckTemplate dialog(this, &m_scanner, examId, courseId, templateId, dataDir);
}
