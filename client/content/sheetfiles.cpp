// A sheet taken from two image files instead of from the scanner.
#include <content/contentbase.h>

#include <win/desktop.h>
#include <win/file_ops.h>

#include <cstring>

int ContentBase::LoadImageFile(HGLOBAL *phImage) {
  OpenFileRequest request;
  request.owner = m_hWnd;
  std::optional<std::string> chosen = ShowOpenFileDialog(request);
  if (!chosen)
    return -1;
  std::optional<std::vector<std::byte>> bytes = win::ReadFileBytes(*chosen);
  if (!bytes)
    return -1;
  win::UniqueHGlobal block(GlobalAlloc(GHND, bytes->size()));
  if (!block)
    return -1;
  if (!bytes->empty()) {
    win::GlobalLockGuard lock(block.get());
    if (!lock.data())
      return -1;
    std::memcpy(lock.data(), bytes->data(), bytes->size());
  }
  *phImage = block.release();
  return 1;
}

int ContentBase::LoadSheetsFromFiles(HGLOBAL hImages[2]) {
  for (int side = 0; side < 2; ++side) {
    int result = LoadImageFile(&hImages[side]);
    if (result < 0) {
      // A front without its back is no sheet: give its block back.
      for (int loaded = 0; loaded < side; ++loaded) {
        GlobalFree(hImages[loaded]);
        hImages[loaded] = nullptr;
      }
      return result;
    }
  }
  return 2;
}
