// The scanned sheets' way from the scan thread into recognition. Each sheet's temp-cache
// copy is encoded and written on the intake's own threads, so the scanner is never held up
// by it, and only then is the sheet handed on to the recognition queue: a sheet is in the
// cache before it is queued. At most `capacity` sheets wait for a thread; Put blocks the
// scan thread beyond that, so memory stays flat however fast the scanner feeds. Finish
// waits until every sheet put has been handed on: once a scan has ended, each of its
// sheets is cached and queued.
#pragma once

#include <records.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SheetIntake {
public:
  // Caches one sheet and queues it (as PushRecogImage): a result below 1 is the scan's
  // answer from the next Put on, so that the scan stops.
  using HandOn = std::function<int(_IMAGE_EVENT &)>;

  SheetIntake(HandOn handOn, int threads, std::size_t capacity);
  // Finishes first: no sheet put is dropped.
  ~SheetIntake();
  SheetIntake(const SheetIntake &) = delete;
  SheetIntake &operator=(const SheetIntake &) = delete;

  // Takes the sheet's images over (the event's are cleared), with a temp-cache list of its
  // own: 1, or the refusal of a sheet handed on before (this one is still cached); -1 after
  // Finish, the images freed.
  int Put(_IMAGE_EVENT &sheet);
  // Waits until every sheet put has been handed on and ends the threads: the first refusal,
  // else 1. Put refuses afterwards.
  int Finish();

private:
  void Run();

  HandOn m_handOn;
  std::size_t m_capacity;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<_IMAGE_EVENT> m_waiting;
  bool m_finishing = false;
  int m_result = 1;
  std::vector<std::thread> m_threads;
};
