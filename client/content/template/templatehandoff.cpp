// WM_TEMPLATE_CONFIG to the opener.
#include "templatehandoff.h"

#include <windowmessages.h>

#include <win/global_memory.h>
#include <win/message_queue.h>

namespace {

// The blocks of one send; whatever the receiver did not take is freed with it.
struct PageImageBlocks {
  std::map<int, HGLOBAL> blocks;
  PageImageBlocks() = default;
  // Copying is ruled out because two copies would free the same blocks twice.
  PageImageBlocks(const PageImageBlocks &) = delete;
  PageImageBlocks &operator=(const PageImageBlocks &) = delete;
  ~PageImageBlocks() {
    for (auto &[position, block] : blocks)
      if (block)
        GlobalFree(block);
  }
};

} // namespace

int SendTemplateConfig(HWND window, const std::map<PageKey, ControlPager *> &pages,
                       const std::string &configText) {
  PageImageBlocks images;
  int position = 1;
  for (const auto &[key, page] : pages) {
    SharedBitmap image;
    // The image is fetched through the UI thread; a missing page ends the loop just as a failed
    // fetch does.
    if (!page || InvokeOnUiThread([&] { return page->GetImage(image); }) != 0)
      break;
    HGLOBAL block = nullptr;
    if (SaveImageToMemory(image, &block, "image/png", 0) < 0)
      break;
    // The position moves on only after a successful encoding, so the positions run from 1 without
    // gaps.
    images.blocks[position++] = block;
  }
  // Counted before sending, because the receiver may change the map.
  const int sent = static_cast<int>(images.blocks.size());
  // SendMessage returns only after the window has handled the message, so pointers to these locals
  // stay valid for the receiver.
  SendMessage(window, WM_TEMPLATE_CONFIG, reinterpret_cast<WPARAM>(&images.blocks),
              reinterpret_cast<LPARAM>(&configText));
  return sent;
}
