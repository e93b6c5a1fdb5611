#include "tarnis.h"

#include <cstdlib>
#include <mutex>

namespace tarnis {

namespace {

struct ReaderSlot {
  std::mutex mutex;
  std::unique_ptr<TextReader> reader; // a reader the host installed is kept by GetLibocr
};

ReaderSlot &Slot() {
  static ReaderSlot *slot = new ReaderSlot;
  return *slot;
}

// Tesseract's shared caches are static objects made while the reader starts; dropping the
// reader from an exit handler registered after that runs before those caches go away.
void DropReaderAtExit() {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.reader.reset();
}

} // namespace

int GetLibocr() {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.reader) {
    slot.reader = MakeTesseractReader();
    static const bool registered = std::atexit(DropReaderAtExit) == 0;
    (void)registered;
  }
  return slot.reader ? 0 : -1;
}

int Recognize(const cv::Mat &region, int mode, std::wstring &text) {
  text.clear();
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.reader || region.empty())
    return -1;
  return slot.reader->Recognize(region, mode, text);
}

int Recognize(const cv::Mat &region, int mode, const std::wstring &allowed, std::wstring &text) {
  text.clear();
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.reader || region.empty())
    return -1;
  return allowed.empty() ? slot.reader->Recognize(region, mode, text)
                         : slot.reader->RecognizeAmong(region, mode, allowed, text);
}

void SetTextReader(std::unique_ptr<TextReader> reader) {
  ReaderSlot &slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.reader = std::move(reader);
}

} // namespace tarnis
