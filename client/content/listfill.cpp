/*
 * Fills a list in slices on the UI thread and shows the outcome of an empty or failed load. Start
 * resets a shared state and runs the first slice itself; RunSlice adds rows until its budget is
 * spent and posts itself for the rest. Each slice carries the generation it began with, and Cancel
 * raises that number to end it.
 */
#include <content/listfill.h>

#include <ui/list.h>
#include <ui/ui_slices.h>

#include <win/desktop.h>

struct ListFill::State {
  unsigned generation = 0;
  std::size_t next = 0;
  std::size_t count = 0;
  AddRow addRow;
  Finish finish;
};

void ListFill::Start(std::size_t count, AddRow addRow, Finish finish) {
  Cancel();
  if (!m_state)
    m_state = std::make_shared<State>();
  m_state->next = 0;
  m_state->count = count;
  m_state->addRow = std::move(addRow);
  m_state->finish = std::move(finish);
  RunSlice(m_state, m_state->generation);
}

void ListFill::Cancel() {
  if (!m_state)
    return;
  ++m_state->generation; // a posted slice of the old fill finds it changed and stops
  m_state->addRow = nullptr;
  m_state->finish = nullptr;
}

// addRow doubles as the running mark: it is set by Start and cleared by Cancel or the last slice.
bool ListFill::Running() const { return m_state && m_state->addRow != nullptr; }

void ListFill::RunSlice(const std::shared_ptr<State> &state, unsigned generation) {
  if (state->generation != generation)
    return;
  DuiLib::SliceBudget budget(DuiLib::kSliceBudget);
  while (state->next < state->count) {
    state->addRow(state->next++);
    if (state->generation != generation)
      return; // the row's code cancelled the fill
    if (state->next < state->count && budget.Spent()) {
      // The slice shares the state, so it can still check the generation after the ListFill itself
      // is gone.
      DuiLib::PostSlice([state, generation] { RunSlice(state, generation); });
      return;
    }
  }
  // Moved out and cleared first, so that finish may start a new fill on the same object.
  Finish finish = std::move(state->finish);
  state->addRow = nullptr;
  state->finish = nullptr;
  if (finish)
    finish();
}

void ShowEmptyListRow(DuiLib::CListUI *list, const char *text) {
  if (!list)
    return;
  auto *row = new DuiLib::CListLabelElementUI;
  row->SetName("ListEmptyRow");
  row->SetText(text);
  row->SetFixedHeight(60);
  row->SetMouseEnabled(false); // nothing to select or open
  list->Add(row);
}

void ShowLoadFailure(HWND owner, const std::string &message) {
  ::MessageBox(owner, message.empty() ? "网络异常，请重试" : message.c_str(), "错误", MB_ICONERROR);
}
