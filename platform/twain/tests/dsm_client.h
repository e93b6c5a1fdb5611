// A minimal application of the source manager for the tests: it speaks the protocol the
// way a program does and reports what came back.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <twain/dib.h>
#include <twain/source_manager.h>
#include <twain/twain.h>
#include <win/message_queue.h>

namespace twain::test {

class DsmClient {
public:
  DsmClient() { opened = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr); }
  ~DsmClient() { Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr); }

  TW_UINT16 Call(TW_IDENTITY *destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                 TW_MEMREF data) {
    return DSM_Entry(&app, destination, group, type, message, data);
  }
  TW_UINT16 Source(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
    return Call(&source, group, type, message, data);
  }

  // The condition code of the last failure (of the source when one is open).
  TW_UINT16 Condition(bool ofSource = true) {
    TW_STATUS status{};
    Call(ofSource ? &source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  std::vector<TW_IDENTITY> List() {
    std::vector<TW_IDENTITY> all;
    TW_IDENTITY item{};
    for (TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &item);
         rc == TWRC_SUCCESS; rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &item))
      all.push_back(item);
    return all;
  }

  TW_UINT16 Open(const std::string &id) {
    source = TW_IDENTITY{};
    source.Id = static_cast<TW_UINT32>(std::stoul(id));
    return Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
  }

  TW_UINT16 Set(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item) {
    win::UniqueHGlobal block(GlobalAlloc(GHND, sizeof(TW_ONEVALUE)));
    {
      win::GlobalLockGuard lock(block.get());
      TW_ONEVALUE value{type, item};
      std::memcpy(lock.data(), &value, sizeof value);
    }
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, block.get()};
    return Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  }

  // The item of the capability's current value, or nothing.
  std::optional<TW_UINT32> Get(TW_UINT16 cap) {
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, nullptr};
    if (Source(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS)
      return std::nullopt;
    win::UniqueHGlobal block(capability.hContainer);
    win::GlobalLockGuard lock(block.get());
    TW_ONEVALUE value;
    std::memcpy(&value, lock.data(), sizeof value);
    return TW_UINT32{value.Item};
  }

  TW_UINT16 Enable(bool showUi = false) {
    ui = TW_USERINTERFACE{static_cast<TW_BOOL>(showUi), 0, nullptr};
    return Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }

  // The first source event on this thread's queue (MSG_NULL when none is waiting).
  TW_UINT16 NextEvent() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TW_EVENT event{&message, MSG_NULL};
      if (Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT)
        return event.TWMessage;
    }
    return MSG_NULL;
  }

  // Transfers pages until none is pending or a transfer fails; each DIB's bytes.
  std::vector<std::vector<std::uint8_t>> TransferAll() {
    std::vector<std::vector<std::uint8_t>> pages;
    for (;;) {
      TW_HANDLE dib = nullptr;
      if (Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib) != TWRC_XFERDONE)
        break;
      win::UniqueHGlobal block(dib);
      win::GlobalLockGuard lock(block.get());
      const auto *bytes = static_cast<const std::uint8_t *>(lock.data());
      pages.emplace_back(bytes, bytes + lock.size());
      TW_PENDINGXFERS pending{};
      if (Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS ||
          pending.Count == 0)
        break;
    }
    return pages;
  }

  TW_IDENTITY app{};
  TW_IDENTITY source{};
  TW_USERINTERFACE ui{};
  TW_UINT16 opened = TWRC_FAILURE;
};

inline BITMAPINFOHEADER InfoOf(const std::vector<std::uint8_t> &dib) {
  BITMAPINFOHEADER info{};
  std::memcpy(&info, dib.data(), sizeof info);
  return info;
}

} // namespace twain::test
