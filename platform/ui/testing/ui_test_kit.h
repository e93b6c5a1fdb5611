// Drives toolkit windows without a display: builds a window from a skin, finds controls,
// clicks, types, selects, sends keys through the window's pre-message filter, pumps until
// idle, answers modal windows and message boxes, and moves a manual clock for timers.
#pragma once

#include <ui/combo.h>
#include <ui/edit.h>
#include <ui/list.h>
#include <ui/window_impl.h>

#include <win/providers.h>
#include <win/tick_clock.h>

#include <QImage>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

using namespace DuiLib;

// Makes an offscreen QApplication (once) and the calling thread the UI thread.
void EnsureApplication();

// A window built from a skin file path or XML text; it records the notifications it gets.
class SkinWindow : public WindowImplBase {
public:
  explicit SkinWindow(std::string skin);
  std::vector<TNotifyUI> notifications;
  std::function<CControlUI *(LPCTSTR)> createControl;
  std::function<void(SkinWindow &)> onInit;

  void Notify(TNotifyUI &msg) override;
  // The kinds received, as "kind:sender" texts in order (names taken when they arrived,
  // so senders that are gone since still show).
  std::vector<std::string> Kinds() const;

protected:
  LPCTSTR GetWindowClassName() const override { return _T("SkinWindow"); }
  CDuiString GetSkinFile() override { return m_skin; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_FILE; }
  CControlUI *CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;

private:
  CDuiString m_skin;
  std::vector<std::string> m_kinds;
};

// A message box the code under test showed, and the answers a test gives.
struct ShownMessageBox {
  std::string text;
  std::string caption;
  UINT type = 0;
};

class UiTestKit {
public:
  UiTestKit();
  ~UiTestKit();
  UiTestKit(const UiTestKit &) = delete;
  UiTestKit &operator=(const UiTestKit &) = delete;

  // Creates, shows and lays out a window from a skin (file path or XML text).
  std::unique_ptr<SkinWindow> Open(const std::string &skin, int width = 0, int height = 0);

  template <class T = CControlUI> T *Find(WindowImplBase &window, const char *name) {
    CControlUI *control = window.GetPaintManager()->FindControl(name);
    return dynamic_cast<T *>(control);
  }

  // Presses and releases the left button over the control's centre (or a point in window
  // client coordinates), through whatever widget is on top there.
  void Click(CControlUI *control);
  void ClickAt(WindowImplBase &window, POINT pt);
  void DoubleClick(CControlUI *control);
  // Presses the left button at a point in window client coordinates, moves the pointer by
  // (dx, dy) and releases it, as a user drags.
  void Drag(CWindowWnd &window, POINT from, int dx, int dy);
  // Clicks link `index` of a text control or a list text row.
  bool ClickLink(CControlUI *control, int index);
  // Focuses the edit and types the text as key presses.
  void Type(CEditUI *edit, const std::string &text);
  // Opens the combo's pop-up and clicks the item, as a user would.
  void Choose(CComboUI *combo, int index);
  // A key press through the window's pre-message filter, then to the focused control.
  bool SendKey(WindowImplBase &window, WPARAM vk);

  // Dispatches queued messages and Qt events until nothing is left.
  void PumpUntilIdle();
  // Moves the manual clock and fires what fell due.
  void AdvanceTime(ULONGLONG milliseconds);

  // Called inside the modal loop of the next toolkit windows (each modal window once).
  void OnModal(std::function<void(CWindowWnd &)> handler);
  // Answers for the next message boxes (IDOK when none is left); every box is recorded.
  void AnswerMessageBoxes(std::deque<int> answers);
  const std::vector<ShownMessageBox> &MessageBoxes() const { return m_boxes; }

  QImage Grab(WindowImplBase &window);

private:
  std::shared_ptr<ManualTickClock> m_clock;
  std::unique_ptr<ScopedTickClock> m_clockScope;
  std::unique_ptr<ScopedProviders> m_providers;
  std::deque<int> m_answers;
  std::vector<ShownMessageBox> m_boxes;
  CWindowWnd::ModalObserver m_previousObserver;
};

} // namespace uitest
