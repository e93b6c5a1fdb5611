// The scanner port over the source manager: lists and opens sources, sets the scan settings
// with the quirks of a few scanner models, waits for the source's signal, pulls every page
// by native transfer, turns each into a BMP file in a movable global-memory block and hands
// the pages to the event two at a time, front then back. A page that cannot be taken (no
// image, empty, larger than its block) spoils only its sheet: the feed goes on, every good
// sheet is handed on, and the scan ends with the first such page's code and the number of
// its sheet in the event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <twain/twain.h>

#include "imageport.h"

// The codes Acquire gives when a setting the scan cannot do without is refused.
inline constexpr int kTwainDeskewFailed = -126976;
inline constexpr int kTwainColourFailed = -122880;
inline constexpr int kTwainGreyFailed = -118784;
inline constexpr int kTwainXResolutionFailed = -114688;
inline constexpr int kTwainYResolutionFailed = -110592;
// The feed ended with a front whose back never came (an odd page count).
inline constexpr int kTwainIncompleteSheet = -1805;

class ImageTwain : public ImagePort {
public:
  ImageTwain() = default;
  ImageTwain(const ImageTwain &) = delete;
  ImageTwain &operator=(const ImageTwain &) = delete;

  int Open(HWND parent) override;
  int Close() override;
  int Cancel() override;
  int GetDefaultSource(char *sourceId) override;
  int GetFirstSource(char *hardwareId, char *sourceId, char *name) override;
  int GetNextSource(char *hardwareId, char *sourceId, char *name) override;
  int OpenSource(const char *sourceId) override;
  int SetCapability(int kind, int value, int extra) override;
  int Acquire(_IMAGE_EVENT *event, std::string deviceName) override;
  int Transfer(_IMAGE_EVENT *event) override;
  int GetDeviceString(std::string &text) override;
  ~ImageTwain() override;

  // Sends a triplet. With `expected` negative, or when the return code is the one expected,
  // the return code comes back; otherwise the negated condition code of the status, or the
  // negated return code. -127 when the manager cannot be loaded.
  int DsmEntry(int expected, TW_IDENTITY *origin, TW_IDENTITY *destination, TW_UINT32 dataGroup,
               TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data);
  int SetCapOneValue(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT16 containerType,
                     TW_UINT32 value);
  int GetCapOneValue(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT16 containerType,
                     TW_UINT32 &value);
  int WaitForPaper();
  int EnableSource();
  int PumpMessages();
  // A BMP file block of the DIB (which stays the caller's): its size, or a negative code.
  static int NativeToBitmap(TW_HANDLE dib, HGLOBAL &pageImage);

  std::uint32_t State() const { return m_state; }
  const TW_IDENTITY &ApplicationIdentity() const { return m_appIdentity; }

private:
  int SourceTriplet(int expected, TW_UINT32 dataGroup, TW_UINT16 dataArgumentType,
                    TW_UINT16 message, TW_MEMREF data) {
    return DsmEntry(expected, &m_appIdentity, &m_sourceIdentity, dataGroup, dataArgumentType,
                    message, data);
  }
  int ListedSource(TW_UINT16 message, char *sourceId, char *name);

  DSMENTRYPROC m_dsmEntry = nullptr;
  // Raised by Cancel on the UI thread, read by the scan thread.
  std::atomic<int> m_cancel{0};
  std::atomic<std::uint8_t> m_resetRequest{0};
  std::uint32_t m_state = 0;
  HWND m_parent = nullptr;
  TW_IDENTITY m_appIdentity{};
  TW_IDENTITY m_sourceIdentity{};
  bool m_sourceOpened = false;
};
