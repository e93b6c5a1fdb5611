/*
 * Ties a tree of controls to one native window and its Qt host widget: it passes input to
 * controls, lays the tree out, carries notifications, runs timers and keeps fonts and pictures.
 * Work to be done later is queued and a message posted to the window, whose handler then flushes
 * notifications, lays out or deletes controls. The window must be set before timers or posted
 * messages can work. Several lists hold raw control pointers, so a control must be taken out of
 * them before it goes away.
 */
#include <ui/container.h>
#include <ui/paint_manager.h>
#include <ui/ui_slices.h>

#include <win/message_queue.h>
#include <win/modal_loop.h>
#include <win/resources.h>
#include <win/tick_clock.h>
#include <win/timer.h>
#include <win/window.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace DuiLib {

namespace {

// The resource settings are program-wide, as the programs set them once at start-up.
struct ResourceSettings {
  void *instance = nullptr;
  CDuiString path;
};
ResourceSettings &Resources() {
  static ResourceSettings settings;
  return settings;
}

constexpr UINT_PTR kTimerIdBase = 0x7F000000;

CControlUI *FindByName(CControlUI *control, LPVOID data) {
  return control->GetName() == static_cast<const char *>(data) ? control : nullptr;
}

CControlUI *FindAny(CControlUI *control, LPVOID) { return control; }

template <class T> bool AddOnce(std::vector<T *> &list, T *item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end())
    return false;
  list.push_back(item);
  return true;
}

template <class T> bool RemoveItem(std::vector<T *> &list, T *item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end())
    return false;
  list.erase(found);
  return true;
}

// Packs a point as Windows mouse messages carry it, x in the low word and y in the high: (10, 20)
// gives 0x0014000A. The masks keep a negative x from spilling into y.
LPARAM PointParam(POINT pt) {
  return static_cast<LPARAM>((static_cast<DWORD>(pt.y & 0xFFFF) << 16) | (pt.x & 0xFFFF));
}

} // namespace

CPaintManagerUI::CPaintManagerUI() : m_self(std::make_shared<CPaintManagerUI *>(this)) {
  m_defaultFont.setFamilies({"Microsoft YaHei", "WenQuanYi Micro Hei", "sans-serif"});
  m_defaultFont.setPixelSize(12);
}

CPaintManagerUI::~CPaintManagerUI() {
  RemoveAllTimers();
  CleanUp();
  m_aNotifiers.clear();
  m_aPreMessageFilters.clear();
  m_aMessageFilters.clear();
  m_aAsyncNotify.clear();
  // The member is cleared before the tree is deleted, so a search made from a control's destructor
  // finds no root instead of a half-destroyed one.
  CControlUI *root = std::exchange(m_pRoot, nullptr);
  m_pFocus = nullptr;
  delete root;
}

void CPaintManagerUI::Init(HWND hWnd, QWidget *host) {
  m_hWndPaint = hWnd;
  m_host = host;
}

void CPaintManagerUI::SetInstance(void *instance) { Resources().instance = instance; }
void *CPaintManagerUI::GetInstance() { return Resources().instance; }

// Stores the path with forward slashes and one at the end, so that a file name can be appended
// directly: "res\skin" becomes "res/skin/". Null or empty gives an empty path.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  CDuiString path = pStrPath ? pStrPath : "";
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path.back() != '/')
    path += '/';
  Resources().path = path;
}

CDuiString CPaintManagerUI::GetResourcePath() { return Resources().path; }

int CPaintManagerUI::MessageLoop() { return RunMessageLoop(); }

bool CPaintManagerUI::AttachDialog(CControlUI *pControl) {
  if (m_pRoot && m_pRoot != pControl) {
    ReapObjects(m_pRoot);
    delete m_pRoot;
  }
  // The old focus is forgotten without a kill-focus event. The new tree gets its manager before it
  // is attached to the host widget, and its layout is only requested here, not done. Null leaves
  // the manager without a root and returns false.
  m_pFocus = nullptr;
  m_pRoot = pControl;
  if (!pControl)
    return false;
  InitControls(pControl, nullptr);
  if (m_host)
    pControl->AttachWidget(m_host);
  NeedUpdate();
  return true;
}

bool CPaintManagerUI::InitControls(CControlUI *pControl, CControlUI *pParent) {
  if (!pControl)
    return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

// Takes a control out of the manager's focus, timers, waiting notifications, notifiers and
// filters, but does not delete it. The dynamic_casts find an interface only while the part of the
// object that implements it has not yet been destroyed.
void CPaintManagerUI::ReapObjects(CControlUI *pControl) {
  if (!pControl)
    return;
  if (m_pFocus == pControl)
    m_pFocus = nullptr;
  KillTimer(pControl);
  std::erase_if(m_aAsyncNotify, [&](const TNotifyUI &msg) { return msg.pSender == pControl; });
  if (auto *notifier = dynamic_cast<INotifyUI *>(pControl))
    RemoveItem(m_aNotifiers, notifier);
  if (auto *filter = dynamic_cast<IMessageFilterUI *>(pControl)) {
    RemoveItem(m_aPreMessageFilters, filter);
    RemoveItem(m_aMessageFilters, filter);
  }
  if (pControl == m_pRoot)
    m_pRoot = nullptr;
}

// Takes over a control that may still be in use further up the call stack: it is hidden now and
// deleted later. Duplicates are not checked for, so add a control only once. Without a window it
// waits for CleanUp.
void CPaintManagerUI::AddDelayedCleanup(CControlUI *pControl) {
  if (!pControl)
    return;
  pControl->HideWidget();
  m_aDelayedCleanup.push_back(pControl);
  if (m_hWndPaint && !m_bCleanUpPosted) {
    m_bCleanUpPosted = true; // one message for a whole emptied list
    PostMessage(m_hWndPaint, WM_UI_CLEANUP, 0, 0);
  }
}

void CPaintManagerUI::CleanUp() {
  // The list is moved out first, as a destructor may queue further controls; those go into the
  // emptied member and do not disturb this loop.
  auto controls = std::move(m_aDelayedCleanup);
  m_aDelayedCleanup.clear();
  for (CControlUI *control : controls)
    delete control;
}

void CPaintManagerUI::CleanUpSlice() {
  // An emptied list of thousands of rows is deleted a slice at a time; what a slice leaves
  // waits for the next, after the window's other work.
  SliceBudget budget(kSliceBudget);
  std::size_t done = 0;
  // Access goes by index because a delete may append to the vector and move its storage.
  while (done < m_aDelayedCleanup.size() && !budget.Spent()) {
    CControlUI *control = m_aDelayedCleanup[done];
    auto *container = static_cast<CContainerUI *>(control->GetInterface(DUI_CTR_CONTAINER));
    if (container && container->IsItemsFirstCleanUp()) {
      // Its items go one at a time while the slice lasts, before anything queued after it
      // (a parent's widget going would take all of theirs with it in one piece).
      const bool delayed = container->IsDelayedDestroy();
      container->SetDelayedDestroy(false);
      while (container->GetCount() > 0 && !budget.Spent())
        container->RemoveAt(container->GetCount() - 1);
      container->SetDelayedDestroy(delayed);
      // `done` is not advanced, so the part-emptied container stays at the front and the next
      // slice goes on with it.
      if (container->GetCount() > 0)
        break;
    }
    // Deleting one control may queue more (a container's items): they go to the back.
    m_aDelayedCleanup[done++] = nullptr;
    delete control;
  }
  m_aDelayedCleanup.erase(m_aDelayedCleanup.begin(),
                          m_aDelayedCleanup.begin() + static_cast<std::ptrdiff_t>(done));
  if (m_aDelayedCleanup.empty() || m_bCleanUpPosted)
    return;
  m_bCleanUpPosted = true;
  PostSlice([alive = std::weak_ptr<CPaintManagerUI *>(m_self)] {
    // Locking fails once the manager and its `m_self` are gone, and the slice then does nothing.
    // The flag goes down before the call so that the slice can post its successor.
    if (auto self = alive.lock()) {
      (*self)->m_bCleanUpPosted = false;
      (*self)->CleanUpSlice();
    }
  });
}

CControlUI *CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (!m_pRoot || !pstrName)
    return nullptr;
  return m_pRoot->FindControl(FindByName, const_cast<char *>(pstrName),
                              UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI *CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot)
    return nullptr;
  return m_pRoot->FindControl(FindAny, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI *CPaintManagerUI::FindSubControlByName(CControlUI *pParent, LPCTSTR pstrName) const {
  if (!pParent)
    pParent = m_pRoot;
  if (!pParent || !pstrName)
    return nullptr;
  return pParent->FindControl(FindByName, const_cast<char *>(pstrName),
                              UIFIND_ALL | UIFIND_ME_FIRST);
}

std::vector<CControlUI *> CPaintManagerUI::FindSubControlsByClass(CControlUI *pParent,
                                                                  LPCTSTR pstrClass) {
  std::vector<CControlUI *> found;
  if (!pParent)
    pParent = m_pRoot;
  if (!pParent || !pstrClass)
    return found;
  struct Search {
    const char *cls;
    std::vector<CControlUI *> *out;
  } search{pstrClass, &found};
  // The callback collects matches but returns null each time, so that no match is taken as the
  // result of the search. A control counts when it answers GetInterface for the name.
  pParent->FindControl(
      [](CControlUI *control, LPVOID data) -> CControlUI * {
        auto *s = static_cast<Search *>(data);
        if (control->GetInterface(s->cls))
          s->out->push_back(control);
        return nullptr;
      },
      &search, UIFIND_ALL | UIFIND_ME_FIRST);
  return found;
}

CControlUI *CPaintManagerUI::FindSubControlByClass(CControlUI *pParent, LPCTSTR pstrClass,
                                                   int iIndex) {
  auto all = FindSubControlsByClass(pParent, pstrClass);
  return iIndex >= 0 && iIndex < static_cast<int>(all.size()) ? all[iIndex] : nullptr;
}

bool CPaintManagerUI::AddNotifier(INotifyUI *pControl) { return AddOnce(m_aNotifiers, pControl); }
bool CPaintManagerUI::RemoveNotifier(INotifyUI *pControl) {
  return RemoveItem(m_aNotifiers, pControl);
}

void CPaintManagerUI::SendNotify(TNotifyUI &Msg, bool bAsync) {
  Msg.ptMouse = POINT{};
  Msg.dwTimestamp = GetTickCount();
  // A queued notification comes through here again when it is flushed, so handlers see the time of
  // delivery, not of queueing.
  if (bAsync) {
    m_aAsyncNotify.push_back(Msg);
    if (m_hWndPaint)
      PostMessage(m_hWndPaint, WM_UI_ASYNC_NOTIFY, 0, 0);
    return;
  }
  if (Msg.pSender && Msg.pSender->OnNotify)
    Msg.pSender->OnNotify(&Msg);
  // A notifier may unregister others (a page switch removes the old page's notifier).
  auto notifiers = m_aNotifiers;
  // The copy keeps the loop valid while handlers change the list. A notifier removed meanwhile is
  // skipped by the check, and one added meanwhile first hears the next notification.
  for (INotifyUI *notifier : notifiers)
    if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), notifier) != m_aNotifiers.end())
      notifier->Notify(Msg);
}

void CPaintManagerUI::SendNotify(CControlUI *pControl, LPCTSTR pstrMessage, WPARAM wParam,
                                 LPARAM lParam, bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

void CPaintManagerUI::FlushAsyncNotify() {
  while (!m_aAsyncNotify.empty()) {
    // Copied and removed before it is sent: a handler may flush again through a nested message
    // loop, and an entry left in the list would be delivered twice. Notifications queued by
    // handlers meanwhile are sent by this same loop.
    TNotifyUI msg = m_aAsyncNotify.front();
    m_aAsyncNotify.erase(m_aAsyncNotify.begin());
    SendNotify(msg, false);
  }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI *pFilter) {
  return AddOnce(m_aPreMessageFilters, pFilter);
}
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI *pFilter) {
  return RemoveItem(m_aPreMessageFilters, pFilter);
}
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI *pFilter) {
  return AddOnce(m_aMessageFilters, pFilter);
}
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI *pFilter) {
  return RemoveItem(m_aMessageFilters, pFilter);
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lRes) {
  auto filters = m_aPreMessageFilters;
  for (IMessageFilterUI *filter : filters) {
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lRes) {
  switch (uMsg) {
  case WM_UI_ASYNC_NOTIFY:
    FlushAsyncNotify();
    lRes = 0;
    return true;
  case WM_UI_CLEANUP:
    // Cleared before the work, so that a request made during it can post a new message. The layout
    // case does the same.
    m_bCleanUpPosted = false;
    CleanUpSlice();
    lRes = 0;
    return true;
  case WM_UI_LAYOUT:
    m_bLayoutPosted = false;
    UpdateLayout();
    lRes = 0;
    return true;
  case WM_TIMER: {
    auto found = std::find_if(m_aTimers.begin(), m_aTimers.end(),
                              [&](const TimerInfo &t) { return t.windowId == wParam; });
    if (found == m_aTimers.end())
      break;
    TEventUI event;
    event.Type = UIEVENT_TIMER;
    event.pSender = found->control;
    event.wParam = found->localId;
    event.lParam = lParam;
    event.dwTimestamp = GetTickCount();
    // `found` must not be used after this call, as the handler may set or kill timers and so
    // change the vector.
    found->control->Event(event);
    lRes = 0;
    return true;
  }
  default:
    break;
  }
  auto filters = m_aMessageFilters;
  for (IMessageFilterUI *filter : filters) {
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::TranslateKey(UINT uMsg, WPARAM vk, TCHAR chKey) {
  LRESULT result = 0;
  if (PreMessageHandler(uMsg, vk, 0, result))
    return true;
  int type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
  DeliverKey(type, vk, chKey);
  return m_pFocus != nullptr;
}

void CPaintManagerUI::DeliverKey(int type, WPARAM vk, TCHAR chKey) {
  if (!m_pFocus || !m_pFocus->IsEnabled())
    return;
  TEventUI event;
  event.Type = type;
  event.pSender = m_pFocus;
  event.wParam = vk;
  event.chKey = chKey ? chKey : static_cast<TCHAR>(vk);
  event.dwTimestamp = GetTickCount();
  m_pFocus->Event(event);
}

void CPaintManagerUI::DispatchMouse(CControlUI *pControl, int type, POINT pt, WORD keyState) {
  if (!pControl)
    return;
  // Button events pass the pre-message filters first, and a filter that takes a press also keeps
  // the focus from moving. Other types, such as a leave, skip these filters.
  if (type == UIEVENT_BUTTONDOWN || type == UIEVENT_BUTTONUP || type == UIEVENT_RBUTTONDOWN ||
      type == UIEVENT_DBLCLICK) {
    UINT message = type == UIEVENT_BUTTONDOWN ? WM_LBUTTONDOWN
                   : type == UIEVENT_BUTTONUP ? WM_LBUTTONUP
                   : type == UIEVENT_DBLCLICK ? WM_LBUTTONDBLCLK
                                              : WM_RBUTTONDOWN;
    LRESULT result = 0;
    if (PreMessageHandler(message, keyState, PointParam(pt), result))
      return;
  }
  if (type == UIEVENT_BUTTONDOWN || type == UIEVENT_RBUTTONDOWN)
    SetFocus(pControl);
  // A control disabled under the pointer still gets the leave event, so that it can drop its hover
  // state.
  if (!pControl->IsEnabled() && type != UIEVENT_MOUSELEAVE)
    return;
  TEventUI event;
  event.Type = type;
  event.pSender = pControl;
  event.ptMouse = pt;
  event.wKeyState = keyState;
  event.dwTimestamp = GetTickCount();
  pControl->Event(event);
}

// True means that a filter took the message. After the synchronous send to the window the result
// is false, whatever the window did with it.
bool CPaintManagerUI::RaiseMouseMessage(UINT uMsg, WPARAM wParam, POINT pt) {
  LRESULT result = 0;
  if (PreMessageHandler(uMsg, wParam, PointParam(pt), result))
    return true;
  if (m_hWndPaint && IsWindow(m_hWndPaint))
    ::SendMessage(m_hWndPaint, uMsg, wParam, PointParam(pt));
  return false;
}

bool CPaintManagerUI::SetTimer(CControlUI *pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl || !m_hWndPaint)
    return false;
  // A control that sets the same id again restarts its timer with the new interval under the old
  // window id, so the pair keeps a single entry.
  for (auto &timer : m_aTimers)
    if (timer.control == pControl && timer.localId == nTimerID)
      return ::SetTimer(m_hWndPaint, timer.windowId, uElapse, nullptr) != 0;
  // Two controls may use the same local id, so each timer gets an id of its own on the window,
  // which WM_TIMER maps back. The mask keeps these ids between 0x7F000000 and 0x7FFFFFFF.
  UINT_PTR windowId = kTimerIdBase + (m_nextTimerId++ & 0xFFFFFF);
  if (!::SetTimer(m_hWndPaint, windowId, uElapse, nullptr))
    return false;
  m_aTimers.push_back({pControl, nTimerID, windowId});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI *pControl, UINT nTimerID) {
  auto found = std::find_if(m_aTimers.begin(), m_aTimers.end(), [&](const TimerInfo &t) {
    return t.control == pControl && t.localId == nTimerID;
  });
  if (found == m_aTimers.end())
    return false;
  if (m_hWndPaint)
    ::KillTimer(m_hWndPaint, found->windowId);
  m_aTimers.erase(found);
  return true;
}

void CPaintManagerUI::KillTimer(CControlUI *pControl) {
  std::erase_if(m_aTimers, [&](const TimerInfo &t) {
    if (t.control != pControl)
      return false;
    if (m_hWndPaint)
      ::KillTimer(m_hWndPaint, t.windowId);
    return true;
  });
}

void CPaintManagerUI::RemoveAllTimers() {
  for (auto &timer : m_aTimers)
    if (m_hWndPaint)
      ::KillTimer(m_hWndPaint, timer.windowId);
  m_aTimers.clear();
}

// A control that belongs to another manager, is hidden or is disabled cannot take the focus, and
// the present holder then keeps it. Null only takes the focus away.
void CPaintManagerUI::SetFocus(CControlUI *pControl) {
  if (pControl == m_pFocus)
    return;
  if (pControl &&
      (pControl->GetManager() != this || !pControl->IsVisible() || !pControl->IsEnabled()))
    return;
  // `m_pFocus` is already null while the old control hears of its loss, so a nested call does not
  // tell it twice. The event's sender is the control that comes next, or null.
  if (CControlUI *old = std::exchange(m_pFocus, nullptr)) {
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = GetTickCount();
    old->Event(event);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  if (!pControl)
    return;
  m_pFocus = pControl;
  TEventUI event;
  event.Type = UIEVENT_SETFOCUS;
  event.pSender = pControl;
  event.dwTimestamp = GetTickCount();
  pControl->Event(event);
  // The handler may have moved the focus on; the notification is then left out, as it would name
  // the wrong control.
  if (m_pFocus == pControl)
    SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
}

// Many changes in a row cost one message: of 100 calls made before it is handled, the first posts
// it and the others only set the flag.
void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  if (!m_bLayoutPosted && m_hWndPaint && IsWindow(m_hWndPaint)) {
    m_bLayoutPosted = true;
    PostMessage(m_hWndPaint, WM_UI_LAYOUT, 0, 0);
  }
}

void CPaintManagerUI::UpdateLayout(bool force) {
  if (m_bInLayout || !m_pRoot || (!m_bUpdateNeeded && !force))
    return;
  m_bInLayout = true;
  // Cleared before SetPos, so that a request made during the layout survives for the next pass;
  // `m_bInLayout` keeps a nested call out meanwhile.
  m_bUpdateNeeded = false;
  SIZE client = GetClientSize();
  m_pRoot->SetPos(MakeRect(0, 0, client.cx, client.cy));
  m_bLayoutDone = true;
  m_bInLayout = false;
}

void CPaintManagerUI::Invalidate() {
  if (m_host)
    m_host->update();
}

SIZE CPaintManagerUI::GetClientSize() const {
  SIZE size;
  if (m_host) {
    size.cx = m_host->width();
    size.cy = m_host->height();
  }
  return size;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize.cx = cx;
  m_szInitWindowSize.cy = cy;
  if (m_host && cx > 0 && cy > 0)
    m_host->resize(cx, cy);
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  m_szRoundCorner.cx = cx;
  m_szRoundCorner.cy = cy;
}

void CPaintManagerUI::SetMinInfo(int cx, int cy) {
  m_szMinWindow.cx = cx;
  m_szMinWindow.cy = cy;
  if (m_host)
    m_host->setMinimumSize(cx, cy);
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
  m_szMaxWindow.cx = cx;
  m_szMaxWindow.cy = cy;
  // Qt would take a maximum of 0 literally and shrink the widget to nothing, so such a value is
  // only stored.
  if (m_host && cx > 0 && cy > 0)
    m_host->setMaximumSize(cx, cy);
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName,
                                              LPCTSTR pStrControlAttrList) {
  CDuiString name = pStrControlName;
  name.MakeLower();
  m_defaultAttributes[name] = pStrControlAttrList ? pStrControlAttrList : "";
}

// Null means that no list was set, which differs from an empty list. The pointer belongs to the
// stored string, so a later list for the same name can invalidate it.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  CDuiString name = pStrControlName;
  name.MakeLower();
  auto found = m_defaultAttributes.find(name);
  return found == m_defaultAttributes.end() ? nullptr : found->second.c_str();
}

void CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                              bool bItalic, bool bDefault) {
  QFont font = m_defaultFont;
  if (pStrFontName && *pStrFontName)
    font.setFamilies({QString::fromUtf8(pStrFontName), "WenQuanYi Micro Hei", "sans-serif"});
  font.setPixelSize(nSize > 0 ? nSize : 12);
  font.setBold(bBold);
  font.setUnderline(bUnderline);
  font.setItalic(bItalic);
  m_fonts[id] = font;
  // All heights go, not just this id's: an id without a font of its own is cached with the default
  // font's height, and the default may change below.
  m_fontHeights.clear();
  if (bDefault)
    m_defaultFont = font;
}

int CPaintManagerUI::GetFontHeight(int id) {
  auto found = m_fontHeights.find(id);
  if (found == m_fontHeights.end())
    found = m_fontHeights.emplace(id, QFontMetrics(GetFont(id)).height()).first;
  return found->second;
}

QFont CPaintManagerUI::GetFont(int id) const {
  auto found = m_fonts.find(id);
  return found == m_fonts.end() ? m_defaultFont : found->second;
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
  if (pStrFontName && *pStrFontName)
    m_defaultFont.setFamilies(
        {QString::fromUtf8(pStrFontName), "WenQuanYi Micro Hei", "sans-serif"});
  m_fontHeights.clear();
  m_defaultFont.setPixelSize(nSize > 0 ? nSize : 12);
  m_defaultFont.setBold(bBold);
  m_defaultFont.setUnderline(bUnderline);
  m_defaultFont.setItalic(bItalic);
}

std::optional<QByteArray> CPaintManagerUI::LoadImageBytes(LPCTSTR bitmap, LPCTSTR type) const {
  CDuiString name = bitmap ? bitmap : "";
  if (name.empty())
    return std::nullopt;
  if (type && *type) {
    char *end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    // Only a name that is a whole number is looked up as a resource, and a miss there is not
    // retried as a file. "101" qualifies; "12.png" stops at the dot and goes on to the files.
    if (end && *end == '\0') {
      auto bytes = win::FindResource(type, static_cast<int>(id));
      if (!bytes)
        return std::nullopt;
      return QByteArray(reinterpret_cast<const char *>(bytes->data()),
                        static_cast<qsizetype>(bytes->size()));
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  QStringList candidates;
  if (name.front() == '/') {
    candidates << QString::fromStdString(name);
  } else {
    // The resource folder, then the program's own resources, then the folder installed
    // beside the program: the installed program finds its pictures wherever it runs from.
    candidates << QString::fromStdString(GetResourcePath() + name)
               << ":/" + QString::fromStdString(name);
    if (QCoreApplication::instance())
      candidates << QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name);
  }
  for (const QString &candidate : candidates) {
    QFile file(candidate);
    if (file.open(QIODevice::ReadOnly))
      return file.readAll();
  }
  return std::nullopt;
}

// Pictures set by AddImage are found first, under the bare name, with type and mask ignored.
// Loaded ones use a key of all three, such as "bg.png||0", so one file with two masks is kept
// twice. The pointer leads into the cache and does not outlive its entry.
const QImage *CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  if (!bitmap || !*bitmap)
    return nullptr;
  if (auto found = m_images.find(bitmap); found != m_images.end())
    return &found->second;
  std::string key = std::string(bitmap) + "|" + (type ? type : "") + "|" + std::to_string(mask);
  if (auto found = m_images.find(key); found != m_images.end())
    return found->second.isNull() ? nullptr : &found->second;
  QImage image;
  if (auto bytes = LoadImageBytes(bitmap, type))
    image = QImage::fromData(*bytes);
  if (!image.isNull()) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (mask) {
      // The mask's top byte only makes it non-zero: 0xFF000000 turns black transparent, while 0
      // means no mask. The conversion to 32 bits above is what lets a line be read as QRgb.
      QRgb key = mask & 0x00FFFFFF;
      for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          if ((line[x] & 0x00FFFFFF) == key)
            line[x] = 0;
      }
    }
  }
  auto &stored = m_images[key] = image; // a failed load is remembered too
  return stored.isNull() ? nullptr : &stored;
}

bool CPaintManagerUI::AddImage(LPCTSTR bitmap, const QImage &image) {
  if (!bitmap || !*bitmap || image.isNull())
    return false;
  // Opaque pictures stay opaque: no copy, and the fastest way onto the screen.
  m_images[bitmap] =
      image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (m_pRoot && m_host)
    m_host->update();
  return true;
}

// Erases the entry under exactly this key, so a picture set by AddImage gives way to the loaded
// one at the next GetImageEx.
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) { return bitmap && m_images.erase(bitmap) > 0; }

} // namespace DuiLib
