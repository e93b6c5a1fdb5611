// Event maps: static tables that bind notification kinds and control names to handler
// methods, and the notify pump that dispatches a notification through them.
#pragma once

#include <ui/event.h>

namespace DuiLib {

class CNotifyPump;

// Handler signatures of a map entry.
enum DuiSig : UINT {
  DuiSig_end = 0,
  DuiSig_lwl = 1, // handler(WPARAM, LPARAM)
  DuiSig_vn = 2,  // handler(TNotifyUI&)
};

// A map entry calls its handler through a small function the entry's macro makes for it: it turns
// the pump into the handler's own class before the member call, so the call is made on an object
// of that class wherever the pump sits among the class's bases.
using DUI_PMSG = void (*)(CNotifyPump &, TNotifyUI &);
using DUI_PMSG_LWL = LRESULT (*)(CNotifyPump &, WPARAM, LPARAM);

struct DUI_MSGMAP_ENTRY {
  const char *sMsgType;
  const char *sCtrlName;
  UINT nSig;
  DUI_PMSG pfn;        // DuiSig_vn
  DUI_PMSG_LWL pfnLwl; // DuiSig_lwl
};

// The handler's class is deduced from the member pointer (of an overloaded name, the overload of
// the handler's signature).
template <class Class>
void CallHandler(CNotifyPump &pump, void (Class::*handler)(TNotifyUI &), TNotifyUI &msg) {
  (static_cast<Class &>(pump).*handler)(msg);
}

template <class Class>
LRESULT CallHandler(CNotifyPump &pump, LRESULT (Class::*handler)(WPARAM, LPARAM), WPARAM wParam,
                    LPARAM lParam) {
  return (static_cast<Class &>(pump).*handler)(wParam, lParam);
}

struct DUI_MSGMAP {
  const DUI_MSGMAP *(*pfnGetBaseMap)();
  const DUI_MSGMAP_ENTRY *lpEntries;
};

class CNotifyPump {
public:
  virtual ~CNotifyPump() = default;
  // Dispatches through this object's maps; true when a handler ran.
  bool NotifyPump(TNotifyUI &msg);
  bool LoopDispatch(TNotifyUI &msg);

  static const DUI_MSGMAP messageMap;
  static const DUI_MSGMAP *GetBaseMap() { return nullptr; }
  static const DUI_MSGMAP *GetThisMessageMap() { return &messageMap; }
  virtual const DUI_MSGMAP *GetMessageMap() const { return &messageMap; }

private:
  static const DUI_MSGMAP_ENTRY _messageEntries[];
};

// The entry of `map` a notification selects: kind and name together win at once, else the
// last kind-only entry; null when nothing matches. Texts compare exactly.
const DUI_MSGMAP_ENTRY *FindMessageEntry(const DUI_MSGMAP *map, const TNotifyUI &msg);

} // namespace DuiLib

#define DUI_DECLARE_MESSAGE_MAP()                                                                  \
private:                                                                                           \
  static const DuiLib::DUI_MSGMAP_ENTRY _messageEntries[];                                         \
                                                                                                   \
protected:                                                                                         \
  static const DuiLib::DUI_MSGMAP messageMap;                                                      \
  static const DuiLib::DUI_MSGMAP *GetThisMessageMap();                                            \
  const DuiLib::DUI_MSGMAP *GetMessageMap() const override;

#define DUI_BASE_BEGIN_MESSAGE_MAP(theClass)                                                       \
  const DuiLib::DUI_MSGMAP *theClass::GetThisMessageMap() { return &theClass::messageMap; }        \
  const DuiLib::DUI_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }        \
  const DuiLib::DUI_MSGMAP theClass::messageMap = {nullptr, &theClass::_messageEntries[0]};        \
  const DuiLib::DUI_MSGMAP_ENTRY theClass::_messageEntries[] = {

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                                                 \
  const DuiLib::DUI_MSGMAP *theClass::GetThisMessageMap() { return &theClass::messageMap; }        \
  const DuiLib::DUI_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }        \
  const DuiLib::DUI_MSGMAP theClass::messageMap = {                                                \
      []() -> const DuiLib::DUI_MSGMAP * { return &baseClass::messageMap; },                       \
      &theClass::_messageEntries[0]};                                                              \
  const DuiLib::DUI_MSGMAP_ENTRY theClass::_messageEntries[] = {

#define DUI_END_MESSAGE_MAP()                                                                      \
  { "", "", DuiLib::DuiSig_end, nullptr, nullptr }                                                 \
  }                                                                                                \
  ;

#define DUI_NOTIFY_HANDLER(memberFxn)                                                              \
  [](DuiLib::CNotifyPump &pump, DuiLib::TNotifyUI &msg) {                                          \
    DuiLib::CallHandler(pump, &memberFxn, msg);                                                    \
  }
#define DUI_PARAMETER_HANDLER(memberFxn)                                                           \
  [](DuiLib::CNotifyPump &pump, WPARAM wParam, LPARAM lParam) {                                    \
    return DuiLib::CallHandler(pump, &memberFxn, wParam, lParam);                                  \
  }

#define DUI_ON_MSGTYPE(msgtype, memberFxn)                                                         \
  {msgtype, "", DuiLib::DuiSig_vn, DUI_NOTIFY_HANDLER(memberFxn), nullptr},

// An entry whose handler takes the notification's two message parameters.
#define DUI_ON_MSGTYPE_LWL(msgtype, ctrname, memberFxn)                                            \
  {msgtype, ctrname, DuiLib::DuiSig_lwl, nullptr, DUI_PARAMETER_HANDLER(memberFxn)},

#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn)                                        \
  {msgtype, ctrname, DuiLib::DuiSig_vn, DUI_NOTIFY_HANDLER(memberFxn), nullptr},

#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn)                                                   \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn)                                           \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_ON_KILLFOCUS_CTRNAME(ctrname, memberFxn)                                               \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_KILLFOCUS, ctrname, memberFxn)
#define DUI_ON_LINK_CTRNAME(ctrname, memberFxn)                                                    \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_LINK, ctrname, memberFxn)
#define DUI_ON_TIMER() DUI_ON_MSGTYPE(DUI_MSGTYPE_TIMER, OnTimer)
