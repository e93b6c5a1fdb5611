// Long work on the UI thread cut into slices: each slice runs from Qt's event loop after the
// input, painting, window messages and timers already waiting, so filling or emptying a
// long list never holds the window for long.
#pragma once

#include <chrono>
#include <functional>

namespace DuiLib {

// Runs `slice` once, later, on the UI thread (the thread of the Qt application).
void PostSlice(std::function<void()> slice);
// Slices posted and not run yet (the test kit pumps until none is left).
int PendingSlices();

// The time one slice may take before it posts the rest of its work.
class SliceBudget {
public:
  explicit SliceBudget(std::chrono::milliseconds budget)
      : m_end(std::chrono::steady_clock::now() + budget) {}
  bool Spent() const { return std::chrono::steady_clock::now() >= m_end; }

private:
  std::chrono::steady_clock::time_point m_end;
};

// What a UI-thread slice may take: well under the 100 ms a window may stall.
inline constexpr std::chrono::milliseconds kSliceBudget{10};

} // namespace DuiLib
