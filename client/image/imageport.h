// The scanner port: the operations a scan driver needs of a scanner interface. Every
// operation returns a non-negative value on success and a negative code on failure. Source
// ids, hardware ids and names travel in 128-byte buffers.
#pragma once

#include <string>

#include <win/types.h>

#include "records.h"

class ImagePort {
public:
  // Opens the source manager.
  virtual int Open(HWND parent) = 0;
  // Closes whatever is open.
  virtual int Close() = 0;
  // Asks the running scan to stop.
  virtual int Cancel() = 0;
  virtual int GetDefaultSource(char *sourceId) = 0;
  // The first source; a negative result ends the list.
  virtual int GetFirstSource(char *hardwareId, char *sourceId, char *name) = 0;
  virtual int GetNextSource(char *hardwareId, char *sourceId, char *name) = 0;
  // An empty id lets the source manager ask the user.
  virtual int OpenSource(const char *sourceId) = 0;
  // One scan setting.
  virtual int SetCapability(int kind, int value, int extra) = 0;
  // Scan settings and device quirks, then enables the source.
  virtual int Acquire(_IMAGE_EVENT *event, std::string deviceName) = 0;
  // Fills the event's page images and calls its callback after every pair.
  virtual int Transfer(_IMAGE_EVENT *event) = 0;
  virtual int GetDeviceString(std::string &text) = 0;
  virtual ~ImagePort() = default;
};

// Size of the text buffers of the source operations.
inline constexpr int kScanTextSize = 128;
