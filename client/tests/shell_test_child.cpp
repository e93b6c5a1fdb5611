// A program the shell's tests start as a child: it logs or crashes in the way its first
// argument names, so that the tests can look at what it left beside itself.
#include "applogger.h"
#include "crashreport.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <thread>

namespace {

// Both threads log for the first time at the same moment.
int LogFromTwoThreads() {
  std::latch start(2);
  auto logFirst = [&](int thread) {
    start.arrive_and_wait();
    AppLogger::Instance()->Log(kLogInfo, "first line of thread %d", thread);
  };
  std::thread one(logFirst, 1);
  std::thread two(logFirst, 2);
  one.join();
  two.join();
  return log4cpp::Category::getRoot().getAllAppenders().size() == 1 ? 0 : 3;
}

[[gnu::noinline]] void CrashByNullWrite() {
  // An address the compiler cannot see is invalid, so the write stays.
  volatile std::uintptr_t nowhere = 8;
  *reinterpret_cast<volatile int *>(nowhere) = 1;
}

[[gnu::noinline]] void ThrowUncaught() {
  throw std::runtime_error("boom while sending access_token=0123abcd");
}

// The allocator finds its own list damaged and aborts while it holds its arena's lock: a report
// that allocated would wait for that lock for ever.
[[gnu::noinline]] void CrashInsideTheAllocator() {
  // Once a second thread has run, the allocator takes its locks.
  std::thread([] {}).join();
  // Through pointers the compiler cannot see through, so no call is left out.
  void *(*volatile allocate)(std::size_t) = std::malloc;
  void (*volatile release)(void *) = std::free;
  auto *chunk = static_cast<std::uintptr_t *>(allocate(0x500)); // too large to be cached
  void *guard = allocate(0x20); // keeps the chunk apart from the top of the heap
  release(chunk);
  // The freed chunk's forward link, overwritten as a write after free would.
  *reinterpret_cast<volatile std::uintptr_t *>(chunk) = 0x4141414141414141;
  release(allocate(0x600));
  release(guard);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  const std::string mode = argv[1];
  if (mode == "no-log")
    return 0;
  if (mode == "log-race")
    return LogFromTwoThreads();
  InstallCrashFilter();
  if (mode == "segv")
    CrashByNullWrite();
  else if (mode == "throw")
    ThrowUncaught();
  else if (mode == "abort")
    std::abort();
  else if (mode == "allocator")
    CrashInsideTheAllocator();
  return 4;
}
