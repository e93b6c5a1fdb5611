/*
 * Drives real windows in tests with synthetic mouse and key input, a manual clock and prepared
 * message box answers. The kit sets up the application, clock and providers; a test then opens a
 * SkinWindow, acts on it and reads the notifications it recorded. Most actions end in
 * PumpUntilIdle, which works off both the program's message queue and Qt's events, so their
 * effects are in place when the call returns.
 */
#include <ui/testing/ui_test_kit.h>
#include <ui/ui_slices.h>
#include <ui/web_browser.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/thread.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <cstdlib>

namespace uitest {

// The platform and the web engine are set up before QApplication is built, since Qt picks its
// platform at that point. The calling thread is made the UI thread on every call, even when the
// application already exists.
void EnsureApplication() {
  if (!QApplication::instance()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps referring to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "ui_test";
    static char *argv[] = {name, nullptr};
    PrepareWebEngine();
    new QApplication(argc, argv); // lives for the process
  }
  SetUiThread(GetCurrentThreadId());
}

SkinWindow::SkinWindow(std::string skin) : m_skin(std::move(skin)) {}

// Recorded before the base class handles it, so a notification is noted even if handling it leads
// to further ones. The kind reads "type:name", with an empty name when there is no sender.
void SkinWindow::Notify(TNotifyUI &msg) {
  notifications.push_back(msg);
  m_kinds.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : CDuiString()));
  WindowImplBase::Notify(msg);
}

// m_kinds keeps growing while a test may clear notifications, so the tail of matching length is
// taken: with 5 kinds and 2 notifications left, the last 2. Tests may clear the vector but must
// not add to it.
std::vector<std::string> SkinWindow::Kinds() const {
  // Only those recorded since notifications was last cleared.
  return std::vector<std::string>(m_kinds.end() - static_cast<long>(notifications.size()),
                                  m_kinds.end());
}

CControlUI *SkinWindow::CreateControl(LPCTSTR pstrClass) {
  return createControl ? createControl(pstrClass) : nullptr;
}

void SkinWindow::InitWindow() {
  if (onInit)
    onInit(*this);
}

// The application comes first because the rest relies on it, and the final pump clears away work
// left over from before.
UiTestKit::UiTestKit() : m_clock(std::make_shared<ManualTickClock>()) {
  EnsureApplication();
  m_clockScope = std::make_unique<ScopedTickClock>(m_clock);
  Providers providers;
  // Boxes are recorded and answered at once from the queue, in order; when it runs out, the answer
  // is IDOK.
  providers.messageBox = [this](const MessageBoxRequest &request) {
    m_boxes.push_back({request.text, request.caption, request.type});
    if (m_answers.empty())
      return IDOK;
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  };
  m_providers = std::make_unique<ScopedProviders>(std::move(providers));
  PumpUntilIdle();
}

UiTestKit::~UiTestKit() {
  CWindowWnd::SetModalObserver(std::move(m_previousObserver));
  PumpUntilIdle();
}

std::unique_ptr<SkinWindow> UiTestKit::Open(const std::string &skin, int width, int height) {
  auto window = std::make_unique<SkinWindow>(skin);
  if (!window->Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, width, height))
    return nullptr;
  PumpUntilIdle();
  return window;
}

namespace {

// Qt delivers mouse events to the innermost child under the point, so that child is looked up, or
// the host itself where there is none. `local` receives the point in the target's own coordinates.
QWidget *TargetAt(QWidget *host, QPoint pt, QPoint &local) {
  QWidget *target = host->childAt(pt);
  if (!target)
    target = host;
  local = target->mapFrom(host, pt);
  return target;
}

POINT Centre(CControlUI *control) {
  const RECT &rc = control->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace

void UiTestKit::ClickAt(WindowImplBase &window, POINT pt) {
  QWidget *host = window.GetHostWidget();
  if (!host)
    return;
  QPoint local;
  QWidget *target = TargetAt(host, QPoint(pt.x, pt.y), local);
  QTest::mousePress(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
  // The press may have replaced what is under the pointer; the release goes where the
  // press went, as Qt's implicit grab does.
  if (target)
    QTest::mouseRelease(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
}

void UiTestKit::Click(CControlUI *control) {
  if (!control || !control->GetManager())
    return;
  QWidget *host = control->GetManager()->GetHostWidget();
  if (!host)
    return;
  POINT pt = Centre(control);
  QPoint local;
  // QPointer turns null when the widget is deleted while the press is being pumped, which the
  // check before the release relies on.
  QPointer<QWidget> target = TargetAt(host, QPoint(pt.x, pt.y), local);
  QTest::mousePress(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
  // The press may have closed the window it went to (a menu item chosen on the press).
  if (target)
    QTest::mouseRelease(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
}

// The path is kept in global coordinates and mapped to the widget anew for each event. If the drag
// moves the window itself, a local point fixed at the start would be wrong after the first step.
void UiTestKit::Drag(CWindowWnd &window, POINT from, int dx, int dy) {
  QWidget *host = window.GetHostWidget();
  if (!host)
    return;
  QPoint local;
  QWidget *target = TargetAt(host, QPoint(from.x, from.y), local);
  const QPoint start = target->mapToGlobal(local);
  auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                  Qt::MouseButtons buttons) {
    // The pointer stays over the widget it pressed, as Qt's implicit grab keeps it.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    PumpUntilIdle();
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  // Several moves let code that follows the pointer see intermediate points: a dx of 10 passes 2,
  // 5, 7 and 10. Multiplying before dividing makes the last step land exactly on the end.
  const int steps = 4;
  for (int step = 1; step <= steps; ++step)
    send(QEvent::MouseMove, start + QPoint(dx * step / steps, dy * step / steps), Qt::NoButton,
         Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(dx, dy), Qt::LeftButton, Qt::NoButton);
}

void UiTestKit::DoubleClick(CControlUI *control) {
  if (!control || !control->GetManager() || !control->GetManager()->GetHostWidget())
    return;
  QWidget *host = control->GetManager()->GetHostWidget();
  POINT pt = Centre(control);
  QPoint local;
  QWidget *target = TargetAt(host, QPoint(pt.x, pt.y), local);
  QTest::mouseDClick(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
}

// Tries points two pixels apart, row by row, and clicks the first that LinkAt reports as `index`.
// Returns false for other kinds of control or when no tried point hits the link.
bool UiTestKit::ClickLink(CControlUI *control, int index) {
  if (!control || !control->GetManager())
    return false;
  std::optional<RECT> found;
  // Scan the control for a point inside the link, as a user would aim at it.
  if (auto *text = dynamic_cast<CTextUI *>(control)) {
    RECT rc = control->GetPos();
    for (LONG y = rc.top; y < rc.bottom && !found; y += 2)
      for (LONG x = rc.left; x < rc.right && !found; x += 2)
        if (text->LinkAt(POINT{x, y}) == index)
          found = MakeRect(x, y, x + 1, y + 1);
  } else if (auto *row = dynamic_cast<CListTextElementUI *>(control)) {
    RECT rc = control->GetPos();
    for (LONG y = rc.top; y < rc.bottom && !found; y += 2)
      for (LONG x = rc.left; x < rc.right && !found; x += 2)
        if (row->LinkAt(POINT{x, y}) == index)
          found = MakeRect(x, y, x + 1, y + 1);
  }
  if (!found)
    return false;
  QWidget *host = control->GetManager()->GetHostWidget();
  POINT pt{found->left, found->top};
  QPoint local;
  QWidget *target = TargetAt(host, QPoint(pt.x, pt.y), local);
  QTest::mousePress(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
  QTest::mouseRelease(target, Qt::LeftButton, {}, local);
  PumpUntilIdle();
  return true;
}

void UiTestKit::Type(CEditUI *edit, const std::string &text) {
  if (!edit)
    return;
  // Focus is given and pumped before the editor is asked for, so that an editor which appears with
  // the focus is there to take the keys.
  edit->SetFocus();
  PumpUntilIdle();
  if (QWidget *editor = edit->GetEditWidget())
    QTest::keyClicks(editor, QString::fromStdString(text));
  PumpUntilIdle();
}

// The click opens the list; if no pop-up appears, the item is selected directly instead.
void UiTestKit::Choose(CComboUI *combo, int index) {
  if (!combo)
    return;
  Click(combo);
  QWidget *popup = QApplication::activePopupWidget();
  if (!popup) {
    combo->SelectItem(index);
    PumpUntilIdle();
    return;
  }
  QFont font = combo->GetManager()->GetFont(combo->GetListInfo()->nFont);
  // Must agree with the row height the list draws with. With a font height of 16 a row is 26, and
  // index 2 is released at y = 2 * 26 + 13 = 65, counted from the top of an unscrolled list.
  int row = QFontMetrics(font).height() + 10;
  QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(popup->width() / 2, index * row + row / 2));
  PumpUntilIdle();
}

// Goes straight to the paint manager's key translation, past Qt's key events, and returns whether
// that handled the key.
bool UiTestKit::SendKey(WindowImplBase &window, WPARAM vk) {
  bool handled = window.GetPaintManager()->TranslateKey(WM_KEYDOWN, vk);
  PumpUntilIdle();
  return handled;
}

// Alternates between the two queues, since work in one can post to the other. The limit of 1000
// rounds ends the pump even when something keeps posting.
void UiTestKit::PumpUntilIdle() {
  for (int round = 0; round < 1000; ++round) {
    bool busy = false;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The quit message has been taken off the queue, so it is posted again for the loop it was
        // meant for, and pumping stops.
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      busy = true;
      // A message that a filter takes must not be dispatched as well.
      if (!CallMessageFilters(message))
        DispatchMessage(&message);
    }
    // processEvents can leave deleteLater() requests waiting, depending on the loop level, so they
    // are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Idle means no message in this round, none posted by the Qt events just run, and no slices
    // pending.
    if (!busy && !PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE) && PendingSlices() == 0)
      return;
  }
}

// Time moves only here, so waiting costs no real time; whatever the new time makes due runs in the
// pump.
void UiTestKit::AdvanceTime(ULONGLONG milliseconds) {
  m_clock->Advance(milliseconds);
  PumpUntilIdle();
}

void UiTestKit::OnModal(std::function<void(CWindowWnd &)> handler) {
  auto previous = CWindowWnd::SetModalObserver(std::move(handler));
  if (!m_previousObserver)
    m_previousObserver = std::move(previous);
}

// Replaces answers not yet used instead of adding to them.
void UiTestKit::AnswerMessageBoxes(std::deque<int> answers) { m_answers = std::move(answers); }

QImage UiTestKit::Grab(WindowImplBase &window) {
  // Pending changes are worked off first so that the picture shows the settled state; without a
  // host widget the image is null.
  PumpUntilIdle();
  QWidget *host = window.GetHostWidget();
  return host ? host->grab().toImage() : QImage();
}

} // namespace uitest
