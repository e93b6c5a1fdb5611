/*
 * Turns the caller's pixels into one grey analysis image and answers questions about areas of it
 * with a result code plus JSON or text. A successful InterfaceInitiate stores the image that the
 * area, anchor and title calls read, so it has to come first; the gap and size setters change what
 * later area calls work with. InterfaceRGB2Gray and InterfaceDenoise deal with the buffer they are
 * handed and leave the stored image alone. Calls hold the object's mutex through their whole
 * analysis, so two threads on one object take turns.
 */
#include "fennix.h"

#include <mutex>
#include <new>

#include <opencv2/core.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/black_block.h"
#include "fennix/choice_layout.h"
#include "fennix/denoise.h"
#include "fennix/grey_image.h"
#include "fennix/number_grid.h"
#include "fennix/page_anchors.h"
#include "fennix/printed_boxes.h"
#include "fennix/title_text.h"
#include "pixel_input.h"
#include "replies.h"

// The analysis image and the parameters of the next area calls, behind the object's lock.
struct FennixState {
  // AreaFault and ChoiceCall read the state without locking, so their callers must hold this
  // already. A std::mutex cannot be taken twice by one thread, so neither helper may lock it
  // again.
  std::mutex mutex;
  cv::Mat grey; // empty until InterfaceInitiate
  fennix::ClusterGaps gaps;
  fennix::BlockSizeFilter sizes;
};

namespace {

// Errors the image library raises (memory that ran out, above all) become failure codes: the
// editor's process outlives any page it is handed.
template <typename Call> int Guarded(Call &&call) {
  // The order of the handlers matters: std::bad_alloc and cv::Exception both derive from
  // std::exception, and with that handler first they would all come out as FENNIX_FAILED. A lock
  // taken inside the call is released by the unwinding before the code is returned.
  try {
    return call();
  } catch (const fennix::TooMuchPrint &) {
    return FENNIX_TOO_DENSE;
  } catch (const std::bad_alloc &) {
    return FENNIX_NO_MEMORY;
  } catch (const cv::Exception &error) {
    // OpenCV reports a failed allocation of its own as a cv::Exception with StsNoMem, so it is
    // mapped to the same code as std::bad_alloc.
    return error.code == cv::Error::StsNoMem ? FENNIX_NO_MEMORY : FENNIX_FAILED;
  } catch (const std::exception &) {
    return FENNIX_FAILED;
  }
}

// Why an area call cannot run, or 0: before InterfaceInitiate, or a rect turned inside out.
int AreaFault(const FennixState &state, const fennix::PageRect &rect) {
  // Asked before the rect, so a bad rect on an object without an image answers
  // FENNIX_NOT_INITIATED.
  if (state.grey.empty())
    return FENNIX_NOT_INITIATED;
  if (rect.IsEmpty())
    return FENNIX_BAD_ARGUMENT;
  return 0;
}

int ChoiceCall(FennixState &state, const fennix::PageRect &rect, fennix::ChoiceDirection direction,
               std::string &reply) {
  if (const int fault = AreaFault(state, rect))
    return fault;
  const auto questions =
      fennix::FindChoiceQuestions(state.grey, rect, direction, state.gaps, state.sizes);
  // The reply is written only after this point; a refused call leaves the caller's string as it
  // was.
  if (questions.empty())
    return FENNIX_NOT_FOUND;
  reply = fennix::ChoiceReply(questions, direction);
  return static_cast<int>(questions.size());
}

} // namespace

interfaceP::interfaceP() : m_state(std::make_unique<FennixState>()) {}

// Defined here, after FennixState, so that the state is a complete type where m_state is
// destroyed.
interfaceP::~interfaceP() = default;

int interfaceP::InterfaceRGB2Gray(const unsigned char *pixels, int size, int bytesPerPixel,
                                  int width, int height, int stride, std::string &reply,
                                  bool encoded) {
  return Guarded([&]() -> int {
    // A view of the caller's memory, not a copy, so it must not outlive this call.
    const auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
    if (!image)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    const cv::Mat grey = fennix::GreyFromImage(*image);
    if (!encoded) {
      // Copies grey.total() bytes in one run, which rests on a grey image of one byte a pixel
      // without padding between rows: 100 x 50 pixels give 5000 bytes, whatever the stride of the
      // input was.
      reply.assign(reinterpret_cast<const char *>(grey.data), grey.total());
      return 0;
    }
    std::string png = fennix::EncodeGreyPng(grey);
    // An empty string from the encoder is answered as memory that ran out, with the reply still
    // untouched.
    if (png.empty())
      return FENNIX_NO_MEMORY;
    reply = std::move(png);
    return 0;
  });
}

int interfaceP::InterfaceInitiate(const unsigned char *pixels, int size, int bytesPerPixel,
                                  int width, int height, int stride) {
  return Guarded([&]() -> int {
    const auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
    if (!image)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    // The earlier image stays in use when the buffer is refused above or the conversion throws,
    // since the assignment comes last. The gaps and sizes are kept across pages.
    m_state->grey = fennix::GreyFromImage(*image);
    return 0;
  });
}

int interfaceP::InterfaceDenoise(unsigned char *pixels, int size, int bytesPerPixel, int width,
                                 int height, int stride, int level) {
  return Guarded([&]() -> int {
    auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
    // The null test has to come first: the level is checked against the picture's size, which an
    // empty optional does not have.
    if (!image || !fennix::IsDenoiseLevel(level, image->size()))
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    // Works through the view on the caller's own pixels. The stored image does not follow, so the
    // denoised page must go through InterfaceInitiate before area calls can see it.
    return fennix::Denoise(*image, level);
  });
}

int interfaceP::InterfaceFirstClusterPara(int horizontal, int vertical) {
  return Guarded([&]() -> int {
    if (horizontal < 0 || vertical < 0)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    // Both gaps change under one lock, so a running analysis cannot mix an old value with a new
    // one.
    m_state->gaps = {horizontal, vertical};
    return 0;
  });
}

int interfaceP::InterfaceRectangleLength(int maxWidth, int minWidth, int maxHeight, int minHeight) {
  return Guarded([&]() -> int {
    if (maxWidth < 0 || minWidth < 0 || maxHeight < 0 || minHeight < 0)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    // Filled by position: the order must stay that of BlockSizeFilter's members.
    m_state->sizes = {maxWidth, minWidth, maxHeight, minHeight};
    return 0;
  });
}

int interfaceP::InterfaceOCR(int left, int top, int right, int bottom, std::wstring &text) {
  return Guarded([&]() -> int {
    std::lock_guard lock(m_state->mutex);
    if (const int fault = AreaFault(*m_state, {left, top, right, bottom}))
      return fault;
    fennix::TitleReading read = fennix::ReadTitleText(m_state->grey, {left, top, right, bottom});
    if (read.status == fennix::TitleStatus::NotATitle)
      return FENNIX_NOT_A_TITLE;
    if (read.status == fennix::TitleStatus::NoReader)
      return FENNIX_NO_READER;
    // Reached only by a title that was read; after a refusal the caller's text keeps its old
    // content.
    text = std::move(read.text);
    return 0;
  });
}

int interfaceP::InterfaceRecRow(int left, int top, int right, int bottom, std::string &reply) {
  return Guarded([&]() -> int {
    std::lock_guard lock(m_state->mutex);
    return ChoiceCall(*m_state, {left, top, right, bottom}, fennix::ChoiceDirection::Rows, reply);
  });
}

int interfaceP::InterfaceRecCol(int left, int top, int right, int bottom, std::string &reply) {
  return Guarded([&]() -> int {
    std::lock_guard lock(m_state->mutex);
    return ChoiceCall(*m_state, {left, top, right, bottom}, fennix::ChoiceDirection::Columns,
                      reply);
  });
}

int interfaceP::InterfaceRecRow2(int left, int top, int right, int bottom, int mode,
                                 std::string &reply) {
  return Guarded([&]() -> int {
    if (mode < 0)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    return ChoiceCall(*m_state, {left, top, right, bottom}, fennix::ChoiceDirection::Special,
                      reply);
  });
}

int interfaceP::InterfaceSetArea(int left, int top, int right, int bottom, int type,
                                 std::string &reply) {
  return Guarded([&]() -> int {
    // The one type accepted, and the same number NumberGridReply writes into its reply.
    if (type != 3)
      return FENNIX_BAD_ARGUMENT;
    std::lock_guard lock(m_state->mutex);
    const fennix::PageRect rect{left, top, right, bottom};
    if (const int fault = AreaFault(*m_state, rect))
      return fault;
    const fennix::NumberGrid grid =
        fennix::AnalyseNumberGrid(m_state->grey, rect, m_state->gaps, m_state->sizes);
    // Columns that were only left out do not count: a grid with leftOut entries and no column of
    // its own is not found, and gets no reply.
    if (grid.columns.empty())
      return FENNIX_NOT_FOUND;
    reply = fennix::NumberGridReply(grid);
    return static_cast<int>(grid.columns.size());
  });
}

int interfaceP::InterfaceRecBlack(int left, int top, int right, int bottom, std::string &reply) {
  return Guarded([&]() -> int {
    std::lock_guard lock(m_state->mutex);
    const fennix::PageRect rect{left, top, right, bottom};
    if (const int fault = AreaFault(*m_state, rect))
      return fault;
    // Only the gaps are passed on, so InterfaceRectangleLength has no effect on this call.
    const fennix::BlackBlock block = fennix::FindBlackBlock(m_state->grey, rect, m_state->gaps);
    // A negative result is already a failure code and goes to the caller unchanged.
    if (block.result < 0)
      return block.result;
    reply = fennix::BlocksReply({block.rect});
    return 1;
  });
}

int interfaceP::InterfaceGetAllAnchors(std::string &reply) {
  return Guarded([&]() -> int {
    std::lock_guard lock(m_state->mutex);
    // There is no rect to check here, so the image test stands alone instead of AreaFault.
    if (m_state->grey.empty())
      return FENNIX_NOT_INITIATED;
    const auto anchors = fennix::FindPageAnchors(m_state->grey);
    if (anchors.empty())
      return FENNIX_NOT_FOUND;
    reply = fennix::BlocksReply(anchors);
    return static_cast<int>(anchors.size());
  });
}
