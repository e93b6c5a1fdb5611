// What every list page does with a finished load: its rows go into the list a slice at a
// time on the UI thread (each slice adds rows until its time budget is spent, then posts the
// rest), so thousands of rows never hold the window; a newer load or the page's end cancels
// what is left. An empty result shows one row saying so; a failed load shows its message.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace DuiLib {
class CListUI;
}

class ListFill {
public:
  using AddRow = std::function<void(std::size_t index)>;
  using Finish = std::function<void()>;

  ListFill() = default;
  ~ListFill() { Cancel(); }
  ListFill(const ListFill &) = delete;
  ListFill &operator=(const ListFill &) = delete;

  // Adds rows 0 to count - 1 through `addRow`, then runs `finish` (also for no rows), the
  // first slice at once; a fill still going is cancelled first.
  void Start(std::size_t count, AddRow addRow, Finish finish);
  // Nothing more is added and `finish` does not run.
  void Cancel();
  bool Running() const;

private:
  struct State;
  static void RunSlice(const std::shared_ptr<State> &state, unsigned generation);

  std::shared_ptr<State> m_state;
};

// The text an empty list shows.
inline constexpr char kEmptyListText[] = "暂无数据";

// One row, not selectable, that says the list has nothing to show.
void ShowEmptyListRow(DuiLib::CListUI *list, const char *text = kEmptyListText);
// A failed load: the platform's message (or the transport's) in an error box.
void ShowLoadFailure(HWND owner, const std::string &message);
