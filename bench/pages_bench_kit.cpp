/*
 * Drives real pages on the UI thread and measures how long that thread is held. RunUntil takes
 * messages one at a time, and the meter's Tick is run from that same loop, so work that keeps the
 * loop busy delays the tick and shows as a gap. The gap figures are shared by the whole namespace
 * rather than held in a meter; Report takes its processor time from them, so it must run before
 * another StallMeter resets them. The click helpers return only once the loop is idle, so a caller
 * can look at the result straight away.
 */
#include "pages_bench_kit.h"

#include <globals.h>
#include <network_test_support.h>
#include <windowmessages.h>

#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>
#include <ui/ui_slices.h>

#include <win/message_queue.h>
#include <win/timer.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <time.h>
#include <unistd.h>

namespace pagebench {

namespace {

using Clock = std::chrono::steady_clock;
// A timer callback receives no pointer to its meter, so the state it updates has to live here.
Clock::time_point g_lastTick;
Clock::duration g_longest{};
// The UI thread's own processor time: on a loaded machine a gap is partly other programs' turn.
std::chrono::nanoseconds g_lastTickWork{};
std::chrono::nanoseconds g_longestWork{};

std::chrono::nanoseconds UiThreadWork() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Joins the two parts of the time: 2 s and 5 ns give 2,000,000,005 ns.
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void Tick(HWND, UINT, UINT_PTR, DWORD) {
  const auto now = Clock::now();
  const auto work = UiThreadWork();
  // Both figures come from the same gap, so the work is that of the longest gap, not the most work
  // in one. After a gap of 50 ms with 45 ms of work, one of 80 ms with 30 ms leaves 80 and 30.
  if (now - g_lastTick > g_longest) {
    g_longest = now - g_lastTick;
    g_longestWork = work - g_lastTickWork;
  }
  g_lastTick = now;
  g_lastTickWork = work;
}

} // namespace

StallMeter::StallMeter() {
  // The first gap counts from here, so time before the meter existed is not taken for a stall.
  g_lastTick = Clock::now();
  g_longest = {};
  g_lastTickWork = UiThreadWork();
  g_longestWork = {};
  // With no window the system picks the timer's id, which KillTimer needs later.
  m_timer = ::SetTimer(nullptr, 0, 10, Tick);
}

StallMeter::~StallMeter() { ::KillTimer(nullptr, m_timer); }

double StallMeter::LongestMs() const {
  // Counts the gap still open: if the longest so far is 40 ms and the last tick was 120 ms ago,
  // the answer is 120.
  const auto longest = std::max(g_longest, Clock::now() - g_lastTick);
  return std::chrono::duration<double, std::milli>(longest).count();
}

double StallMeter::LongestCpuMs() const {
  return std::chrono::duration<double, std::milli>(g_longestWork).count();
}

void EnsureUiThread() { uitest::EnsureApplication(); }

void RunUntil(const std::function<bool()> &done) {
  MSG message;
  // The condition is tested before the first wait and then after each message. GetMessage blocks,
  // so a change that comes without a message is noticed only when the next one arrives.
  while (!done()) {
    // Zero means a quit message and a negative value an error; neither can lead to `done`.
    if (GetMessage(&message, nullptr, 0, 0) <= 0)
      throw std::runtime_error("the message loop ended");
    if (!CallMessageFilters(message))
      DispatchMessage(&message);
    // This loop is not Qt's own exec loop, so objects given to deleteLater are freed explicitly
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void RunUntilIdle() {
  RunUntil([] {
    MSG message;
    // Only looks: the message stays queued for GetMessage in RunUntil to take.
    return DuiLib::PendingSlices() == 0 && !PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
  });
}

void ClickAt(QWidget *host, POINT pt) {
  QWidget *target = host->childAt(QPoint(pt.x, pt.y));
  if (!target)
    target = host;
  // QTest wants the target's own coordinates: for a child at (100, 50), host point (120, 60)
  // becomes (20, 10).
  const QPoint local = target->mapFrom(host, QPoint(pt.x, pt.y));
  QTest::mousePress(target, Qt::LeftButton, {}, local);
  // Lets whatever the press set off finish before the release arrives.
  RunUntilIdle();
  QTest::mouseRelease(target, Qt::LeftButton, {}, local);
  RunUntilIdle();
}

void Click(DuiLib::CControlUI *control) {
  const RECT rc = control->GetPos();
  ClickAt(control->GetManager()->GetHostWidget(),
          POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

bool ClickRowLink(DuiLib::CListTextElementUI *row, int index) {
  const RECT rc = row->GetPos();
  // Probes every second pixel, row by row from the top left, and clicks the first hit. A link at
  // least 2 pixels wide and high cannot fall between the probes.
  for (LONG y = rc.top; y < rc.bottom; y += 2)
    for (LONG x = rc.left; x < rc.right; x += 2)
      if (row->LinkAt(POINT{x, y}) == index) {
        ClickAt(row->GetManager()->GetHostWidget(), POINT{x, y});
        return true;
      }
  return false;
}

TempHome::TempHome() {
  // mkdtemp overwrites the six X's in place, so the pattern must be writable and holds the real
  // name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "pagebench-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("no temporary folder");
  m_folder = pattern;
  ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
}

TempHome::~TempHome() {
  // With an error code remove_all reports failure instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

SignedInPlatform::SignedInPlatform(const Json::Value &fixture, const char *account,
                                   const char *password) {
  // The server starts first because the client's settings are made from it.
  m_server.Start(fixture);
  m_client.UseSettings(SettingsFor(m_server));
  net::SetTransportOptions(SettingsFor(m_server).transport);
  std::string error, name, role, region, area;
  if (m_client.Login(error, name, role, region, area, account, password) != 200)
    throw std::runtime_error("sign-in failed: " + error);
  g_strUserRoles = role;
  m_installed.emplace(m_client);
}

SignedInPlatform::~SignedInPlatform() {
  // Takes the client out of use before its refresh thread stops, and both happen while the server
  // member still exists.
  m_installed.reset();
  m_client.StopRefreshThread();
  net::SetTransportOptions({});
}

std::unique_ptr<pagetest::PageHostWindow> OpenHost(int width, int height) {
  auto host = std::make_unique<pagetest::PageHostWindow>();
  if (!host->Create(nullptr, "PageHost", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, width, height))
    throw std::runtime_error("the page host window could not be created");
  host->Task().Attach(host->GetHWND());
  host->ShowWindow(true);
  RunUntilIdle();
  return host;
}

void Report(benchmark::State &state, double longestMs, Clock::duration total) {
  state.counters["longest_stall_ms"] = longestMs;
  state.counters["longest_stall_cpu_ms"] =
      std::chrono::duration<double, std::milli>(g_longestWork).count();
  state.counters["complete_ms"] = std::chrono::duration<double, std::milli>(total).count();
}

std::string A4PagePng() {
  // A4 is 210 by 297 mm: 210 / 25.4 * 200 is about 1654 and 297 / 25.4 * 200 about 2339.
  QImage image(1654, 2339, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::gray, 3));
  for (int y = 200; y < 2200; y += 60)
    painter.drawLine(150, y, 1500, y);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The size is passed because PNG data contains zero bytes, which would cut a plain C string
  // short.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace pagebench
