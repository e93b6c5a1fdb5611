/*
 * Workers share one queue, guarded by m_queueLock, and sleep on m_wakeUp until a task or the stop
 * flag arrives. Stopping takes precedence over queued work: a worker finishes the task in hand,
 * then leaves. Stop only raises the flag and wakes the workers; Joiner does the waiting.
 */
#include <threadpool.h>

ThreadPool::ThreadPool(int threadCount) {
  if (threadCount < 1) {
    unsigned hardware = std::thread::hardware_concurrency();
    threadCount = hardware == 0 ? 2 : static_cast<int>(hardware);
  }
  try {
    m_workers.reserve(static_cast<size_t>(threadCount));
    for (int i = 0; i < threadCount; ++i)
      m_workers.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    Stop(); // the joiner then ends the workers already started
    throw;
  }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  {
    // Under the lock: a worker between its empty-queue check and its wait cannot miss it.
    std::lock_guard lock(m_queueLock);
    m_stop.store(true, std::memory_order_release);
  }
  m_wakeUp.notify_all();
}

void ThreadPool::WorkerLoop() {
  while (!m_stop.load(std::memory_order_acquire)) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_queueLock);
      m_wakeUp.wait(lock,
                    [this] { return m_stop.load(std::memory_order_acquire) || !m_tasks.empty(); });
      if (m_stop.load(std::memory_order_acquire))
        return;
      task = std::move(m_tasks.front());
      m_tasks.pop();
    }
    // Runs without the lock, so other workers can take tasks meanwhile.
    task();
  }
}

ThreadPool::Joiner::~Joiner() {
  for (auto &worker : m_workers)
    if (worker.joinable())
      worker.join();
}
