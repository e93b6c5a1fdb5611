/*
 * Puts a window's icon into the notification area through Qt and turns clicks on it into messages
 * posted to that window. CreateTrayIcon chooses the picture, connects the click signal and shows
 * the icon. The other methods work on the one QSystemTrayIcon held by m_pIcon, and a null m_pIcon
 * means that there is no icon.
 */
#include <ui/tray_icon.h>

#include <win/message_queue.h>
#include <win/messages.h>
#include <win/resources.h>
#include <win/window.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace DuiLib {

namespace {

QIcon LoadTrayImage(UINT id) {
  // A missing resource, or bytes that Qt cannot read as a picture, leads on to the window icon and
  // then to a plain square.
  if (auto resource = win::FindResource("ICON", static_cast<int>(id))) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar *>(resource->data()),
                            static_cast<uint>(resource->size())))
      return QIcon(pixmap);
  }
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull())
    return icon;
  // An icon without a picture would not be shown at all.
  QPixmap plain(32, 32);
  plain.fill(QColor(0x4C, 0x93, 0xED));
  return QIcon(plain);
}

UINT MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
  case QSystemTrayIcon::Trigger:
    return WM_LBUTTONUP;
  case QSystemTrayIcon::Context:
    return WM_RBUTTONUP;
  case QSystemTrayIcon::DoubleClick:
    return WM_LBUTTONDBLCLK;
  default:
    // Zero means that nothing is posted, so a middle click, for example, is dropped.
    return 0;
  }
}

} // namespace

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

bool CTrayIcon::CreateTrayIcon(HWND hWnd, UINT uIconIDResource, LPCTSTR lpszToolTipText,
                               UINT uCallbackMessage) {
  // Runs before the handle check, so a call with a dead window still removes the former icon
  // before it returns false.
  DeleteTrayIcon();
  if (!hWnd || !IsWindow(hWnd))
    return false;
  m_pIcon = std::make_unique<QSystemTrayIcon>(LoadTrayImage(uIconIDResource));
  m_pIcon->setToolTip(QString::fromUtf8(lpszToolTipText ? lpszToolTipText : ""));
  // Posted, so the window handles the click after Qt's own handling is over.
  QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, m_pIcon.get(),
                   [hWnd, uIconIDResource, uCallbackMessage](auto reason) {
                     if (UINT mouse = MouseMessageOf(reason))
                       ::PostMessage(hWnd, uCallbackMessage, uIconIDResource, mouse);
                   });
  m_pIcon->show();
  return true;
}

void CTrayIcon::DeleteTrayIcon() {
  if (m_pIcon)
    m_pIcon->hide();
  m_pIcon.reset();
}

bool CTrayIcon::SetTooltipText(LPCTSTR lpszToolTipText) {
  if (!m_pIcon)
    return false;
  m_pIcon->setToolTip(QString::fromUtf8(lpszToolTipText ? lpszToolTipText : ""));
  return true;
}

CDuiString CTrayIcon::GetTooltipText() const {
  return m_pIcon ? m_pIcon->toolTip().toStdString() : CDuiString();
}

} // namespace DuiLib
