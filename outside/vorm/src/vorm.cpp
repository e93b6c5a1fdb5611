// The C entry points: one library state, guarded by one lock, since the interface has no
// handle and a caller may come from any thread.
#include "vorm.h"

#include "analysis_answers.h"
#include "denoise_reply.h"
#include "template_images.h"

#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <string>

namespace {

struct LibraryState {
  std::mutex mutex;
  vorm::TemplateImages images;
  vorm::AnalysisSettings settings;
  std::string lastText; // the text last returned, kept until the next call
};

LibraryState &state() {
  static LibraryState library;
  return library;
}

// What setTemplateImage answers.
constexpr int kBadArguments = -1;
constexpr int kNotAnImage = -2;
constexpr int kTooLarge = -3;
constexpr int kFailed = -4;

// Errors the image library raises (memory that ran out, above all) end the call with the
// failure answer: the caller's process outlives any image it hands over.
template <typename Result, typename Call> Result guarded(Result failure, Call &&call) {
  try {
    return call();
  } catch (const std::exception &) {
    return failure;
  }
}

// Keeps the text as the one returned and hands it out.
const char *returned(LibraryState &library, std::optional<std::string> text) {
  if (!text)
    return nullptr;
  library.lastText = std::move(*text);
  return library.lastText.c_str();
}

// An analysis of a drawn rect on the template image at the position (or its denoised copy):
// the answer of analyse(image, rect clipped to it, settings), or null when there is no image.
template <typename Analysis>
const char *areaCall(int index, int x, int y, int width, int height, bool isDenoise,
                     Analysis analyse) {
  return guarded<const char *>(nullptr, [&]() -> const char * {
    LibraryState &library = state();
    std::lock_guard lock(library.mutex);
    const auto image = isDenoise ? library.images.denoised(index) : library.images.get(index);
    if (!image)
      return nullptr;
    return returned(library, analyse(*image, vorm::drawnRect(x, y, width, height, image->size()),
                                     library.settings));
  });
}

} // namespace

extern "C" {

int initImageProcessor(void) {
  std::lock_guard lock(state().mutex);
  state().lastText.clear();
  state().settings = {};
  return 0;
}

void clearTemplateImage(void) {
  std::lock_guard lock(state().mutex);
  state().images.clear();
}

int setTemplateImage(int index, const unsigned char *data, int size) {
  if (index < 0 || data == nullptr || size <= 0)
    return kBadArguments;
  return guarded(kFailed, [&] {
    std::lock_guard lock(state().mutex);
    switch (state().images.set(index, std::span(data, static_cast<std::size_t>(size)))) {
    case fennix::ImageFileStatus::Decoded:
      return 0;
    case fennix::ImageFileStatus::NotAnImage:
      return kNotAnImage;
    case fennix::ImageFileStatus::TooLarge:
      return kTooLarge;
    case fennix::ImageFileStatus::NoMemory:
      break;
    }
    return kFailed;
  });
}

const char *getDenoiseBase64(int index) {
  return guarded<const char *>(nullptr, [&] {
    std::lock_guard lock(state().mutex);
    const auto denoised = state().images.denoised(index);
    return returned(state(), denoised ? vorm::pngBase64(*denoised) : std::nullopt);
  });
}

int setConfig(int hspace, int vspace, int minWidth, int maxWidth, int minHeight, int maxHeight) {
  if (hspace < 0 || vspace < 0 || minWidth < 0 || maxWidth < 0 || minHeight < 0 || maxHeight < 0)
    return -1;
  std::lock_guard lock(state().mutex);
  state().settings = {{hspace, vspace}, {maxWidth, minWidth, maxHeight, minHeight}};
  return 0;
}

const char *getRectFromImage(int index, int x, int y, int width, int height, bool isDenoise) {
  return areaCall(index, x, y, width, height, isDenoise, vorm::rectAnswer);
}

const char *getAutoAnchorFromImage(int index) {
  return guarded<const char *>(nullptr, [&]() -> const char * {
    std::lock_guard lock(state().mutex);
    const auto image = state().images.get(index);
    if (!image)
      return nullptr;
    return returned(state(), vorm::anchorsAnswer(*image));
  });
}

const char *getNumberFromImage(int index, int x, int y, int width, int height, bool isDenoise) {
  return areaCall(index, x, y, width, height, isDenoise, vorm::numberAnswer);
}

const char *getChoiceFromImage(int index, int kind, int x, int y, int width, int height,
                               bool isDenoise) {
  return areaCall(index, x, y, width, height, isDenoise,
                  [kind](const cv::Mat &image, const fennix::PageRect &rect,
                         const vorm::AnalysisSettings &settings) {
                    return vorm::choiceAnswer(image, kind, rect, settings);
                  });
}

} // extern "C"
