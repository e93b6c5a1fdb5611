// The web browser control: a QWebEngineView inside the control tree. Every navigation
// (the first one, link clicks, script-driven location changes, reloads) passes the event
// handler's BeforeNavigate2 on the UI thread before it starts, and may be cancelled there.
#pragma once

#include <ui/control.h>

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWebEngineView;

namespace DuiLib {

#define DUI_CTR_WEBBROWSER (_T("WebBrowser"))

class CWebBrowserUI;
class NavigationGuardPage;

// Call before the QApplication exists: the web engine shares the application's GL contexts.
void PrepareWebEngine();
// Chromium's flags for this process, completed before the first view is made: no sandbox
// when running as root (Chromium refuses to start one there), software rendering on the
// offscreen platform. Flags already given in QTWEBENGINE_CHROMIUM_FLAGS are kept.
std::string ChromiumFlagsFor(std::string given, bool root, bool offscreen);

// Events of a browser control; the defaults do nothing and cancel nothing. URLs and titles
// are wide text (one wchar_t per code point).
class CWebBrowserEventHandler {
public:
  virtual ~CWebBrowserEventHandler() = default;
  // Before a navigation starts; setting `bCancel` stops it and the page stays as it was.
  virtual void BeforeNavigate2(CWebBrowserUI *pBrowser, const std::wstring &url, bool &bCancel) {
    (void)pBrowser, (void)url, (void)bCancel;
  }
  // The main frame moved to `url` (the document may still be loading).
  virtual void NavigateComplete2(CWebBrowserUI *pBrowser, const std::wstring &url) {
    (void)pBrowser, (void)url;
  }
  // The document at `url` finished loading.
  virtual void DocumentComplete(CWebBrowserUI *pBrowser, const std::wstring &url) {
    (void)pBrowser, (void)url;
  }
  // Loading `url` failed (not found, refused, or cancelled while loading).
  virtual void NavigateError(CWebBrowserUI *pBrowser, const std::wstring &url) {
    (void)pBrowser, (void)url;
  }
  virtual void TitleChange(CWebBrowserUI *pBrowser, const std::wstring &title) {
    (void)pBrowser, (void)title;
  }
};

class CWebBrowserUI : public CControlUI {
public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  // Also from another thread: the new place is handed to the UI thread.
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // Not owned; null removes the handler.
  void SetWebBrowserEventHandler(CWebBrowserEventHandler *pHandler) { m_pHandler = pHandler; }
  CWebBrowserEventHandler *GetWebBrowserEventHandler() const { return m_pHandler; }

  void SetHomePage(LPCTSTR lpszUrl);
  LPCTSTR GetHomePage() const { return m_sHomePage.c_str(); }
  // Navigate to the home page when the control is initialised.
  void SetAutoNavigation(bool bAuto = true) { m_bAutoNavi = bAuto; }
  bool IsAutoNavigation() const { return m_bAutoNavi; }

  // The navigation calls may come from any thread; they run on the UI thread in order.
  void NavigateHomePage();
  // UTF-8 URL text; "file:" URLs with any number of slashes before an absolute path are
  // taken as that local file.
  void Navigate2(LPCTSTR lpszUrl);
  // Reloads the current document; nothing when none was loaded.
  void Refresh();
  void Stop();
  // The URL of the current document, UTF-8 (empty before the first navigation).
  CDuiString GetLocationURL() const;

  // The view (made when the control first gets its widget), for what the control does not
  // wrap; null before that.
  QWebEngineView *GetWebView() const;

protected:
  void OnWidgetCreated(QWidget *widget) override;
  void OnWidgetGeometry() override;

private:
  friend class NavigationGuardPage;
  bool AllowNavigation(const QUrl &url);
  void Load(const QUrl &url);
  // Runs `work` now on the UI thread, else queues it there (dropped if the control dies).
  void OnUiThread(std::function<void()> work);

  CWebBrowserEventHandler *m_pHandler = nullptr;
  CDuiString m_sHomePage;
  bool m_bAutoNavi = false;
  QPointer<QWebEngineView> m_pView;
  QPointer<NavigationGuardPage> m_pPage;
  // A navigation asked for before the view exists; made once it does.
  std::optional<QUrl> m_pending;
  std::unique_ptr<QObject> m_anchor;
};

} // namespace DuiLib
