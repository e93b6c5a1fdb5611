/*
 * Drives a scanner through the TWAIN source manager, from opening the manager to handing over each
 * sheet as a pair of bitmap blocks. m_state follows the TWAIN session states: Open gives 2,
 * OpenSource 3, SetCapability with kind 0 gives 4, Acquire enables the source for 5 or 6, and
 * Transfer moves between 6 and 7. Close unwinds from whichever state it finds. Cancel merely
 * raises two flags, which the waiting and transfer loops test between their steps.
 */
#include "imagetwain.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <twain/dib.h>
#include <twain/loader.h>
#include <win/last_error.h>
#include <win/message_queue.h>

#include "applogger.h"
#include "settings.h"

namespace {

constexpr TW_UINT16 kVendorDeviceString = 0x884A;
constexpr auto kFeederPollPause = std::chrono::milliseconds(200);

// The target must hold kScanTextSize bytes; longer text is cut there and still ends in a zero.
void CopyText(char *to, const char *from) { std::snprintf(to, kScanTextSize, "%s", from); }

// The parameter accepts nothing but a 34-byte array, so sizeof is the true buffer size and at most
// 33 characters are kept.
void SetText(char (&to)[34], const char *from) { std::snprintf(to, sizeof to, "%s", from); }

// The resolution of a scan: 200 when fixed, else the resolution setting's step.
int ScanResolution(const _IMAGE_EVENT &event) {
  if (event.fixedResolution)
    return 200;
  // The fallback step 2 gives 200, while a stored value outside 0 to 4 gives 150.
  switch (ReadRegistryInt("ImageResolutionScale", 2)) {
  case 0:
    return 100;
  case 1:
    return 150;
  case 2:
    return 200;
  case 3:
    return 250;
  case 4:
    return 300;
  default:
    return 150;
  }
}

} // namespace

ImageTwain::~ImageTwain() { Close(); }

// Returns the raw code when it is the expected one, or any code when expected is negative.
// Otherwise the result is the negated condition code, or the negated return code if there is none:
// TWRC_FAILURE with TWCC_NODS comes back as -3. The manager is loaded at the first call and its
// entry kept; -127 means it could not be loaded.
int ImageTwain::DsmEntry(int expected, TW_IDENTITY *origin, TW_IDENTITY *destination,
                         TW_UINT32 dataGroup, TW_UINT16 dataArgumentType, TW_UINT16 message,
                         TW_MEMREF data) {
  if (m_dsmEntry == nullptr) {
    m_dsmEntry = twain::LoadManagerEntry(twain::kManagerLibrary, twain::kManagerEntry);
    if (m_dsmEntry == nullptr)
      return -127;
  }
  const TW_UINT16 rc = m_dsmEntry(origin, destination, dataGroup, dataArgumentType, message, data);
  if (expected < 0 || rc == expected)
    return rc;
  // The condition code belongs to the latest failed call, so it is asked for before anything else
  // is sent to the manager.
  TW_STATUS status{};
  if (m_dsmEntry(&m_appIdentity, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status) ==
          TWRC_SUCCESS &&
      status.ConditionCode != 0)
    return -status.ConditionCode;
  return -rc;
}

int ImageTwain::SetCapOneValue(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT16 containerType,
                               TW_UINT32 value) {
  // With MSG_SET the application owns the container, so it is freed here whether the source
  // accepted the value or not.
  win::UniqueHGlobal container(GlobalAlloc(GHND, 1024));
  if (!container)
    return -static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
  if (containerType == TWON_ONEVALUE) {
    // A fixed-point value is its whole part; the fraction stays 0 (a negative whole part is
    // not carried into the fraction).
    const TW_UINT32 item = itemType == TWTY_FIX32 ? (value & 0xFFFF) : value;
    TW_ONEVALUE one{itemType, item};
    win::GlobalLockGuard lock(container.get());
    std::memcpy(lock.data(), &one, sizeof one);
  }
  TW_CAPABILITY cap{capability, containerType, container.get()};
  return SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
}

// value is written only when the source returned a container big enough for a TW_ONEVALUE. Callers
// set a default first, as WaitForPaper does with FALSE.
int ImageTwain::GetCapOneValue(TW_UINT16 capability, TW_UINT16, TW_UINT16 containerType,
                               TW_UINT32 &value) {
  TW_CAPABILITY cap{capability, containerType, nullptr};
  const int result = SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
  if (result == TWRC_SUCCESS) {
    // With MSG_GET the source allocates the container and the application must free it. The lock
    // is declared after it and so is released before the block is freed.
    win::UniqueHGlobal container(cap.hContainer);
    win::GlobalLockGuard lock(container.get());
    if (lock.data() != nullptr && lock.size() >= sizeof(TW_ONEVALUE)) {
      TW_ONEVALUE one;
      std::memcpy(&one, lock.data(), sizeof one);
      value = one.Item;
    }
  }
  return result;
}

int ImageTwain::Open(HWND parent) {
  if (m_state >= 2)
    return 0;
  // The manager writes the application's Id into this structure while it opens, so the same
  // structure must go with the later calls until Close clears it.
  std::memset(&m_appIdentity, 0, sizeof m_appIdentity);
  m_appIdentity.Version.Language = 37;
  m_appIdentity.Version.Country = 86;
  SetText(m_appIdentity.Version.Info, "TwainDemo Info");
  m_appIdentity.ProtocolMajor = 2;
  m_appIdentity.ProtocolMinor = 4;
  m_appIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  SetText(m_appIdentity.Manufacturer, "Avision");
  SetText(m_appIdentity.ProductFamily, "Demo");
  SetText(m_appIdentity.ProductName, "TwainTest");
  // TWAIN takes the parent as a pointer to the window handle, hence the local copy.
  HWND window = parent;
  const int result =
      DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window);
  if (result == TWRC_SUCCESS) {
    m_state = 2;
    m_parent = parent;
  }
  return result;
}

// Each block lowers m_state to what the next one tests, so one call from state 7 ends the
// transfer, disables the source, closes it and closes the manager. That leaves state 1, where
// another call, such as the destructor's, does nothing.
int ImageTwain::Close() {
  // Every step runs even when one before it failed, so the device is never left open; the
  // first failure is the result.
  int result = 0;
  auto keep = [&](int step) {
    if (step < 0 && result == 0)
      result = step;
  };
  if (m_state == 7) {
    TW_PENDINGXFERS pending{};
    keep(SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending));
    m_state = 5;
  }
  if (m_state >= 5) {
    TW_USERINTERFACE ui{};
    keep(SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    m_state = 4;
  }
  // OpenSource enters state 3 before the source is really open, so in that state m_sourceOpened
  // decides whether there is one to close.
  if (m_state == 4 || (m_state == 3 && m_sourceOpened)) {
    keep(DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS,
                  &m_sourceIdentity));
    m_state = 3;
    m_sourceOpened = false;
    std::memset(&m_sourceIdentity, 0, sizeof m_sourceIdentity);
  }
  if (m_state >= 2) {
    HWND window = m_parent;
    keep(DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM,
                  &window));
    m_state = 1;
    m_parent = nullptr;
    std::memset(&m_appIdentity, 0, sizeof m_appIdentity);
  }
  return result;
}

// May run on another thread than the scan's, so it leaves the source alone. m_cancel ends the wait
// for paper; m_resetRequest makes Transfer discard the pages still pending.
int ImageTwain::Cancel() {
  m_cancel = 1;
  m_resetRequest = 1;
  return 0;
}

// The id is written as decimal text, the form OpenSource reads back. On failure sourceId is not
// touched, so the caller empties it beforehand.
int ImageTwain::GetDefaultSource(char *sourceId) {
  TW_IDENTITY identity{};
  const int result = DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY,
                              MSG_GETDEFAULT, &identity);
  if (result == TWRC_SUCCESS)
    std::snprintf(sourceId, kScanTextSize, "%u", identity.Id);
  return result;
}

// Past the last source the manager answers TWRC_ENDOFLIST. That is not the expected code, so
// DsmEntry makes it negative, which ends the caller's walk; the two texts are then left unwritten.
int ImageTwain::ListedSource(TW_UINT16 message, char *sourceId, char *name) {
  TW_IDENTITY identity{};
  const int result =
      DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, message, &identity);
  if (result == TWRC_SUCCESS) {
    std::snprintf(sourceId, kScanTextSize, "%u", identity.Id);
    CopyText(name, identity.ProductName);
  }
  return result;
}

int ImageTwain::GetFirstSource(char *, char *sourceId, char *name) {
  return ListedSource(MSG_GETFIRST, sourceId, name);
}

int ImageTwain::GetNextSource(char *, char *sourceId, char *name) {
  return ListedSource(MSG_GETNEXT, sourceId, name);
}

// An empty id brings up the manager's own selection dialog, and leaving it without a choice
// returns a negative code. Otherwise the decimal text is the whole key: "12" asks for the source
// with Id 12.
int ImageTwain::OpenSource(const char *sourceId) {
  TW_IDENTITY identity{};
  if (sourceId == nullptr || sourceId[0] == 0) {
    const int chosen = DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY,
                                MSG_USERSELECT, &identity);
    if (chosen != TWRC_SUCCESS)
      return chosen;
  } else {
    identity.Id = static_cast<TW_UINT32>(std::strtoul(sourceId, nullptr, 10));
  }
  m_state = 3;
  const int result = DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY,
                              MSG_OPENDS, &identity);
  if (result == TWRC_SUCCESS) {
    // The manager completes the identity while it opens the source, so it is copied only after
    // success.
    m_sourceIdentity = identity;
    m_sourceOpened = true;
  }
  return result;
}

// Kinds 3 to 7 are accepted without being sent, so the caller's chain of settings goes on. Kind 0
// sends nothing either, but marks the settings as done with state 4.
int ImageTwain::SetCapability(int kind, int value, int) {
  switch (kind) {
  case 0:
    m_state = 4;
    return 0;
  case 1:
    return SetCapOneValue(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, value);
  case 2:
    return SetCapOneValue(CAP_DUPLEXENABLED, TWTY_BOOL, TWON_ONEVALUE, value);
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
    return 0;
  case 8:
    // The cast keeps -1 within 16 bits as 0xFFFF, which the source reads as -1, TWAIN's value for
    // all pages; 2 asks for the two sides of one sheet.
    return SetCapOneValue(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, static_cast<TW_UINT16>(value));
  default:
    return -50;
  }
}

// Settings whose result is ignored are optional: a source that refuses them still scans. Deskew,
// pixel type and the two resolutions are required, and each failure has a code of its own.
int ImageTwain::Acquire(_IMAGE_EVENT *event, std::string deviceName) {
  // m_resetRequest is not cleared with it, so a cancel raised before this point still takes effect
  // in WaitForPaper or Transfer.
  m_cancel = 0;
  SetCapOneValue(ICAP_AUTOSIZE, TWTY_UINT16, TWON_ONEVALUE, TWAS_AUTO);
  SetCapOneValue(ICAP_AUTOMATICROTATE, TWTY_BOOL, TWON_ONEVALUE, FALSE);
  SetCapOneValue(ICAP_AUTOBRIGHT, TWTY_BOOL, TWON_ONEVALUE, FALSE);
  // As an unsigned value -100 is 0xFFFFFF9C. SetCapOneValue keeps the low half, 0xFF9C, which the
  // signed whole part reads as -100.
  SetCapOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, TWON_ONEVALUE, static_cast<TW_UINT32>(-100));
  SetCapOneValue(ICAP_CONTRAST, TWTY_FIX32, TWON_ONEVALUE, 740);
  SetCapOneValue(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, TWON_ONEVALUE, TRUE);
  if (SetCapOneValue(ICAP_AUTOMATICDESKEW, TWTY_BOOL, TWON_ONEVALUE, TRUE) < 0)
    return kTwainDeskewFailed;
  SetCapOneValue(ICAP_JPEGQUALITY, TWTY_INT16, TWON_ONEVALUE, 85);
  const bool colour = event->iscolorScan != 0;
  if (SetCapOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ONEVALUE, colour ? TWPT_RGB : TWPT_GRAY) < 0)
    return colour ? kTwainColourFailed : kTwainGreyFailed;
  // Compares the first nine characters, so every model with this prefix matches, while the names
  // below must be equal in full. Capability codes from 0x8000 up are custom ones that each source
  // defines for itself, hence the tests on the name.
  if (deviceName.compare(0, 9, "Panasonic") == 0) {
    SetCapOneValue(0x8212, TWTY_BOOL, TWON_ONEVALUE, TRUE);
    SetCapOneValue(0x8200, TWTY_UINT16, TWON_ONEVALUE, 4);
    SetCapOneValue(0x8229, TWTY_UINT16, TWON_ONEVALUE, event->iscolor ? 2 : 0);
  }
  if (deviceName == "HUAGOSCAN G100 TWAIN" || deviceName == "HUAGOSCAN G200 TWAIN")
    SetCapOneValue(0x8004, TWTY_BOOL, TWON_ONEVALUE, FALSE);
  const int resolution = ScanResolution(*event);
  if (SetCapOneValue(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, resolution) < 0)
    return kTwainXResolutionFailed;
  if (SetCapOneValue(ICAP_YRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, resolution) < 0)
    return kTwainYResolutionFailed;

  // WaitForPaper enables the source itself, without the source's window, so the enabling below
  // must not follow it.
  if (event->waitForPaper)
    return WaitForPaper();
  TW_USERINTERFACE ui{static_cast<TW_BOOL>(event->showSourceUI & 0xFFFF), FALSE, m_parent};
  const int result = SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  // With its window shown, the source waits for the user, and Transfer has to pump messages until
  // a page is ready. Without it the state goes straight to 6 and Transfer asks for the first page
  // at once.
  if (result == TWRC_SUCCESS)
    m_state = ui.ShowUI ? 5 : 6;
  return result;
}

// Leaves m_state alone; the caller moves to state 6 after a result that is not negative.
int ImageTwain::EnableSource() {
  TW_USERINTERFACE ui{FALSE, FALSE, m_parent};
  return SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

// Returns 1 once the source is enabled. A cancel while the feeder is empty gives 0 and leaves
// state 4, from which Transfer returns -1 without asking for a page.
int ImageTwain::WaitForPaper() {
  SetCapOneValue(CAP_AUTOFEED, TWTY_BOOL, TWON_ONEVALUE, TRUE);
  int result = 0;
  while (m_cancel == 0) {
    TW_UINT32 loaded = FALSE;
    const int query = GetCapOneValue(CAP_FEEDERLOADED, TWTY_BOOL, TWON_ONEVALUE, loaded);
    // Only a source that answers and reports no paper is polled again. One that cannot answer the
    // query is enabled straight away, and the attempt itself decides.
    if (query >= 0 && !loaded) {
      result = query;
      if (m_resetRequest)
        break;
      std::this_thread::sleep_for(kFeederPollPause);
      continue;
    }
    const int enabled = EnableSource();
    if (enabled >= 0) {
      m_state = 6;
      result = 1;
      break;
    }
    result = enabled;
    if (loaded && m_state >= 6) {
      // The source refused while paper is there: open it afresh and try once more.
      DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS,
               &m_sourceIdentity);
      m_state = 3;
      m_sourceOpened = false;
      TW_IDENTITY identity{};
      identity.Id = m_sourceIdentity.Id;
      const int reopened = DsmEntry(TWRC_SUCCESS, &m_appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY,
                                    MSG_OPENDS, &identity);
      if (reopened >= 0) {
        m_sourceIdentity = identity;
        m_sourceOpened = true;
        m_state = 4;
        if (EnableSource() >= 0) {
          m_state = 6;
          result = 1;
        }
      }
      break;
    }
    std::this_thread::sleep_for(kFeederPollPause);
  }
  return result;
}

int ImageTwain::PumpMessages() {
  int result = -1;
  MSG message;
  while (GetMessage(&message, nullptr, 0, 0) > 0) {
    TW_EVENT event{&message, 0xFFFF};
    // The source gets its events through this thread's message loop, so each message is offered to
    // it first. The -1 asks for the raw return code, because claiming a message and declining it
    // are both normal answers.
    result = SourceTriplet(-1, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (result != TWRC_DSEVENT) {
      TranslateMessage(&message);
      DispatchMessage(&message);
      continue;
    }
    if (event.TWMessage == MSG_XFERREADY) {
      m_state = 6;
      return 0;
    }
    // The source's window was closed, so no page will come; 1223 is the Windows code for a
    // cancelled operation.
    if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK)
      return -1223;
  }
  return result;
}

// i numbers the pages from 0 and pairs them: an even i is a front, the next odd one its back, so i
// = 4 is the front of sheet 3. Without a fault or a negative result the return value is i as the
// loop left it, which is 1 after a single sheet kept in the event.
int ImageTwain::Transfer(_IMAGE_EVENT *event) {
  if (m_cancel && m_state == 4)
    return -1;
  if (m_resetRequest && m_state == 4) {
    // Cancelled before the source was ever enabled: no event can come.
    m_resetRequest = 0;
    return -1223;
  }
  if (m_state < 6) {
    const int pumped = PumpMessages();
    if (pumped < 0)
      return pumped;
    m_state = 6;
  }
  event->pageImages[0] = event->pageImages[1] = nullptr;
  event->incompleteSheet = 0;
  int i = 0;
  int result = 0;
  int fault = 0;         // the first page that could not be taken, as its code
  bool sheetBad = false; // the sheet being taken lost a page
  bool reset = false;    // a cancel discarded the pages still pending
  // The first fault alone sets the code and the sheet number, while later ones still spoil their
  // own sheet. A bad back at i = 5 gives sheet 5 / 2 + 1 = 3.
  auto noteFault = [&](int code) {
    sheetBad = true;
    if (fault != 0)
      return;
    fault = code;
    event->incompleteSheet = i / 2 + 1;
    AppLogger::Instance()->Log(kLogError, "scan: sheet %d is incomplete, page %d (%s) failed: %d",
                               i / 2 + 1, i + 1, i % 2 == 0 ? "front" : "back", code);
  };
  TW_HANDLE dib = nullptr;
  for (;; ++i) {
    // The previous page's native block is freed at the top, so the continue below needs no
    // clean-up; a break leaves it to the check after the loop.
    if (dib != nullptr) {
      GlobalFree(dib);
      dib = nullptr;
    }
    if (reset)
      break;
    AppLogger::Instance()->Log(kLogInfo, "DG_IMAGE | DAT_IMAGENATIVEXFER | MSG_GET");
    const int got = SourceTriplet(TWRC_XFERDONE, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    m_state = 7;
    // A page the source cannot deliver spoils its sheet only: the feed goes on.
    if (got != TWRC_XFERDONE)
      noteFault(got);
    AppLogger::Instance()->Log(kLogInfo, "DG_CONTROL | DAT_PENDINGXFERS | MSG_ENDXFER");
    // MSG_ENDXFER must follow a failed transfer as well as a good one, or the source would not
    // move on. The Count it returns is 0 when no page is left.
    TW_PENDINGXFERS pending{};
    const int ended =
        SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (ended < 0) {
      result = ended;
      break;
    }
    m_state = 6;
    // The page just taken is kept and MSG_RESET drops the ones after it. The request is used up
    // here, so reset carries the decision to the next pass.
    if (m_resetRequest) {
      TW_PENDINGXFERS discarded{};
      SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &discarded);
      m_resetRequest = 0;
      reset = true;
    }
    // Stays null when the transfer or the conversion failed, which leaves an empty slot in the
    // event.
    HGLOBAL page = nullptr;
    if (got == TWRC_XFERDONE)
      if (const int converted = NativeToBitmap(dib, page); converted < 0)
        noteFault(converted);
    event->pageImages[i % 2] = page;
    // After a cancel the loop ends at its next pass, where the next transfer would have been.
    const bool feedEnded = pending.Count == 0;
    if (i % 2 == 0) {
      // A front: its back comes next, unless the feed ended with the front alone (an odd
      // page count), which stays in the event for the caller.
      if (feedEnded && !reset) {
        if (!sheetBad)
          noteFault(kTwainIncompleteSheet);
        break;
      }
      continue;
    }
    // A sheet that lost either side is freed whole and not handed to the callback; the feed goes
    // on with the next sheet, which starts clean.
    if (sheetBad) {
      FreePageImages(*event);
      sheetBad = false;
    } else if (!event->onImages) {
      break; // the pair stays in the event for the caller
    } else {
      const int answer = event->onImages(*event);
      // The callback owns the pair now, whatever it answered.
      event->pageImages[0] = event->pageImages[1] = nullptr;
      // An answer of 0 or less stops the feed, and a negative one also becomes the result.
      if (answer < 1) {
        result = answer;
        break;
      }
    }
    if (feedEnded && !reset)
      break;
  }
  if (dib != nullptr)
    GlobalFree(dib);
  // A lost page outranks the loop's own result, so the caller hears of it even when later sheets
  // were handed over.
  if (fault < 0)
    return fault;
  return result >= 0 ? i : result;
}

// A native transfer gives a bitmap without a file header, so a copy in BMP file form is made. The
// new block belongs to the caller, and dib stays with Transfer, which frees it. Returns the size
// in bytes; pageImage is set on success only.
int ImageTwain::NativeToBitmap(TW_HANDLE dib, HGLOBAL &pageImage) {
  win::GlobalLockGuard lock(dib);
  if (lock.data() == nullptr) {
    // The last error can be 0, and 0 negated would not look like a failure to Transfer, so a fixed
    // code takes its place.
    const DWORD error = GetLastError();
    return -static_cast<int>(error != 0 ? error : ERROR_INVALID_HANDLE);
  }
  const twain::BmpFile file =
      twain::DibToBmpFile({static_cast<const std::uint8_t *>(lock.data()), lock.size()});
  if (file.fault == twain::DibFault::NotDib)
    return -1804;
  if (file.fault == twain::DibFault::Truncated)
    return -13; // the header promises more than the block holds
  HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(file.bytes.size()));
  if (block == nullptr) {
    const DWORD error = GetLastError();
    return -static_cast<int>(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
  }
  {
    win::GlobalLockGuard out(block);
    std::memcpy(out.data(), file.bytes.data(), file.bytes.size());
  }
  pageImage = block;
  return static_cast<int>(file.bytes.size());
}

// The text is left unchanged when the source returns nothing beyond the item type.
int ImageTwain::GetDeviceString(std::string &text) {
  TW_CAPABILITY cap{kVendorDeviceString, TWON_ONEVALUE, nullptr};
  const int result = SourceTriplet(TWRC_SUCCESS, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap);
  if (result == TWRC_SUCCESS) {
    win::UniqueHGlobal container(cap.hContainer);
    win::GlobalLockGuard lock(container.get());
    if (lock.data() != nullptr && lock.size() > sizeof(TW_UINT16)) {
      // The container begins with its 16-bit item type, so the text starts at byte 2. strnlen
      // stops at the end of the block: in one of 36 bytes at most 34 are read, even without a
      // terminating zero.
      const char *item = static_cast<const char *>(lock.data()) + sizeof(TW_UINT16);
      text.assign(item, strnlen(item, lock.size() - sizeof(TW_UINT16)));
    }
  }
  return result;
}
