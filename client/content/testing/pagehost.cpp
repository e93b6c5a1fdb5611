/*
 * Hosts content pages in a test window so that tests can drive them as the program's own window
 * would. OpenHost creates the window and attaches the task object to its handle; OpenPage or Adopt
 * then puts a page into the tab layout and makes it the current one. Posted results and page
 * messages go to the task object first, then into the records, then to that page. ClosePage and
 * RemovePage deactivate a page before taking it out of the layout. The wait helpers keep pumping
 * the UI thread, because the results they wait for are delivered there.
 */
#include <content/testing/pagehost.h>

#include <windowmessages.h>

#include <ui/web_browser.h>

#include <win/sync.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace pagetest {

namespace {

const char *kHostSkin = R"(<Window size="1100,700">
  <Font id="0" name="WenQuanYi Micro Hei" size="13" default="true"/>
  <Font id="1" name="WenQuanYi Micro Hei" size="16" bold="true"/>
  <Font id="4" name="WenQuanYi Micro Hei" size="14"/>
  <Font id="5" name="WenQuanYi Micro Hei" size="20" bold="true"/>
  <Font id="11" name="WenQuanYi Micro Hei" size="12"/>
  <Font id="23" name="WenQuanYi Micro Hei" size="14"/>
  <VerticalLayout bkcolor="#FFF4F6F9"><TabLayout name="LayoutMain"/></VerticalLayout>
</Window>)";

} // namespace

PageHostWindow::PageHostWindow() : uitest::SkinWindow(kHostSkin), m_task(WM_TASK_DONE) {}

PageHostWindow::~PageHostWindow() = default;

DuiLib::CTabLayoutUI *PageHostWindow::Layout() {
  return dynamic_cast<DuiLib::CTabLayoutUI *>(GetPaintManager()->FindControl("LayoutMain"));
}

// The last tab is selected even when no page was made, since the factory can leave a placeholder
// in the layout. The current pointer is simply overwritten, so close the previous page first.
ContentBase *PageHostWindow::OpenPage(int nPageId, const std::string &handedOver) {
  m_page = ContentBase::CreatePage(nPageId, &m_task, Layout(), handedOver);
  Layout()->SelectItem(Layout()->GetCount() - 1);
  if (m_page) {
    m_page->SetPageId(nPageId);
    m_page->Activate();
  }
  return m_page;
}

void PageHostWindow::Adopt(ContentBase *page) {
  m_page = page;
  page->CreateContent(Layout());
  Layout()->SelectItem(Layout()->GetCount() - 1);
  page->Activate();
}

int PageHostWindow::ClosePage() {
  if (!m_page)
    return 0;
  int result = m_page->Deactivate();
  // A negative result means the page refuses to leave: it stays current and in the layout, and the
  // caller sees the refusal.
  if (result >= 0) {
    Layout()->Remove(m_page);
    m_page = nullptr;
  }
  return result;
}

void PageHostWindow::RemovePage() {
  if (!m_page)
    return;
  m_page->Deactivate();
  Layout()->Remove(m_page);
  m_page = nullptr;
}

LRESULT PageHostWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            BOOL &bHandled) {
  LRESULT result = 0;
  bHandled = TRUE;
  if (m_task.OnMessage(uMsg, wParam, lParam, result))
    return result;
  if (uMsg == WM_SET_BUSY)
    busy.push_back(wParam);
  else if (uMsg == WM_SWITCH_PAGE)
    switchedPages.push_back(lParam);
  else if (uMsg == WM_OPEN_LOCAL_PAGE) {
    // The sender passes a heap string and gives up ownership, so it is freed here on every path. A
    // null pointer is recorded as an empty text.
    std::unique_ptr<std::string> text(reinterpret_cast<std::string *>(wParam));
    openedLocal.push_back(text ? *text : std::string());
    return 0;
  }
  // Busy and switch messages are recorded without being consumed, so the page is still offered
  // them. Whatever it declines goes on to default handling.
  if (m_page && m_page->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, result))
    return result;
  bHandled = FALSE;
  return 0;
}

LRESULT PageHostWindow::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  const bool enterUpDown =
      uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_UP || wParam == VK_DOWN);
  // If the progress page declines the key or press, the message takes the normal route through the
  // skin window.
  if ((enterUpDown || uMsg == WM_LBUTTONDOWN) && m_page && m_page->GetPageId() == PAGE_PROGRESS) {
    LRESULT result = 0;
    if (m_page->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, result)) {
      bHandled = true;
      return result;
    }
  }
  return uitest::SkinWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
}

std::unique_ptr<PageHostWindow> OpenHost(uitest::UiTestKit &kit, int width, int height) {
  auto host = std::make_unique<PageHostWindow>();
  if (!host->Create(nullptr, "PageHost", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, width, height))
    throw std::runtime_error("the page host window could not be created");
  // Needs the window handle, so it can only follow a successful Create.
  host->Task().Attach(host->GetHWND());
  host->ShowWindow(true);
  kit.PumpUntilIdle();
  return host;
}

void PumpUntilTasksDone(uitest::UiTestKit &kit, PageHostWindow &host) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  do {
    kit.PumpUntilIdle();
    if (host.Task().PendingCount() == 0) {
      // Serving a completion can start another task, so a count of zero is trusted only if it is
      // still zero after a second pump.
      kit.PumpUntilIdle();
      if (host.Task().PendingCount() == 0)
        return;
    }
    Sleep(1);
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("the page's tasks did not finish");
}

void WaitForWebRows(uitest::UiTestKit &kit, ContentBase *page) {
  auto *browser = dynamic_cast<DuiLib::CWebBrowserUI *>(
      page ? page->FindSubControl("webBrowser_control") : nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  auto serve = [&kit] {
    kit.PumpUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  while (browser && browser->GetWebView() && std::chrono::steady_clock::now() < end) {
    std::optional<int> rows;
    // The script answers 0 both before the page is marked loaded and for an empty table, so it is
    // asked again each round. A table that stays empty runs to the deadline without an error.
    browser->GetWebView()->page()->runJavaScript(
        "document.body && document.body.dataset.loaded === 'true' ? "
        "document.querySelectorAll('#rows tr').length : 0",
        [&rows](const QVariant &value) { rows = value.toInt(); });
    // runJavaScript returns at once and its callback comes through the event loop, so rows stays
    // unset until the loop is served.
    while (!rows && std::chrono::steady_clock::now() < end)
      serve();
    if (rows.value_or(0) > 0)
      break;
  }
  // The compositor paints the frame that shows them.
  for (int i = 0; i < 50; ++i)
    serve();
}

} // namespace pagetest
