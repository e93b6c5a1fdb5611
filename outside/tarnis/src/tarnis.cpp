#include "tarnis.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tarnis {

namespace {

// Tesseract readers are independent of each other: each caller takes one of its own for its
// read, so reads on several threads run at once. A reader the host installed may not be, so
// its reads are serialised.
struct ReaderSlot {
  std::mutex mutex;
  std::unique_ptr<TextReader> installed;
  bool bTesseract = false;                       // GetLibocr made the first Tesseract reader
  std::vector<std::unique_ptr<TextReader>> idle; // Tesseract readers no read is using
};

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
}

template <typename Read> int WithReader(Read read) {
  ReaderSlot &slot = Slot();
  std::unique_lock lock(slot.mutex);
  if (slot.installed)
    return read(*slot.installed);
  if (!slot.bTesseract)
    return -1;
  std::unique_ptr<TextReader> reader;
  if (!slot.idle.empty()) {
    reader = std::move(slot.idle.back());
    slot.idle.pop_back();
  }
  lock.unlock();
  // Every reader is busy: one more, made outside the lock (loading its data takes a while).
  if (!reader)
    reader = MakeTesseractReader();
  if (!reader)
    return -1;
  const int result = read(*reader);
  lock.lock();
  if (slot.bTesseract)
    slot.idle.push_back(std::move(reader));
  return result;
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
