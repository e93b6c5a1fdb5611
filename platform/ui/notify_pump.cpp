/*
 * Walks a chain of static entry tables, from the object's own map towards its bases, and calls the
 * handler of the first map that matches, with the arguments its signature calls for.
 */
#include <ui/notify_pump.h>

#include <ui/control.h>

namespace DuiLib {

const DUI_MSGMAP_ENTRY CNotifyPump::_messageEntries[] = {{"", "", DuiSig_end, nullptr, nullptr}};
const DUI_MSGMAP CNotifyPump::messageMap = {nullptr, &CNotifyPump::_messageEntries[0]};

const DUI_MSGMAP_ENTRY *FindMessageEntry(const DUI_MSGMAP *map, const TNotifyUI &msg) {
  const DUI_MSGMAP_ENTRY *kindOnly = nullptr;
  // Without a sender the name is empty, so only entries that name no control can match.
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  for (const DUI_MSGMAP_ENTRY *entry = map->lpEntries; entry->nSig != DuiSig_end; ++entry) {
    if (msg.sType != entry->sMsgType)
      continue;
    if (entry->sCtrlName && *entry->sCtrlName) {
      if (name == entry->sCtrlName)
        return entry;
    } else {
      kindOnly = entry;
    }
  }
  return kindOnly;
}

bool CNotifyPump::NotifyPump(TNotifyUI &msg) { return LoopDispatch(msg); }

bool CNotifyPump::LoopDispatch(TNotifyUI &msg) {
  for (const DUI_MSGMAP *map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    const DUI_MSGMAP_ENTRY *entry = FindMessageEntry(map, msg);
    if (!entry)
      continue;
    switch (entry->nSig) {
    case DuiSig_vn:
      entry->pfn(*this, msg);
      return true;
    case DuiSig_lwl:
      entry->pfnLwl(*this, msg.wParam, msg.lParam);
      return true;
    // An unknown signature ends the search with false; the base maps are not tried.
    default:
      return false;
    }
  }
  return false;
}

} // namespace DuiLib
