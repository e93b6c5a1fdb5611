/*
 * Carries Qt's paint and pointer events for one widget over to the control behind it. Each handler
 * first makes sure there is a control to serve, and the mouse handlers let go of input the control
 * does not take. Positions are moved from widget space into the space of the control's GetPos, and
 * buttons and modifiers are packed into key-state bits. Most mouse events then go through the
 * control's paint manager, while the context menu and a wheel turn the manager did not take go
 * straight to the control's Event. What runs there may destroy the widget, so code after such a
 * call checks before touching members.
 */
#include <ui/container.h>
#include <ui/control.h>
#include <ui/control_widget.h>
#include <ui/paint_manager.h>

#include <win/tick_clock.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

namespace DuiLib {

namespace {

POINT ToPoint(CControlUI *control, QPointF local) {
  POINT pt;
  pt.x = control->GetPos().left + static_cast<LONG>(local.x());
  pt.y = control->GetPos().top + static_cast<LONG>(local.y());
  return pt;
}

// The bits combine freely: left button with Ctrl held gives 0x0001 | 0x0008 = 0x0009. Other
// buttons and modifiers leave no trace.
WORD KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WORD state = 0;
  if (buttons & Qt::LeftButton)
    state |= MK_LBUTTON;
  if (buttons & Qt::RightButton)
    state |= MK_RBUTTON;
  if (modifiers & Qt::ShiftModifier)
    state |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier)
    state |= MK_CONTROL;
  return state;
}

} // namespace

bool IsMouseTransparent(CControlUI *control) {
  return !control->IsMouseEnabled() && !control->GetInterface(DUI_CTR_ICONTAINER);
}

// A detached widget counts as passing too, which is why the handlers may use m_control without a
// null check once this has returned false.
bool ControlWidget::PassesMouse() const { return !m_control || !m_control->IsMouseEnabled(); }

ControlWidget::ControlWidget(CControlUI *control) : m_control(control) {
  // Without tracking, Qt sends move events only while a button is held, and the control would miss
  // plain hovering.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, false);
  setFocusPolicy(Qt::NoFocus);
}

void ControlWidget::paintEvent(QPaintEvent *event) {
  if (!m_control)
    return;
  QPainter painter(this);
  const RECT &rc = m_control->GetPos();
  // The control draws at its GetPos coordinates, so the origin is shifted to make its top left
  // corner land on the widget's (0, 0).
  painter.translate(-rc.left, -rc.top);
  // QRect's right() and bottom() are the last pixels inside, while the RECT passed on ends one
  // past them. A 10 pixel wide area at x 100 has right() 109 and is handed over as 100 to 110.
  QRect dirty = event->rect().translated(rc.left, rc.top);
  m_control->DoPaint(painter,
                     MakeRect(dirty.left(), dirty.top(), dirty.right() + 1, dirty.bottom() + 1));
}

void ControlWidget::mousePressEvent(QMouseEvent *event) {
  if (PassesMouse()) {
    event->ignore();
    return;
  }
  // The dispatch can run program code that deletes this widget; the QPointer turns null when that
  // happens.
  QPointer<ControlWidget> self(this);
  if (auto *manager = m_control->GetManager())
    manager->DispatchMouse(
        m_control, event->button() == Qt::RightButton ? UIEVENT_RBUTTONDOWN : UIEVENT_BUTTONDOWN,
        ToPoint(m_control, event->position()), KeyState(event->buttons(), event->modifiers()));
  if (self)
    event->accept();
}

void ControlWidget::mouseReleaseEvent(QMouseEvent *event) {
  if (PassesMouse()) {
    event->ignore();
    return;
  }
  auto *manager = m_control->GetManager();
  if (!manager)
    return;
  // A right release is raised as a window message, not as a control event. Qt's buttons() no
  // longer includes the button just released, so its bit is clear in the key state.
  if (event->button() == Qt::RightButton)
    manager->RaiseMouseMessage(WM_RBUTTONUP, KeyState(event->buttons(), event->modifiers()),
                               ToPoint(m_control, event->position()));
  else if (event->button() == Qt::LeftButton)
    manager->DispatchMouse(m_control, UIEVENT_BUTTONUP, ToPoint(m_control, event->position()),
                           KeyState(event->buttons(), event->modifiers()));
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent *event) {
  if (PassesMouse()) {
    event->ignore();
    return;
  }
  if (auto *manager = m_control->GetManager())
    manager->DispatchMouse(m_control, UIEVENT_DBLCLICK, ToPoint(m_control, event->position()),
                           KeyState(event->buttons(), event->modifiers()));
}

void ControlWidget::mouseMoveEvent(QMouseEvent *event) {
  if (PassesMouse()) {
    event->ignore();
    return;
  }
  if (auto *manager = m_control->GetManager())
    manager->DispatchMouse(m_control, UIEVENT_MOUSEMOVE, ToPoint(m_control, event->position()),
                           KeyState(event->buttons(), event->modifiers()));
}

void ControlWidget::enterEvent(QEnterEvent *event) {
  if (PassesMouse())
    return;
  if (auto *manager = m_control->GetManager())
    manager->DispatchMouse(m_control, UIEVENT_MOUSEENTER, ToPoint(m_control, event->position()), 0);
}

void ControlWidget::leaveEvent(QEvent *) {
  if (PassesMouse())
    return;
  // Qt's leave event has no position, so an empty point is sent; receivers cannot use it to locate
  // the pointer.
  if (auto *manager = m_control->GetManager())
    manager->DispatchMouse(m_control, UIEVENT_MOUSELEAVE, POINT{}, 0);
}

void ControlWidget::wheelEvent(QWheelEvent *event) {
  if (PassesMouse()) {
    event->ignore();
    return;
  }
  // The window sees the wheel first (delta in the high word, keys in the low word).
  const POINT at = ToPoint(m_control, event->position());
  // Going through short and WORD keeps a negative turn within 16 bits: -120 becomes 0xFF88, and
  // with no keys held the packed value is 0xFF880000.
  const auto delta = static_cast<WORD>(static_cast<short>(event->angleDelta().y()));
  const WPARAM wheel =
      (static_cast<WPARAM>(delta) << 16) | KeyState(event->buttons(), event->modifiers());
  QPointer<ControlWidget> self(this);
  if (auto *manager = m_control->GetManager();
      manager && manager->RaiseMouseMessage(WM_MOUSEWHEEL, wheel, at)) {
    event->accept();
    return;
  }
  // The order matters: m_control may be read only if the widget still exists, and it is null if
  // the control was detached during the call above.
  if (!self || !m_control)
    return;
  TEventUI ev;
  ev.Type = UIEVENT_SCROLLWHEEL;
  ev.pSender = m_control;
  // Only the sign of the turn is used here, so a large delta still makes one event.
  ev.wParam = event->angleDelta().y() > 0 ? SB_LINEUP : SB_LINEDOWN;
  ev.ptMouse = at;
  ev.dwTimestamp = GetTickCount();
  m_control->Event(ev);
  event->accept();
}

void ControlWidget::contextMenuEvent(QContextMenuEvent *event) {
  if (!m_control)
    return;
  TEventUI ev;
  ev.Type = UIEVENT_CONTEXTMENU;
  ev.pSender = m_control;
  ev.ptMouse = ToPoint(m_control, event->pos());
  ev.dwTimestamp = GetTickCount();
  m_control->Event(ev);
}

} // namespace DuiLib
