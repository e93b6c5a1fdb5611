// The batch-recognition page's local import: the import worker walks the chosen folder tree
// breadth first and feeds each front and back image pair into the pipeline.
#include <content/result/contentquantity.h>

#include <applogger.h>
#include <windowmessages.h>

#include <win/message_queue.h>
#include <win/sync.h>

namespace {

// The pipeline stopped while a pair waited for its place.
constexpr int kCancelled = -1223;

} // namespace

DWORD ContentQuantity::WorkerThread() {
  for (;;) {
    const HANDLE waits[2] = {m_hImportEvent, m_heStop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
      return 0;
    m_nImportState = 1;
    ImportFolders();
    ResetEvent(m_hImportEvent);
  }
}

int ContentQuantity::ImportFolders() {
  std::list<std::string> folders{m_strSourceFolder};
  PairWalk walk;
  walk.onPair = [this](const std::string &front, const std::string &back) {
    const int pushed = ImportPair(front, back);
    if (pushed >= 0 || pushed == kCancelled)
      return pushed;
    // A pair that cannot be read is skipped; the others still go.
    AppLogger::Instance()->Log(kLogError, "contentquantity: pair not read (%d): %s", pushed,
                               front.c_str());
    return 0;
  };
  walk.keepGoing = [this] { return m_nFirstError >= 0; };
  bool imported = false;
  int result = kPairNoneFound;
  while (!folders.empty()) {
    const std::string folder = folders.front();
    folders.pop_front();
    result = ImportFolder(folder, m_nNameStyle, walk, folders);
    if (result >= 0) {
      imported = true;
      continue;
    }
    if (result != kPairNoneFound)
      break;
  }
  m_nImportState = 2;
  if (!imported && result == kPairNoneFound) {
    PostMessage(m_hWnd, WM_BATCH_RUN_ENDED, static_cast<WPARAM>(RunEnd::kNothingFound), 0);
    return result;
  }
  // Nothing of the run is waiting for recognition: no paper's arrival would end it (a
  // paper still on its way sees the state and ends it).
  if (m_nRecognised == m_nQueued || result < 0)
    PostMessage(m_hWnd, WM_BATCH_RUN_ENDED, static_cast<WPARAM>(RunEnd::kEnded), 0);
  return result;
}

int ContentQuantity::ImportFolder(const std::string &folder, int nStyle, PairWalk &walk,
                                  std::list<std::string> &folders) {
  return WalkPairFolder(folder, nStyle, walk, folders);
}

int ContentQuantity::ImportPair(const std::string &front, const std::string &back) {
  _IMAGE_EVENT event;
  int read = ReadFileByName(front, &event.pageImages[0]);
  if (read >= 0)
    read = ReadFileByName(back, &event.pageImages[1]);
  if (read < 0) {
    FreePageImages(event);
    return read;
  }
  event.frontName = front;
  return PushRecogImage(event);
}
