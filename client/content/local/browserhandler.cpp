// The local-upload page's browser handler: only our own page may load, and what it asks by
// navigating to itself with a query reaches the page without leaving the document.
#include <content/contentlocal.h>

#include <applogger.h>
#include <windowmessages.h>

#include <win/message_queue.h>

#include <QString>
#include <QUrl>

CMyWebBrowserEventHandler::CMyWebBrowserEventHandler(HWND hWnd, std::filesystem::path homePage)
    : m_hWnd(hWnd), m_homePage(std::move(homePage)) {}

void CMyWebBrowserEventHandler::BeforeNavigate2(DuiLib::CWebBrowserUI *, const std::wstring &url,
                                                bool &bCancel) {
  const QUrl target(QString::fromStdWString(url));
  m_strUrl = target.toString(QUrl::FullyEncoded).toStdString();
  const bool home = target.isLocalFile() && target.host().isEmpty() &&
                    std::filesystem::path(target.toLocalFile().toStdString()) == m_homePage;
  if (!home) {
    bCancel = true;
    AppLogger::Instance()->Log(kLogError, "local page: refused navigation to %s", m_strUrl.c_str());
    return;
  }
  SendMessage(m_hWnd, WM_BROWSER_NAVIGATE, 0, reinterpret_cast<LPARAM>(m_strUrl.c_str()));
  // A request is read, not loaded: the page keeps its ticks.
  bCancel = target.hasQuery() || m_strUrl.find('?') != std::string::npos;
}
