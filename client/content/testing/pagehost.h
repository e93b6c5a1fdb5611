// A test-kit window that holds pages as the main window does: a "LayoutMain" tab layout,
// the window's WindowTask, every message offered to the current page, and a record of the
// busy and page-switch messages the pages send it.
#pragma once

#include <content/contentbase.h>

#include <ui/layouts.h>
#include <ui/testing/ui_test_kit.h>

#include <memory>
#include <string>
#include <vector>

namespace pagetest {

class PageHostWindow : public uitest::SkinWindow {
public:
  PageHostWindow();
  ~PageHostWindow() override;

  WindowTask &Task() { return m_task; }
  DuiLib::CTabLayoutUI *Layout();
  // Creates the page by id inside LayoutMain, shows it and (when there is one) activates it.
  ContentBase *OpenPage(int nPageId, const std::string &handedOver = std::string());
  // Deactivates and removes the current page; its Deactivate result.
  // Builds a page made outside the factory into LayoutMain, shows and activates it.
  void Adopt(ContentBase *page);
  int ClosePage();
  // Deactivates and removes the page whatever it answers, as the main window does when the
  // program closes.
  void RemovePage();
  ContentBase *Page() const { return m_page; }

  std::vector<WPARAM> busy;             // WM_SET_BUSY wParams, in order
  std::vector<LPARAM> switchedPages;    // WM_SWITCH_PAGE lParams, in order
  std::vector<std::string> openedLocal; // WM_OPEN_LOCAL_PAGE texts (taken and freed), in order

protected:
  // As the main window: Enter, Up, Down and left presses go to the scan progress page first.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

private:
  WindowTask m_task;
  ContentBase *m_page = nullptr;
};

// Opens the host window in the kit (fonts and the tab layout of the main window's skin).
std::unique_ptr<PageHostWindow> OpenHost(uitest::UiTestKit &kit, int width = 1100,
                                         int height = 700);

// Serves the UI thread until the host's tasks are done and nothing is queued.
void PumpUntilTasksDone(uitest::UiTestKit &kit, PageHostWindow &host);

// Serves the UI thread until the page's web page ("webBrowser_control") has read its
// parameters and shows table rows, then lets it paint (five minutes at most; nothing for a page
// without one).
void WaitForWebRows(uitest::UiTestKit &kit, ContentBase *page);

} // namespace pagetest
