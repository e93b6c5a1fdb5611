/*
 * Runs a QWebEngineView inside the control's widget and reports its progress to an optional event
 * handler. Navigation calls are brought to the Qt thread by OnUiThread and end in Load, which
 * keeps the URL in m_pending until OnWidgetCreated has made the view. The page asks
 * AllowNavigation before it navigates, and its signals are connected with m_anchor as context
 * object, so the destructor can cut them off by that object. Chromium's flags go into the
 * environment just before the view is built.
 */
#include <ui/attributes.h>
#include <ui/web_browser.h>

#include <QCoreApplication>
#include <QThread>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace DuiLib {

// Asks the control before every navigation; the control may be gone before the page is.
class NavigationGuardPage : public QWebEnginePage {
public:
  NavigationGuardPage(CWebBrowserUI *owner, QObject *parent)
      : QWebEnginePage(parent), m_owner(owner) {}
  // From here on the page refuses further navigation, because acceptNavigationRequest answers
  // false without an owner.
  void Forget() { m_owner = nullptr; }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override {
    return m_owner ? m_owner->AllowNavigation(url) : false;
  }

private:
  CWebBrowserUI *m_owner;
};

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "file:" + any number of slashes + an absolute path, with an optional query and fragment;
// other text is read as a URL (spaces and non-ASCII characters allowed).
QUrl ParseUrl(std::string_view text) {
  if (!StartsWithNoCase(text, "file:"))
    return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                QUrl::TolerantMode);
  std::string_view rest = text.substr(5);
  size_t tail = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, tail);
  while (!path.empty() && (path.front() == '/' || path.front() == '\\'))
    path.remove_prefix(1);
  // Exactly one slash is put back, however many were stripped, so the path is absolute again.
  std::string local = "/" + std::string(path);
  std::replace(local.begin(), local.end(), '\\', '/');
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(local));
  if (tail != std::string_view::npos) {
    std::string_view after = rest.substr(tail);
    // The position counts from the '?' or '#' at the front of this piece: in "?x=1#top" it is 4,
    // so the query is the 3 characters after the '?'.
    size_t hash = after.find('#');
    if (after.front() == '?')
      url.setQuery(QString::fromUtf8(
          after.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1)));
    if (hash != std::string_view::npos)
      url.setFragment(QString::fromUtf8(after.substr(hash + 1)));
  }
  return url;
}

// Matches whole flags only: a space or the start must come before, and a space, '=' or the end
// after. "--disable-gpu" is therefore not found inside "--disable-gpu-compositing", and the search
// goes on behind that partial match.
bool HasFlag(const std::string &flags, const std::string &flag) {
  std::size_t at = flags.find(flag);
  while (at != std::string::npos) {
    const std::size_t end = at + flag.size();
    if ((at == 0 || flags[at - 1] == ' ') &&
        (end == flags.size() || flags[end] == ' ' || flags[end] == '='))
      return true;
    at = flags.find(flag, end);
  }
  return false;
}

// Once, on the UI thread, before Chromium reads its flags.
void CompleteChromiumFlags() {
  // The static initialiser runs on the first call only, so later views leave the environment
  // alone.
  static const bool done = [] {
    const char *given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool offscreen = QGuiApplication::platformName() == "offscreen";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ChromiumFlagsFor(given ? given : "", ::geteuid() == 0, offscreen).c_str(), 1);
    return true;
  }();
  (void)done;
}

// Also false when there is no application yet, in which case OnUiThread queues the work.
bool OnQtThread() {
  auto *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

} // namespace

void PrepareWebEngine() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

std::string ChromiumFlagsFor(std::string given, bool root, bool offscreen) {
  auto add = [&given](const char *flag) {
    if (!HasFlag(given, flag))
      given += (given.empty() ? "" : " ") + std::string(flag);
  };
  if (root)
    add("--no-sandbox");
  if (offscreen)
    add("--disable-gpu");
  return given;
}

CWebBrowserUI::CWebBrowserUI() : m_anchor(std::make_unique<QObject>()) {}

CWebBrowserUI::~CWebBrowserUI() {
  // The view goes with the control's widget, later; it must not call back meanwhile.
  if (m_pPage) {
    // Both pointers are QPointers, so they are null here if Qt has already deleted the view and
    // its page.
    m_pPage->Forget();
    QObject::disconnect(m_pPage, nullptr, m_anchor.get(), nullptr);
  }
  if (m_pView)
    QObject::disconnect(m_pView, nullptr, m_anchor.get(), nullptr);
}

LPCTSTR CWebBrowserUI::GetClass() const { return _T("WebBrowserUI"); }

LPVOID CWebBrowserUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_WEBBROWSER) == 0)
    return this;
  return CControlUI::GetInterface(pstrName);
}

void CWebBrowserUI::DoInit() {
  CControlUI::DoInit();
  // The widget may not exist yet; Load then keeps the home page in m_pending.
  if (m_bAutoNavi && !m_sHomePage.empty())
    NavigateHomePage();
}

void CWebBrowserUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::strcmp(pstrName, "homepage") == 0)
    SetHomePage(pstrValue);
  else if (std::strcmp(pstrName, "autonavi") == 0)
    SetAutoNavigation(ParseBool(pstrValue ? pstrValue : ""));
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

void CWebBrowserUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (OnQtThread()) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    return;
  }
  OnUiThread([this, rc, bNeedInvalidate] { CControlUI::SetPos(rc, bNeedInvalidate); });
}

void CWebBrowserUI::SetHomePage(LPCTSTR lpszUrl) { m_sHomePage = lpszUrl ? lpszUrl : ""; }

void CWebBrowserUI::NavigateHomePage() { Navigate2(m_sHomePage.c_str()); }

void CWebBrowserUI::Navigate2(LPCTSTR lpszUrl) {
  // Parsed on the calling thread and captured by value, so the caller's text need not outlive this
  // call.
  QUrl url = ParseUrl(lpszUrl ? lpszUrl : "");
  OnUiThread([this, url] { Load(url); });
}

void CWebBrowserUI::Refresh() {
  // Without a view this only stores the waiting URL again; the load itself is left to
  // OnWidgetCreated.
  OnUiThread([this] {
    if (m_pView && !m_pView->url().isEmpty())
      m_pView->reload();
    else if (m_pending)
      Load(*m_pending);
  });
}

void CWebBrowserUI::Stop() {
  OnUiThread([this] {
    // Also drops a navigation still waiting for the view, which would otherwise start when the
    // widget is created.
    m_pending.reset();
    if (m_pView)
      m_pView->stop();
  });
}

CDuiString CWebBrowserUI::GetLocationURL() const {
  return m_pView ? m_pView->url().toString().toStdString() : CDuiString();
}

QWebEngineView *CWebBrowserUI::GetWebView() const { return m_pView; }

// Queued work runs in the thread m_anchor belongs to, which is the one that constructed the
// control, so controls must be constructed on the UI thread. A caller on another thread cannot
// count on the work being done on return.
void CWebBrowserUI::OnUiThread(std::function<void()> work) {
  if (OnQtThread())
    work();
  else
    QMetaObject::invokeMethod(m_anchor.get(), std::move(work), Qt::QueuedConnection);
}

void CWebBrowserUI::Load(const QUrl &url) {
  // A bad URL is reported directly, and neither the current page nor a waiting navigation is
  // touched.
  if (url.isEmpty() || !url.isValid()) {
    if (m_pHandler)
      m_pHandler->NavigateError(this, url.toString().toStdWString());
    return;
  }
  if (!m_pView) {
    // There is a single slot, so a later request replaces an earlier one.
    m_pending = url;
    return;
  }
  m_pView->load(url);
}

bool CWebBrowserUI::AllowNavigation(const QUrl &url) {
  if (!m_pHandler)
    return true;
  bool cancel = false;
  m_pHandler->BeforeNavigate2(this, url.toString().toStdWString(), cancel);
  return !cancel;
}

void CWebBrowserUI::OnWidgetCreated(QWidget *widget) {
  // Must come before the view is constructed, since the engine reads the variable when it starts.
  CompleteChromiumFlags();
  m_pView = new QWebEngineView(widget);
  // The view is the page's parent, so the page is deleted along with it.
  m_pPage = new NavigationGuardPage(this, m_pView);
  m_pView->setPage(m_pPage);
  QObject::connect(m_pPage, &QWebEnginePage::urlChanged, m_anchor.get(), [this](const QUrl &url) {
    if (m_pHandler)
      m_pHandler->NavigateComplete2(this, url.toString().toStdWString());
  });
  QObject::connect(m_pPage, &QWebEnginePage::titleChanged, m_anchor.get(),
                   [this](const QString &title) {
                     if (m_pHandler)
                       m_pHandler->TitleChange(this, title.toStdWString());
                   });
  QObject::connect(m_pPage, &QWebEnginePage::loadingChanged, m_anchor.get(),
                   [this](const QWebEngineLoadingInfo &info) {
                     if (!m_pHandler)
                       return;
                     std::wstring url = info.url().toString().toStdWString();
                     if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                       m_pHandler->DocumentComplete(this, url);
                     else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                       m_pHandler->NavigateError(this, url);
                   });
  OnWidgetGeometry();
  m_pView->show();
  // Comes last, so that the guard page and the signal connections are in place before the first
  // navigation starts.
  if (m_pending) {
    QUrl url = *m_pending;
    m_pending.reset();
    m_pView->load(url);
  }
}

void CWebBrowserUI::OnWidgetGeometry() {
  // The view is a child of the control's widget, so its origin is 0, 0 wherever the control lies
  // in the window.
  if (m_pView)
    m_pView->setGeometry(0, 0, GetWidth(), GetHeight());
}

} // namespace DuiLib
