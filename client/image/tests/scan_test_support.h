// What the port tests share: the driver's sequence of port calls, and a
// test environment that keeps SANE to its test backend and the settings in a temporary
// folder.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <twain/testing/scripted_source.h>

#include "imagetwain.h"

namespace scantest {

// The driver's calls for one scan of the source; the port is closed afterwards. Returns the
// first negative result or the transfer's.
inline int RunScan(ImageTwain &port, const std::string &sourceId, const std::string &deviceName,
                   _IMAGE_EVENT &event) {
  int result = port.Open(nullptr);
  if (result >= 0)
    result = port.OpenSource(sourceId.c_str());
  if (result >= 0)
    result = port.SetCapability(8, event.onImages ? -1 : 2, 0);
  if (result >= 0 && event.duplex)
    result = port.SetCapability(2, 1, 0);
  if (result >= 0)
    result = port.SetCapability(5, 0, 0);
  if (result >= 0)
    result = port.SetCapability(0, 0, 0);
  if (result >= 0)
    result = port.Acquire(&event, deviceName);
  if (result >= 0)
    result = port.Transfer(&event);
  port.Close();
  return result;
}

inline std::filesystem::path TestFolder() {
  return std::filesystem::temp_directory_path() / ("imagetwain-" + std::to_string(::getpid()));
}

class ScanEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    twain::testing::UseSaneTestBackend((TestFolder() / "sane").string());
    ::setenv("XDG_CONFIG_HOME", (TestFolder() / "config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(TestFolder()); }
};

} // namespace scantest
