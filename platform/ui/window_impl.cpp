/*
 * Pairs a window handle that receives messages with a QWidget host that Qt shows. Create makes the
 * host first and then the handle; from then on WindowProcedure mirrors show, enable and title
 * messages onto the host and passes them to HandleMessage. WindowImplBase builds its controls from
 * a skin during WM_CREATE and offers a message to its own handlers, then to HandleCustomMessage,
 * the paint manager and the base class. The host in turn reports resizes, keys, hit tests and
 * close requests to the window. WM_NCDESTROY detaches the host before deleting it, and
 * OnFinalMessage comes last.
 */
#include <ui/popup_style.h>
#include <ui/window_host.h>
#include <ui/window_impl.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/modal_loop.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <win/resources.h>

#include <algorithm>
#include <cstdint>

#include <cstdlib>
#include <cstring>

namespace DuiLib {

namespace {

// One observer serves all windows. Being a function-local static, it is constructed on first use
// and does not depend on the initialisation order of other files.
CWindowWnd::ModalObserver &ModalObserverSlot() {
  static CWindowWnd::ModalObserver observer;
  return observer;
}

} // namespace

WPARAM VirtualKeyOf(int qtKey) {
  switch (qtKey) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return VK_RETURN;
  case Qt::Key_Escape:
    return VK_ESCAPE;
  case Qt::Key_Up:
    return VK_UP;
  case Qt::Key_Down:
    return VK_DOWN;
  case Qt::Key_Left:
    return 0x25;
  case Qt::Key_Right:
    return 0x27;
  case Qt::Key_Tab:
    return 0x09;
  case Qt::Key_Backspace:
    return 0x08;
  case Qt::Key_Delete:
    return 0x2E;
  case Qt::Key_Space:
    return 0x20;
  case Qt::Key_Minus:
    return VK_OEM_MINUS;
  case Qt::Key_Equal:
  case Qt::Key_Plus:
    return VK_OEM_PLUS;
  default:
    // Qt numbers digits and capital letters by their ASCII codes, which are also their virtual-key
    // codes: Key_A is 0x41 in both. Other keys yield 0.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
      return static_cast<WPARAM>(qtKey);
    return 0;
  }
}

namespace {

// Hands every mouse event of the application to one top-level host, which keeps those that
// fall into its own window's caption or borders.
class HostMouseFilter : public QObject {
public:
  // The host is the parent, so the filter is deleted with it and Qt then stops calling it.
  explicit HostMouseFilter(WindowHost *host) : QObject(host) {}
  std::function<bool(QWidget *, QMouseEvent *)> filter;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // Returning true consumes the event, so the widget under the pointer does not see a press
      // that starts a move or resize.
      if (watched->isWidgetType() && filter)
        return filter(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
      return false;
    default:
      return false;
    }
  }
};

// The nearest host the widget belongs to (a child window's host before its owner's).
WindowHost *HostOf(QWidget *widget) {
  for (; widget; widget = widget->parentWidget())
    if (auto *host = dynamic_cast<WindowHost *>(widget))
      return host;
  return nullptr;
}

// Packs y into the high and x into the low 16 bits, keeping negative values in two's complement:
// (-5, 20) becomes 0x0014FFFB. Coordinates must fit into 16 signed bits.
LPARAM ScreenPointParam(QPoint pt) {
  return static_cast<LPARAM>((static_cast<DWORD>(pt.y() & 0xFFFF) << 16) |
                             static_cast<DWORD>(pt.x() & 0xFFFF));
}

QPoint ScreenPointOf(LPARAM lParam) {
  // The cast to a signed 16-bit value brings the sign back, so 0xFFFB is -5 again. Screens to the
  // left of or above the primary one have such coordinates.
  return QPoint(static_cast<std::int16_t>(lParam & 0xFFFF),
                static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
}

Qt::Edges EdgesOf(LRESULT hit) {
  switch (hit) {
  case HTLEFT:
    return Qt::LeftEdge;
  case HTRIGHT:
    return Qt::RightEdge;
  case HTTOP:
    return Qt::TopEdge;
  case HTBOTTOM:
    return Qt::BottomEdge;
  case HTTOPLEFT:
    return Qt::TopEdge | Qt::LeftEdge;
  case HTTOPRIGHT:
    return Qt::TopEdge | Qt::RightEdge;
  case HTBOTTOMLEFT:
    return Qt::BottomEdge | Qt::LeftEdge;
  case HTBOTTOMRIGHT:
    return Qt::BottomEdge | Qt::RightEdge;
  default:
    // An empty set converts to false, which FilterMouse uses to tell that a hit is not on a
    // border.
    return {};
  }
}

} // namespace

// Only a child gets the owner as its Qt parent; for the others the owner is merely remembered in
// m_owner. The child flag wins over the pop-up flag, both in the window flags and in m_popup.
WindowHost::WindowHost(CWindowWnd *window, QWidget *owner, bool child, bool popup)
    : QWidget(child ? owner : nullptr,
              child   ? Qt::WindowFlags(Qt::Widget)
              : popup ? Qt::Popup | Qt::FramelessWindowHint
                      : (owner ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint),
      m_window(window), m_owner(owner), m_popup(popup && !child) {
  setFocusPolicy(Qt::StrongFocus);
  if (m_popup)
    setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // A child host installs no filter. Top-level hosts each see the mouse events of the whole
  // application, which is why FilterMouse has to check whose widget was hit.
  if (!child && QCoreApplication::instance()) {
    auto *mouse = new HostMouseFilter(this);
    mouse->filter = [this](QWidget *target, QMouseEvent *event) {
      return FilterMouse(target, event);
    };
    QCoreApplication::instance()->installEventFilter(mouse);
  }
}

bool WindowHost::FilterMouse(QWidget *target, QMouseEvent *event) {
  const QPoint pointer = event->globalPosition().toPoint();
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    // A new press ends a drag whose release was not seen.
    m_drag.reset();
    // A press inside a child window resolves to the child's own host and is left alone here, as is
    // a press on a host that WM_ENABLE has disabled.
    if (event->button() != Qt::LeftButton || !m_window || !m_window->GetHWND() ||
        HostOf(target) != this || !isEnabled())
      return false;
    // Asks the window itself, so an overridden OnNcHitTest also decides what can be dragged.
    LRESULT hit = ::SendMessage(m_window->GetHWND(), WM_NCHITTEST, 0, ScreenPointParam(pointer));
    if (hit != HTCAPTION && !EdgesOf(hit))
      return false;
    // The handle is null until Qt has made the native window, and the system calls return false
    // where the platform does not support them. In both cases m_drag takes over and the following
    // mouse moves do the work.
    QWindow *handle = windowHandle();
    bool bySystem = handle && (hit == HTCAPTION ? handle->startSystemMove()
                                                : handle->startSystemResize(EdgesOf(hit)));
    if (!bySystem)
      m_drag = Drag{hit, pointer, geometry()};
    return true;
  }
  case QEvent::MouseMove: {
    if (!m_drag)
      return false;
    // The button was released where this filter did not see it; without this check the window
    // would stick to the pointer.
    if (!(event->buttons() & Qt::LeftButton)) {
      m_drag.reset();
      return false;
    }
    // Measured from the press and not from the previous move, so the clamping below does not add
    // up to a drift between pointer and border.
    QPoint delta = pointer - m_drag->startPointer;
    QRect rc = m_drag->startGeometry;
    if (m_drag->hit == HTCAPTION) {
      move(rc.topLeft() + delta);
      return true;
    }
    Qt::Edges edges = EdgesOf(m_drag->hit);
    QSize least = minimumSize().expandedTo(QSize(1, 1));
    // QRect's right edge is left + width - 1. With left 100, width 300 and a least width of 200,
    // right is 399; dragging by +150 gives min(250, 399 + 1 - 200) = 200, so the width stops at
    // 200 and the right edge stays put. The other three edges are held in the same way.
    if (edges & Qt::LeftEdge)
      rc.setLeft(std::min(rc.left() + delta.x(), rc.right() + 1 - least.width()));
    if (edges & Qt::RightEdge)
      rc.setRight(std::max(rc.right() + delta.x(), rc.left() + least.width() - 1));
    if (edges & Qt::TopEdge)
      rc.setTop(std::min(rc.top() + delta.y(), rc.bottom() + 1 - least.height()));
    if (edges & Qt::BottomEdge)
      rc.setBottom(std::max(rc.bottom() + delta.y(), rc.top() + least.height() - 1));
    setGeometry(rc);
    return true;
  }
  case QEvent::MouseButtonRelease:
    // A release is consumed only when it ends a drag of this host; others go on to their widgets.
    if (!m_drag || event->button() != Qt::LeftButton)
      return false;
    m_drag.reset();
    return true;
  default:
    return false;
  }
}

void WindowHost::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (m_window)
    m_window->OnHostResized();
}

void WindowHost::keyPressEvent(QKeyEvent *event) {
  WPARAM vk = VirtualKeyOf(event->key());
  // toLatin1 gives 0 for a character outside Latin-1, so such a key counts as having no character.
  // Without a virtual key as well, it goes straight to Qt.
  TCHAR ch = event->text().size() == 1 ? static_cast<TCHAR>(event->text().at(0).toLatin1()) : 0;
  if (m_window && (vk || ch) && m_window->OnHostKey(WM_KEYDOWN, vk, ch)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WindowHost::closeEvent(QCloseEvent *event) {
  if (m_popup) {
    // Qt closes a pop-up on a press outside it: the window has lost the input.
    event->accept();
    // Sent and not posted, so the window has dealt with the loss of focus before this handler
    // returns.
    if (m_window && m_window->GetHWND())
      ::SendMessage(m_window->GetHWND(), WM_KILLFOCUS, 0, 0);
    return;
  }
  // The platform window decides: a close request from the window system (its close button,
  // Alt+F4) is the system command, which a window may refuse.
  event->ignore();
  if (m_window && m_window->GetHWND())
    ::PostMessage(m_window->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowHost::childEvent(QChildEvent *event) { QWidget::childEvent(event); }

bool WindowHost::eventFilter(QObject *watched, QEvent *event) {
  // Keys typed into an edit's QLineEdit pass the window's pre-filters first.
  if (event->type() == QEvent::KeyPress && m_window) {
    auto *key = static_cast<QKeyEvent *>(event);
    WPARAM vk = VirtualKeyOf(key->key());
    if (vk) {
      // Only WindowImplBase has a paint manager to ask. Returning true keeps the key from the
      // edit, and a key without a virtual code is not offered to the filters.
      if (auto *self = dynamic_cast<WindowImplBase *>(m_window)) {
        LRESULT result = 0;
        if (self->GetPaintManager()->PreMessageHandler(WM_KEYDOWN, vk, 0, result))
          return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  *m_alive = false;
  // Derived parts are already destroyed here, so messages sent by DestroyWindow reach CWindowWnd's
  // own handlers and no longer those of WindowImplBase or its subclasses.
  if (m_hWnd && IsWindow(m_hWnd))
    DestroyWindow(m_hWnd);
  if (m_host) {
    m_host->Detach();
    delete m_host;
  }
}

QWidget *CWindowWnd::GetHostWidget() const { return m_host; }

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy) {
  m_dwStyle = dwStyle;
  QWidget *owner = nullptr;
  // WindowProcedure answers this message with the host widget. An answer of 0 leaves the new
  // window without an owner, and WS_CHILD then has no effect on the host.
  if (hwndParent)
    owner = reinterpret_cast<QWidget *>(::SendMessage(hwndParent, WM_UI_GETHOST, 0, 0));
  const bool child = (dwStyle & WS_CHILD) && owner;
  m_host = new WindowHost(this, owner, child, (dwExStyle & WS_EX_NOACTIVATE) != 0);
  m_host->setWindowTitle(QString::fromUtf8(pstrName ? pstrName : ""));
  // Must be set before CreateWindowEx, because OnCreate runs inside that call and applies the
  // skin's size only when none was given.
  m_bSizeGiven = cx > 0 && cy > 0;
  if (m_bSizeGiven)
    m_host->resize(cx, cy);
  // A child is clamped into its owner at 0. For a top-level window a negative coordinate means
  // that no position is given, and placing it is left to Qt and the window system.
  if (child)
    m_host->move(std::max(x, 0), std::max(y, 0));
  else if (x >= 0 && y >= 0)
    m_host->move(x, y);
  // A copy of the shared flag outlives this object. If the window deletes itself during a failed
  // creation, the flag reads false and no member is touched after that.
  std::shared_ptr<bool> alive = m_alive;
  // WS_VISIBLE is held back and applied by ShowWindow below, so the window is not shown before
  // WM_CREATE has built its content.
  HWND hWnd = CreateWindowEx(
      dwExStyle, GetWindowClassName(), pstrName, dwStyle & ~WS_VISIBLE, hwndParent,
      [this](HWND h, UINT m, WPARAM w, LPARAM l) { return WindowProcedure(h, m, w, l); });
  if (!hWnd) {
    // A window that deletes itself in OnFinalMessage is gone already.
    if (*alive && m_host) {
      m_host->Detach();
      delete m_host;
    }
    return nullptr;
  }
  if (dwStyle & WS_VISIBLE)
    ::ShowWindow(hWnd, SW_SHOW);
  return hWnd;
}

HWND CWindowWnd::CreateDialogWindow(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle,
                                    DWORD dwExStyle) {
  // Kept hidden until WM_INITDIALOG has been handled, so changes made there are not seen
  // happening.
  HWND hWnd = Create(hwndParent, pstrName, dwStyle & ~WS_VISIBLE, dwExStyle);
  if (!hWnd)
    return nullptr;
  // WM_INITDIALOG may end the dialog (and a self-deleting one with it).
  ::SendMessage(hWnd, WM_INITDIALOG, 0, 0);
  // Checks the local handle and no member, since this object may no longer exist.
  if ((dwStyle & WS_VISIBLE) && IsWindow(hWnd))
    ::ShowWindow(hWnd, SW_SHOW);
  return IsWindow(hWnd) ? hWnd : nullptr;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle,
                                 DWORD dwExStyle) {
  return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!m_hWnd)
    return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNA) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  if (!m_hWnd)
    return static_cast<UINT>(-1);
  // Posted before the loop starts, so the observer is called by the loop's own message handling,
  // when the window is already modal.
  if (ModalObserverSlot())
    ::PostMessage(m_hWnd, WM_UI_MODALSTART, 0, 0);
  return static_cast<UINT>(RunModalLoop(m_hWnd));
}

void CWindowWnd::Close(UINT nRet) {
  // Only posted: the window still exists when this returns. nRet travels as wParam of WM_CLOSE.
  if (m_hWnd && IsWindow(m_hWnd))
    ::PostMessage(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
  if (!m_host)
    return;
  QRect area;
  // A child is centred in its parent's own coordinates, which start at 0, 0; an owned window uses
  // the screen geometry of the owner's top-level widget, and others the free area of the primary
  // screen.
  if (QWidget *parent = m_host->parentWidget())
    area = parent->rect();
  else if (QWidget *owner = m_host->Owner())
    area = owner->window()->geometry();
  else if (QScreen *screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isEmpty())
    return;
  // In an area of 800 x 600 at 0, 0 the centre is (399, 299), so a host of 400 x 200 goes to (199,
  // 199).
  m_host->move(area.center().x() - m_host->width() / 2, area.center().y() - m_host->height() / 2);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  if (!m_host)
    return;
  // A negative size keeps the current one in that direction.
  m_host->resize(cx < 0 ? m_host->width() : cx, cy < 0 ? m_host->height() : cy);
}

bool CWindowWnd::SetIcon(UINT nRes) {
  if (!m_host)
    return false;
  for (const char *type : {"ICON", "PNG"}) {
    // A picture that cannot be read is passed over like a missing one, so a broken "ICON" still
    // lets "PNG" be tried.
    if (auto bytes = win::FindResource(type, static_cast<int>(nRes))) {
      QPixmap picture;
      if (picture.loadFromData(reinterpret_cast<const uchar *>(bytes->data()),
                               static_cast<uint>(bytes->size()))) {
        m_host->setWindowIcon(QIcon(picture));
        return true;
      }
    }
  }
  return false;
}

RECT CWindowWnd::GetWindowRect() const {
  if (!m_host)
    return RECT{};
  QRect rc = m_host->geometry();
  // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel.
  // They are therefore computed from the size: left 10 and width 100 give 110, not 109.
  return MakeRect(rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height());
}

void CWindowWnd::MoveWindow(int x, int y, int cx, int cy, bool bRepaint) {
  if (!m_host)
    return;
  m_host->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
  if (bRepaint)
    m_host->update();
}

void CWindowWnd::MoveWindow(const RECT &rc, bool bRepaint) {
  MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, bRepaint);
}

void CWindowWnd::SetTopmost(bool bTopmost) {
  // The flag has a meaning for top-level windows only, so a child is left as it is.
  if (!m_host || m_host->parentWidget())
    return;
  bool visible = m_host->isVisible();
  m_host->setWindowFlag(Qt::WindowStaysOnTopHint, bTopmost);
  if (visible) // changing the flags hides a top-level widget
    m_host->show();
}

bool CWindowWnd::IsTopmost() const {
  return m_host && m_host->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void CWindowWnd::Minimize() {
  if (m_host && !m_host->parentWidget())
    m_host->showMinimized();
}

void CWindowWnd::Restore() {
  if (m_host && !m_host->parentWidget() && (m_host->isMinimized() || m_host->isMaximized()))
    m_host->showNormal();
}

bool CWindowWnd::IsMinimized() const { return m_host && m_host->isMinimized(); }

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

CWindowWnd::ModalObserver CWindowWnd::SetModalObserver(ModalObserver observer) {
  // Returns the former observer, so that a caller can put it back later.
  return std::exchange(ModalObserverSlot(), std::move(observer));
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_SYSCOMMAND) {
    // The system uses the low four bits of a system command for itself, so they are masked off
    // before comparing.
    switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      Minimize();
      return 0;
    case SC_RESTORE:
      Restore();
      return 0;
    default:
      break;
    }
  }
  if (uMsg == WM_NCHITTEST)
    return HTCLIENT;
  return DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::WindowProcedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
  case WM_CREATE:
    // Stored before HandleMessage sees WM_CREATE, because OnCreate needs the handle while
    // CreateWindowEx has not returned it yet.
    m_hWnd = hWnd;
    break;
  case WM_UI_GETHOST:
    // Cast to QWidget first, since Create reads the answer back as a QWidget pointer and a round
    // trip through an integer must use the same type.
    return reinterpret_cast<LRESULT>(static_cast<QWidget *>(m_host));
  case WM_SHOWWINDOW:
    if (m_host) {
      m_host->setVisible(wParam != 0);
      if (wParam && m_host->parentWidget())
        m_host->raise(); // a child window covers its owner's content
    }
    // Mirroring does not consume the message: it still goes to HandleMessage, where WindowImplBase
    // waits for the first WM_SHOWWINDOW.
    break;
  case WM_ENABLE:
    if (m_host)
      m_host->setEnabled(wParam != 0);
    break;
  case WM_SETTEXT:
    if (m_host)
      m_host->setWindowTitle(QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
    break;
  case WM_UI_MODALSTART:
    if (auto &observer = ModalObserverSlot())
      observer(*this);
    return 0;
  default:
    break;
  }
  LRESULT result = HandleMessage(uMsg, wParam, lParam);
  // Done after HandleMessage, so handlers still find the host and the handle. The host is deleted
  // later and not at once, because one of its own event functions may be running further up the
  // stack.
  if (uMsg == WM_NCDESTROY) {
    if (m_host) {
      m_host->Detach();
      m_host->hide();
      m_host->deleteLater();
    }
    m_hWnd = nullptr;
    // Nothing below may use a member; result is a local for that reason.
    OnFinalMessage(hWnd); // may delete this
  }
  return result;
}

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, WindowImplBase::OnClick)
DUI_END_MESSAGE_MAP()

void WindowImplBase::OnClick(TNotifyUI &msg) {
  CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == "closebtn")
    Close(0);
  else if (name == "minbtn" && GetHostWidget())
    GetHostWidget()->showMinimized();
}

void WindowImplBase::OnFinalMessage(HWND) {
  // Undoes the registrations made in OnCreate and stops the timers. m_hWnd is already null at this
  // point.
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.RemoveAllTimers();
}

void WindowImplBase::Notify(TNotifyUI &msg) { NotifyPump(msg); }

CControlUI *WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool &bHandled) {
  // OnCreate registers this object as a pre-message filter, so Return and Escape come here ahead
  // of ordinary handling. A result of 0 leaves the key unhandled and it travels on, as Return does
  // by default.
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    LRESULT result = ResponseDefaultKeyEvent(wParam);
    bHandled = result != 0;
    return result;
  }
  return 0;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close(0);
    return 1;
  }
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Starts as TRUE, so an overridden handler that does not touch the flag ends the message.
  // Setting it to FALSE passes the message down the chain below.
  BOOL handled = TRUE;
  switch (uMsg) {
  case WM_CREATE:
    result = OnCreate(uMsg, wParam, lParam, handled);
    break;
  case WM_CLOSE:
    result = OnClose(uMsg, wParam, lParam, handled);
    break;
  case WM_DESTROY:
    result = OnDestroy(uMsg, wParam, lParam, handled);
    break;
  case WM_SIZE:
    result = OnSize(uMsg, wParam, lParam, handled);
    break;
  case WM_KEYDOWN:
    result = OnKeyDown(uMsg, wParam, lParam, handled);
    break;
  case WM_SYSCOMMAND:
    result = OnSysCommand(uMsg, wParam, lParam, handled);
    break;
  case WM_NCHITTEST:
    result = OnNcHitTest(uMsg, wParam, lParam, handled);
    break;
  case WM_SHOWWINDOW:
    // Posted, so the show has finished before the notification goes out. Showing the window again
    // before then may post it twice, but the flag check on arrival lets only the first one
    // through.
    if (wParam && !m_bWindowInitSent)
      ::PostMessage(m_hWnd, WM_UI_WINDOWINIT, 0, 0);
    handled = FALSE;
    break;
  case WM_UI_WINDOWINIT:
    if (!m_bWindowInitSent) {
      // The first layout and paint after the window was first shown.
      m_bWindowInitSent = true;
      m_PaintManager.UpdateLayout(true);
      m_PaintManager.SendNotify(m_PaintManager.GetRoot(), DUI_MSGTYPE_WINDOWINIT);
    }
    return 0;
  default:
    handled = FALSE;
    break;
  }
  if (handled)
    return result;
  // Reached by messages without a handler above and by those whose handler declined. The first
  // stage that claims the message supplies the result.
  result = HandleCustomMessage(uMsg, wParam, lParam, handled);
  if (handled)
    return result;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result))
    return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  // The paint manager must know its window before the builder runs, since the builder is handed
  // the manager while it creates the controls.
  m_PaintManager.Init(m_hWnd, GetHostWidget());
  m_PaintManager.AddPreMessageFilter(this);
  CDialogBuilder builder;
  CControlUI *root = nullptr;
  if (GetResourceType() == UILIB_RESOURCE || GetResourceType() == UILIB_ZIPRESOURCE) {
    CDuiString skin = GetSkinFile();
    char *end = nullptr;
    long id = std::strtol(skin.c_str(), &end, 10);
    // Only text that is a positive number from start to end counts as a resource id: "123" does,
    // while "12a.xml" stops at the 'a' and is taken as a name.
    root = (end && *end == '\0' && id > 0)
               ? builder.Create(STRINGorID(static_cast<UINT>(id)), GetSkinType(), this,
                                &m_PaintManager)
               : builder.Create(STRINGorID(skin.c_str()), nullptr, this, &m_PaintManager);
  } else {
    root = builder.Create(STRINGorID((GetSkinFolder() + GetSkinFile()).c_str()), nullptr, this,
                          &m_PaintManager);
  }
  if (!root) {
    ::MessageBox(nullptr, ("加载资源文件失败：" + builder.GetLastErrorMessage()).c_str(), "Duilib",
                 MB_OK | MB_ICONERROR);
    // By the Win32 convention -1 from WM_CREATE refuses the window; Create then cleans up the host
    // and returns null.
    return -1;
  }
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  if (QWidget *host = GetHostWidget()) {
    SIZE size = m_PaintManager.GetInitSize();
    // The skin's own size applies only if the caller of Create did not pass one.
    if (size.cx > 0 && size.cy > 0 && !m_bSizeGiven)
      host->resize(size.cx, size.cy);
  }
  // Laid out before InitWindow, so that an override finds the controls in place.
  m_PaintManager.UpdateLayout(true);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  // Declining lets the message go on to the later stages, down to the default procedure. The next
  // four handlers do the same; an override that wants to swallow the message leaves the flag TRUE.
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL &bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  QWidget *host = GetHostWidget();
  if (!host)
    return HTCLIENT;
  QPoint local = host->mapFromGlobal(ScreenPointOf(lParam));
  const int width = host->width();
  const int height = host->height();
  if (local.x() < 0 || local.y() < 0 || local.x() >= width || local.y() >= height)
    return HTCLIENT;
  // A maximised window or a child has no sizing borders, but its caption is still tested below.
  if (!host->isMaximized() && !host->parentWidget()) {
    RECT box = m_PaintManager.GetSizeBox();
    bool left = local.x() < box.left;
    // The box holds border widths. With a width of 800 and box.right of 4, x from 796 to 799 is
    // the right border; with 0 there is none.
    bool right = local.x() >= width - box.right;
    bool top = local.y() < box.top;
    bool bottom = local.y() >= height - box.bottom;
    // Corners come before sides, because a point in a corner also meets the test for either side
    // and would otherwise resize in one direction only.
    if (top && left)
      return HTTOPLEFT;
    if (top && right)
      return HTTOPRIGHT;
    if (bottom && left)
      return HTBOTTOMLEFT;
    if (bottom && right)
      return HTBOTTOMRIGHT;
    if (left)
      return HTLEFT;
    if (right)
      return HTRIGHT;
    if (top)
      return HTTOP;
    if (bottom)
      return HTBOTTOM;
  }
  RECT caption = m_PaintManager.GetCaptionRect();
  // caption.right is a margin from the right side, while top and bottom are distances from the
  // top. With a width of 800, left 0 and right 100, the caption covers x from 0 to 699.
  if (local.x() >= caption.left && local.x() < width - caption.right && local.y() >= caption.top &&
      local.y() < caption.bottom) {
    // Buttons, edits, lists and links in the title bar keep their clicks.
    CControlUI *control = m_PaintManager.FindControl(POINT{local.x(), local.y()});
    // A control without flags counts as bare title bar, so the window can be dragged by it.
    if (!control || control->GetControlFlags() == 0)
      return HTCAPTION;
  }
  return HTCLIENT;
}

void WindowImplBase::OnHostResized() {
  // The layout is redone at once, while WM_SIZE is posted and reaches the window later. It carries
  // the height in the high 16 bits and the width in the low ones: 800 x 600 gives 0x02580320.
  m_PaintManager.UpdateLayout(true);
  if (m_hWnd && GetHostWidget())
    ::PostMessage(m_hWnd, WM_SIZE, 0,
                  static_cast<LPARAM>((GetHostWidget()->height() << 16) |
                                      (GetHostWidget()->width() & 0xFFFF)));
}

bool WindowImplBase::OnHostKey(UINT uMsg, WPARAM vk, TCHAR ch) {
  // True tells keyPressEvent that the key was used; otherwise the event goes on to QWidget.
  return m_PaintManager.TranslateKey(uMsg, vk, ch);
}

} // namespace DuiLib
