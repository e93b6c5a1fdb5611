// A fixed set of worker threads running queued calls in FIFO order, with their results
// (or exceptions) handed back through futures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
public:
  // Below 1: as many workers as the hardware runs threads at once (2 when unknown).
  explicit ThreadPool(int threadCount);
  // Lets running calls finish; queued ones never run and their futures report a broken
  // promise.
  ~ThreadPool();
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  // Throws std::runtime_error "thread pool has stopped" once the pool is stopping.
  template <class Function, class... Arguments>
  auto Enqueue(Function &&function, Arguments &&...arguments)
      -> std::future<std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>...>>;

  size_t WorkerCount() const { return m_workers.size(); }

private:
  // Joins every joinable worker when the pool goes, however construction ended.
  class Joiner {
  public:
    explicit Joiner(std::vector<std::thread> &workers) : m_workers(workers) {}
    ~Joiner();

  private:
    std::vector<std::thread> &m_workers;
  };

  void WorkerLoop();
  void Stop();

  std::atomic<bool> m_stop{false};
  std::mutex m_queueLock;
  std::condition_variable m_wakeUp;
  std::queue<std::function<void()>> m_tasks;
  std::vector<std::thread> m_workers;
  Joiner m_joiner{m_workers};
};

template <class Function, class... Arguments>
auto ThreadPool::Enqueue(Function &&function, Arguments &&...arguments)
    -> std::future<std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>...>> {
  using Result = std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>...>;
  auto task = std::make_shared<std::packaged_task<Result()>>(
      [function = std::forward<Function>(function),
       bound = std::make_tuple(std::forward<Arguments>(arguments)...)]() mutable {
        return std::apply(std::move(function), std::move(bound));
      });
  std::future<Result> result = task->get_future();
  {
    std::lock_guard lock(m_queueLock);
    if (m_stop.load(std::memory_order_acquire))
      throw std::runtime_error("thread pool has stopped");
    m_tasks.emplace([task] { (*task)(); });
  }
  m_wakeUp.notify_one();
  return result;
}
