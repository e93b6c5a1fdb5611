/*
 * Lets a thread's message queue live inside Qt's event loop. Posting work sends one wake event to
 * an object on the application's thread, and that event or the timer leads to Serve. Serve handles
 * sent messages, then leaves posted ones to a waiting GetMessage or dispatches them itself when
 * some other Qt loop is running. A thread-local record of the current wait decides between the
 * two.
 */
#include <win/message_queue.h>
#include <win/qt_pump.h>
#include <win/thread_queue.h>
#include <win/tick_clock.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace win_detail {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Where the innermost GetMessage on this thread waits for Qt events, if it does.
struct GetMessageWait {
  bool active = false;
  int loopLevel = 0;
};
thread_local GetMessageWait t_wait;

} // namespace

class QtPumpObject : public QObject {
public:
  explicit QtPumpObject(ThreadQueue &queue) : m_queue(queue) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Serve(); });
  }

  bool event(QEvent *event) override {
    if (event->type() != kWakeEvent)
      return QObject::event(event);
    // Cleared before serving, so that work arriving during Serve posts a new event instead of
    // being missed.
    m_wakePosted.store(false);
    Serve();
    return true;
  }

  void PostWake() {
    // Many wake-ups before the event is handled collapse into one, as only the caller that flips
    // the flag posts.
    if (!m_wakePosted.exchange(true))
      QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
  }

  QTimer &Timer() { return m_timer; }

private:
  void Serve() {
    m_queue.ServeSent();
    // processEvents does not raise the loop level, but a nested exec does. If the wait began at
    // level 1 and a handler opens a dialog, Serve runs at level 2 and dispatches here, because
    // GetMessage cannot return until the dialog ends.
    if (t_wait.active && t_wait.loopLevel == QThread::currentThread()->loopLevel())
      return; // GetMessage is the loop that waits: it takes the messages itself
    MSG message;
    while (m_queue.Fetch(message, nullptr, 0, 0, true, false) == Fetched::Message) {
      if (!m_queue.RunFilters(message))
        DispatchMessage(&message);
      m_queue.ServeSent();
    }
    if (auto due = m_queue.Timers().NextDue()) {
      // An overdue timer gives 0 and fires on the next pass. The cap of 2^30 ms, about 12 days,
      // keeps the value within int; a longer wait is armed again when Serve next runs.
      ULONGLONG now = GetTickCount64();
      m_timer.start(static_cast<int>(std::min<ULONGLONG>(*due > now ? *due - now : 0, 1u << 30)));
    }
  }

  ThreadQueue &m_queue;
  QTimer m_timer;
  std::atomic<bool> m_wakePosted{false};
};

bool QtPump::AvailableOnCurrentThread() {
  auto *application = QCoreApplication::instance();
  return application && application->thread() == QThread::currentThread();
}

QtPump::QtPump(ThreadQueue &queue)
    : m_object(std::make_unique<QtPumpObject>(queue)), m_application(QCoreApplication::instance()) {
}

QtPump::~QtPump() = default;

bool QtPump::Current() const {
  return m_application && m_application.data() == QCoreApplication::instance();
}

void QtPump::PostWake() {
  if (Current())
    m_object->PostWake();
}

void QtPump::ArmTimer(std::optional<ULONGLONG> milliseconds) {
  if (!milliseconds) {
    m_object->Timer().stop();
    return;
  }
  m_object->Timer().start(static_cast<int>(std::min<ULONGLONG>(*milliseconds, 1u << 30)));
}

void QtPump::WaitForEvents() {
  // A handler run by processEvents may wait in turn, so the outer record is put back afterwards.
  GetMessageWait outer = t_wait;
  t_wait = {true, QThread::currentThread()->loopLevel()};
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  t_wait = outer;
}

} // namespace win_detail
