#include <content/result/sheetintake.h>

SheetIntake::SheetIntake(HandOn handOn, int threads, std::size_t capacity)
    : m_handOn(std::move(handOn)), m_capacity(capacity) {
  for (int i = 0; i < threads; ++i)
    m_threads.emplace_back([this] { Run(); });
}

SheetIntake::~SheetIntake() { Finish(); }

int SheetIntake::Put(_IMAGE_EVENT &sheet) {
  _IMAGE_EVENT taken = sheet;
  sheet.pageImages[0] = sheet.pageImages[1] = nullptr;
  // The scanner's event lives on for the next sheet: this sheet's cache copies are its own.
  taken.cached = false;
  taken.cacheFiles.clear();
  taken.onImages = nullptr;
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_waiting.size() < m_capacity || m_finishing; });
  if (m_finishing || m_threads.empty()) {
    lock.unlock();
    FreePageImages(taken);
    return -1;
  }
  // Even after a refusal the sheet goes on its way: it is cached before it is refused.
  m_waiting.push_back(std::move(taken));
  m_changed.notify_all();
  return m_result;
}

int SheetIntake::Finish() {
  {
    std::lock_guard lock(m_lock);
    m_finishing = true;
  }
  m_changed.notify_all();
  for (std::thread &thread : m_threads)
    thread.join();
  m_threads.clear();
  std::lock_guard lock(m_lock);
  return m_result;
}

void SheetIntake::Run() {
  for (;;) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return !m_waiting.empty() || m_finishing; });
    if (m_waiting.empty())
      return;
    _IMAGE_EVENT sheet = std::move(m_waiting.front());
    m_waiting.pop_front();
    lock.unlock();
    m_changed.notify_all();
    if (const int handed = m_handOn(sheet); handed < 1) {
      lock.lock();
      if (m_result >= 1)
        m_result = handed;
    }
  }
}
