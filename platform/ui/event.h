// Event records of the toolkit: the low-level events controls receive (TEventUI), the
// notifications they raise (TNotifyUI), the receiver interfaces, and the per-control
// OnNotify/OnEvent chains.
#pragma once

#include <ui/base.h>

#include <win/messages.h>

#include <cstring>
#include <functional>
#include <vector>

namespace DuiLib {

class CControlUI;

// The names with a double underscore are bounds, not events: the key kinds lie between KEYBEGIN
// and KEYEND, the mouse kinds between MOUSEBEGIN and MOUSEEND. A new kind belongs inside its group
// so that range checks on the bounds include it.
enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT_NOTIFY,
  UIEVENT_COMMAND,
  UIEVENT__LAST,
};

// Key-state bits of TEventUI::wKeyState.
inline constexpr WORD MK_LBUTTON = 0x0001;
// Each constant is a separate bit, so they can be combined: 0x0005 means the left button with
// Shift.
inline constexpr WORD MK_RBUTTON = 0x0002;
inline constexpr WORD MK_SHIFT = 0x0004;
inline constexpr WORD MK_CONTROL = 0x0008;

// Scroll-wheel directions in TEventUI::wParam's low word.
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINEDOWN = 1;

// What wParam holds depends on Type: a key code for UIEVENT_KEYDOWN, a scroll direction for
// UIEVENT_SCROLLWHEEL. The default Type of 0 lies below UIEVENT__FIRST and so matches no kind. The
// sender is a plain pointer and is not owned.
struct TEventUI {
  int Type = 0;
  CControlUI *pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct tagTNotifyUI {
  // Holds one of the DUI_MSGTYPE strings below, to be compared by content.
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI *pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
using TNotifyUI = tagTNotifyUI;

class INotifyUI {
public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI &msg) = 0;
};

class IMessageFilterUI {
public:
  virtual ~IMessageFilterUI() = default;
  // Whether the message was dealt with is reported through bHandled, apart from the result,
  // because 0 can be a proper result.
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) = 0;
};

// One handler of an event chain; remembers its object and method so it can be removed.
class CDelegate {
public:
  using Call = std::function<bool(void *)>;
  CDelegate(const void *object, std::vector<unsigned char> method, Call call)
      : m_object(object), m_method(std::move(method)), m_call(std::move(call)) {}
  // The stored call must not be empty, since std::function throws when it is called without a
  // target.
  bool operator()(void *param) const { return m_call(param); }
  // std::function objects cannot be compared with each other, so two delegates are the same when
  // their object and the bytes of their method pointer match.
  bool SameAs(const CDelegate &other) const {
    return m_object == other.m_object && m_method == other.m_method;
  }

private:
  const void *m_object;
  std::vector<unsigned char> m_method;
  Call m_call;
};

template <class T> CDelegate MakeDelegate(T *object, bool (T::*method)(void *)) {
  // A member function pointer does not convert to void* and may be larger than an ordinary
  // pointer, so its bytes are copied to serve as the key.
  std::vector<unsigned char> key(sizeof(method));
  std::memcpy(key.data(), &method, sizeof(method));
  // The object is captured as a raw pointer: it has to outlive the delegate, or the delegate must
  // be removed from its chains first.
  return CDelegate(object, std::move(key),
                   [object, method](void *p) { return (object->*method)(p); });
}
inline CDelegate MakeDelegate(bool (*function)(void *)) {
  std::vector<unsigned char> key(sizeof(function));
  std::memcpy(key.data(), &function, sizeof(function));
  // With no object, free functions are told apart by their address alone.
  return CDelegate(nullptr, std::move(key), function);
}

// A chain of handlers called in the order added; the first that answers false stops it.
class CEventSource {
public:
  explicit operator bool() const { return !m_delegates.empty(); }
  // Duplicates are kept, so a handler added twice runs twice, and removing it takes out only the
  // first match.
  void operator+=(const CDelegate &delegate) { m_delegates.push_back(delegate); }
  void operator-=(const CDelegate &delegate);
  // Returns true when no handler stopped the chain, which includes an empty chain. The call walks
  // a copy, so handlers added or removed meanwhile count only from the next call.
  bool operator()(void *param) const;
  void Clear() { m_delegates.clear(); }

private:
  std::vector<CDelegate> m_delegates;
};

// Notification kinds.
#define DUI_MSGTYPE_MENU (_T("menu"))
#define DUI_MSGTYPE_LINK (_T("link"))
#define DUI_MSGTYPE_TIMER (_T("timer"))
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_SCROLL (_T("scroll"))
#define DUI_MSGTYPE_DROPDOWN (_T("dropdown"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_ITEMCLICK (_T("itemclick"))
#define DUI_MSGTYPE_TABSELECT (_T("tabselect"))
#define DUI_MSGTYPE_ITEMSELECT (_T("itemselect"))
#define DUI_MSGTYPE_ITEMEXPAND (_T("itemexpand"))
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_BUTTONDOWN (_T("buttondown"))
#define DUI_MSGTYPE_MOUSEENTER (_T("mouseenter"))
#define DUI_MSGTYPE_MOUSELEAVE (_T("mouseleave"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_HEADERCLICK (_T("headerclick"))
#define DUI_MSGTYPE_ITEMDBCLICK (_T("itemdbclick"))
#define DUI_MSGTYPE_SHOWACTIVEX (_T("showactivex"))
#define DUI_MSGTYPE_ITEMCOLLAPSE (_T("itemcollapse"))
#define DUI_MSGTYPE_ITEMACTIVATE (_T("itemactivate"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))

} // namespace DuiLib
