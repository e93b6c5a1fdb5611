/*
 * Runs TWAIN scans through one connection to the source manager. The calls build on each other:
 * Connect opens the manager, Setup refuses without it, and Scan needs both the open manager and
 * stored settings. Scan fills m_source, which Source then names as the target of its calls, while
 * Manager passes a null target to reach the manager itself. Pages go from the native transfer
 * through a BMP conversion to the image callback, all on the calling thread. Settings outlive a
 * scan, so it can be repeated until Disconnect drops them.
 */
#include "scan_session.h"

#include <twain/dib.h>
#include <twain/source_manager.h>
#include <win/global_memory.h>
#include <win/message_queue.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

namespace quell {

namespace {

constexpr int kResolution = 200;

} // namespace

TW_UINT16 ScanSession::Manager(TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
  return DSM_Entry(&m_app, nullptr, DG_CONTROL, type, message, data);
}

TW_UINT16 ScanSession::Source(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
  return DSM_Entry(&m_app, &m_source, group, type, message, data);
}

std::string ScanSession::Connect() {
  if (!m_open) {
    // The manager writes an id into this identity when it opens, so each opening starts from a
    // blank one.
    m_app = TW_IDENTITY{};
    m_app.ProtocolMajor = 2;
    m_app.ProtocolMinor = 4;
    m_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::snprintf(m_app.ProductName, sizeof m_app.ProductName, "%s", "quell");
    m_open = Manager(DAT_PARENT, MSG_OPENDSM, nullptr) == TWRC_SUCCESS;
  }
  nlohmann::json list = nlohmann::json::array();
  TW_IDENTITY item{};
  // Any code other than success ends the listing, be it the end of the list or a failure. With no
  // open manager the loop never starts and the result is "[]".
  for (TW_UINT16 rc = m_open ? Manager(DAT_IDENTITY, MSG_GETFIRST, &item) : TWRC_FAILURE;
       rc == TWRC_SUCCESS; rc = Manager(DAT_IDENTITY, MSG_GETNEXT, &item))
    list.push_back(
        {{"Id", item.Id},
         {"ProductName",
          std::string(item.ProductName, strnlen(item.ProductName, sizeof item.ProductName))}});
  // A name cut inside a character by the identity's width keeps what can be shown.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ScanSession::Disconnect() {
  // The check makes repeated calls harmless, which matters because the destructor calls this too.
  if (m_open)
    Manager(DAT_PARENT, MSG_CLOSEDSM, nullptr); // closes any source left open too
  m_open = false;
  m_settings.reset();
}

bool ScanSession::Setup(const ScanSettings &settings) {
  // A refused call leaves earlier settings in place.
  if (!m_open || settings.pageCount < 1)
    return false;
  m_settings = settings;
  return true;
}

void ScanSession::SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
  win::UniqueHGlobal block(GlobalAlloc(GHND, sizeof(TW_ONEVALUE)));
  if (!block)
    return;
  {
    // The lock ends with this scope, so the source receives an unlocked handle. The block stays
    // ours and is freed after the MSG_SET call returns.
    win::GlobalLockGuard lock(block.get());
    const TW_ONEVALUE value{itemType, item};
    std::memcpy(lock.data(), &value, sizeof value);
  }
  TW_CAPABILITY capability{cap, TWON_ONEVALUE, block.get()};
  // A source that cannot take a setting scans with its own.
  Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
}

TW_UINT16 ScanSession::WaitForSourceEvent() {
  MSG message;
  // Only the source's events: whatever else the thread has waits for its own loop.
  while (GetMessage(&message, nullptr, twain::kSourceEventMessage, twain::kSourceEventMessage) >
         0) {
    // A message the source does not claim, or one without a TWAIN notice, is dropped and the wait
    // goes on.
    TW_EVENT event{&message, MSG_NULL};
    if (Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT &&
        event.TWMessage != MSG_NULL)
      return event.TWMessage;
  }
  return MSG_NULL;
}

bool ScanSession::TransferPages(const ScanCallbacks &callbacks) {
  for (;;) {
    TW_HANDLE dib = nullptr;
    const TW_UINT16 got = Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    if (got == TWRC_XFERDONE) {
      twain::BmpFile file;
      {
        // After TWRC_XFERDONE the DIB belongs to the application; block frees it at the end of
        // this scope, before the image callback runs.
        win::UniqueHGlobal block(dib);
        win::GlobalLockGuard lock(block.get());
        file = twain::DibToBmpFile({static_cast<const std::uint8_t *>(lock.data()), lock.size()});
      }
      if (file.fault != twain::DibFault::None)
        return false;
      if (callbacks.image)
        callbacks.image(file.bytes.data(), static_cast<unsigned int>(file.bytes.size()));
    } else if (got != TWRC_CANCEL) {
      return false;
    }
    // Each transfer must be ended before the next, a cancelled one included. The source answers
    // with the number still pending, and zero ends the scan.
    TW_PENDINGXFERS pending{};
    if (Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS)
      return false;
    if (pending.Count == 0)
      return true;
    // Asked only while more pages are pending, so not after the last one. A stop discards the rest
    // and still counts as success.
    if (callbacks.stop && callbacks.stop()) {
      Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      return true;
    }
  }
}

bool ScanSession::Scan(int sourceId, const ScanCallbacks &callbacks) {
  if (!m_open || !m_settings || sourceId < 0)
    return false;
  m_source = TW_IDENTITY{};
  m_source.Id = static_cast<TW_UINT32>(sourceId);
  if (Manager(DAT_IDENTITY, MSG_OPENDS, &m_source) != TWRC_SUCCESS)
    return false;
  // Capabilities are set between opening and enabling the source, the state in which TWAIN lets an
  // application negotiate them.
  SetOneValue(CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(m_settings->pageCount));
  SetOneValue(CAP_DUPLEXENABLED, TWTY_BOOL, TRUE);
  SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, m_settings->colour ? TWPT_RGB : TWPT_GRAY);
  SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(kResolution)));
  SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(kResolution)));

  // The source's events come through this thread's queue, which must exist before it posts.
  MSG peeked;
  PeekMessage(&peeked, nullptr, twain::kSourceEventMessage, twain::kSourceEventMessage,
              PM_NOREMOVE);
  TW_USERINTERFACE ui{static_cast<TW_BOOL>(m_settings->showUi), FALSE, nullptr};
  bool ended = false;
  if (Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS) {
    const TW_UINT16 event = WaitForSourceEvent();
    // Closing from the source's dialog ends the scan without pages.
    ended = event == MSG_XFERREADY ? TransferPages(callbacks) : event != MSG_NULL;
    Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  // Every path after a successful open arrives here, so a failed transfer closes the source as
  // well.
  Manager(DAT_IDENTITY, MSG_CLOSEDS, &m_source);
  return ended;
}

} // namespace quell
