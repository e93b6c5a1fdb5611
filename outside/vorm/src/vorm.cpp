// The C entry points: one library state, guarded by one lock, since the interface has no
// handle and a caller may come from any thread.
#include "vorm.h"

#include "denoise_reply.h"
#include "template_images.h"

#include <cstddef>
#include <mutex>
#include <span>
#include <string>

namespace {

struct LibraryState {
  std::mutex mutex;
  vorm::TemplateImages images;
  std::string lastText; // the text last returned, kept until the next call
};

LibraryState &state() {
  static LibraryState library;
  return library;
}

} // namespace

extern "C" {

int initImageProcessor(void) {
  std::lock_guard lock(state().mutex);
  state().lastText.clear();
  return 0;
}

void clearTemplateImage(void) {
  std::lock_guard lock(state().mutex);
  state().images.clear();
}

int setTemplateImage(int index, const unsigned char *data, int size) {
  if (index < 0 || data == nullptr || size <= 0)
    return -1;
  std::lock_guard lock(state().mutex);
  return state().images.set(index, std::span(data, static_cast<std::size_t>(size))) ? 0 : -2;
}

const char *getDenoiseBase64(int index) {
  std::lock_guard lock(state().mutex);
  const auto image = state().images.get(index);
  if (!image)
    return nullptr;
  auto text = vorm::denoisedPngBase64(*image);
  if (!text)
    return nullptr;
  state().lastText = std::move(*text);
  return state().lastText.c_str();
}

} // extern "C"
