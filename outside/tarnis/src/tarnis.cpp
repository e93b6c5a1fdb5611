#include "tarnis.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnis {

namespace {

// Tesseract readers are independent of each other: each caller takes one of its own for its
// read, so reads on several threads run at once. A reader the host installed may not be, so
// its reads are serialised.
struct ReaderSlot {
  std::mutex mutex;
  std::condition_variable returned; // a reader went back to idle, or the readers were dropped
  std::unique_ptr<TextReader> installed;
  bool bTesseract = false;                       // GetLibocr made the first Tesseract reader
  std::vector<std::unique_ptr<TextReader>> idle; // Tesseract readers no read is using
  int nMade = 0;                                 // Tesseract readers made and not dropped
};

// A reader costs about half a second of CPU and tens of megabytes to start, a title a few
// milliseconds to read: past half the cores' worth, a read waits for a reader to come back.
int MostReaders() {
  static const int most = std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 2));
  return most;
}

ReaderSlot &Slot() {
  static ReaderSlot *slot = new ReaderSlot;
  return *slot;
}

// Tesseract's shared caches are static objects made while the reader starts; dropping the
// readers from an exit handler registered after that runs before those caches go away.
void DropReadersAtExit() {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.installed.reset();
  slot.idle.clear();
  slot.bTesseract = false;
  slot.nMade = 0;
  slot.returned.notify_all();
}

// A Tesseract reader taken for one read; it goes back to idle however the read ends.
class ReaderLease {
public:
  ReaderLease(ReaderSlot &slot, std::unique_ptr<TextReader> reader)
      : m_slot(slot), m_reader(std::move(reader)) {}
  ~ReaderLease() {
    std::lock_guard lock(m_slot.mutex);
    if (m_slot.bTesseract && m_reader)
      m_slot.idle.push_back(std::move(m_reader));
    else if (m_slot.bTesseract)
      --m_slot.nMade; // it could not be made
    m_slot.returned.notify_one();
  }
  ReaderLease(const ReaderLease &) = delete;
  ReaderLease &operator=(const ReaderLease &) = delete;
  std::unique_ptr<TextReader> &Reader() { return m_reader; }

private:
  ReaderSlot &m_slot;
  std::unique_ptr<TextReader> m_reader;
};

template <typename Read> int WithReader(Read read) {
  ReaderSlot &slot = Slot();
  std::unique_lock lock(slot.mutex);
  if (slot.installed)
    return read(*slot.installed);
  slot.returned.wait(
      lock, [&] { return !slot.bTesseract || !slot.idle.empty() || slot.nMade < MostReaders(); });
  if (!slot.bTesseract)
    return -1;
  std::unique_ptr<TextReader> reader;
  if (!slot.idle.empty()) {
    reader = std::move(slot.idle.back());
    slot.idle.pop_back();
  } else {
    ++slot.nMade;
  }
  lock.unlock();
  ReaderLease lease(slot, std::move(reader));
  // Every reader is busy and there may be one more: made outside the lock (loading its data
  // takes a while).
  if (!lease.Reader())
    lease.Reader() = MakeTesseractReader();
  if (!lease.Reader())
    return -1;
  return read(*lease.Reader());
}

} // namespace

int GetLibocr() {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (slot.installed)
    return 0;
  if (!slot.bTesseract) {
    std::unique_ptr<TextReader> reader = MakeTesseractReader();
    if (!reader)
      return -1;
    slot.idle.push_back(std::move(reader));
    slot.nMade = 1;
    slot.bTesseract = true;
    static const bool registered = std::atexit(DropReadersAtExit) == 0;
    (void)registered;
  }
  return 0;
}

int Recognize(const cv::Mat &region, int mode, std::wstring &text) {
  text.clear();
  if (region.empty())
    return -1;
  return WithReader([&](TextReader &reader) { return reader.Recognize(region, mode, text); });
}

int Recognize(const cv::Mat &region, int mode, const std::wstring &allowed, std::wstring &text) {
  text.clear();
  if (region.empty())
    return -1;
  return WithReader([&](TextReader &reader) {
    return allowed.empty() ? reader.Recognize(region, mode, text)
                           : reader.RecognizeAmong(region, mode, allowed, text);
  });
}

void SetTextReader(std::unique_ptr<TextReader> reader) {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.installed = std::move(reader);
}

} // namespace tarnis
