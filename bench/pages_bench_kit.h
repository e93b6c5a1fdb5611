// What the page benchmarks share: the UI thread runs the program's own message loop
// offscreen while a 10 ms timer on it records the longest gap between two ticks (the
// longest the window could not answer), and a devserver runs in-process with the client
// signed in to it. Each benchmark reports "longest_stall_ms", "longest_stall_cpu_ms" (the UI
// thread's own processor time within that gap) and "complete_ms".
#pragma once

#include <content/testing/pagehost.h>
#include <network/netwkserver.h>

#include <devserver/devserver.h>

#include <benchmark/benchmark.h>

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pagebench {

// Ticks every 10 ms on the UI thread while it lives.
class StallMeter {
public:
  StallMeter();
  ~StallMeter();
  StallMeter(const StallMeter &) = delete;
  StallMeter &operator=(const StallMeter &) = delete;
  double LongestMs() const;
  // The UI thread's own processor time in that stall (the last meter made).
  double LongestCpuMs() const;

private:
  UINT_PTR m_timer = 0;
};

// Makes the offscreen application and the calling thread the UI thread (once).
void EnsureUiThread();
// Runs the message loop (as the program does) until `done` holds.
void RunUntil(const std::function<bool()> &done);
// Until nothing waits: no posted message and no slice of work.
void RunUntilIdle();
// Presses and releases the left button at a point of the window, as a user clicks.
void ClickAt(QWidget *host, POINT pt);
// Clicks the centre of a control that is in view.
void Click(DuiLib::CControlUI *control);
// Clicks link `index` of a list text row that is in view; false when it has none there.
bool ClickRowLink(DuiLib::CListTextElementUI *row, int index);

// A private data and settings folder for the benchmark's run.
class TempHome {
public:
  TempHome();
  ~TempHome();
  const std::filesystem::path &Folder() const { return m_folder; }

private:
  std::filesystem::path m_folder;
};

// A devserver with the fixture and the platform client installed and signed in.
class SignedInPlatform {
public:
  SignedInPlatform(const Json::Value &fixture, const char *account, const char *password);
  ~SignedInPlatform();
  devserver::DevServer &Server() { return m_server; }

private:
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;
};

// A scanned A4 page at 200 dpi as PNG bytes (grey lines on white).
std::string A4PagePng();

// The page host window, shown at the size.
std::unique_ptr<pagetest::PageHostWindow> OpenHost(int width, int height);

// Reports the counters of one run (the processor time of the meter's longest gap).
void Report(benchmark::State &state, double longestMs, std::chrono::steady_clock::duration total);

} // namespace pagebench
