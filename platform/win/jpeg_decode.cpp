#include <win/jpeg_decode.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <new>

#include <jpeglib.h>

namespace Gdiplus::jpeg {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void Quiet(j_common_ptr) {}

bool LooksLikeJpeg(std::span<const std::byte> data) {
  return data.size() >= 3 && data[0] == std::byte{0xFF} && data[1] == std::byte{0xD8} &&
         data[2] == std::byte{0xFF};
}

// Called between setjmp and any longjmp, so it holds no object with a destructor itself.
bool PrepareTarget(QImage &target, int width, int height) {
  try {
    if (target.width() != width || target.height() != height ||
        target.format() != QImage::Format_RGB32)
      target = QImage(width, height, QImage::Format_RGB32);
    return !target.isNull() && target.bits() != nullptr; // bits() also detaches a shared image
  } catch (const std::bad_alloc &) {
    return false;
  }
}

} // namespace

Outcome DecodeToBgra(std::span<const std::byte> data, QImage &target, bool &grey,
                     std::size_t limitBytes) {
  if (!LooksLikeJpeg(data))
    return Outcome::NotHandled;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpOut;
  errors.base.output_message = Quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return Outcome::Corrupt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  const J_COLOR_SPACE source = info.jpeg_color_space;
  if (source != JCS_GRAYSCALE && source != JCS_YCbCr && source != JCS_RGB) {
    jpeg_destroy_decompress(&info);
    return Outcome::NotHandled;
  }
  // The image reader's defaults: accurate integer transform, smooth chroma upsampling.
  info.out_color_space = JCS_EXT_BGRA; // alpha written as 0xFF: Format_RGB32's byte order
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&info);
  const std::uint64_t bytes = std::uint64_t{info.output_width} * info.output_height * 4u;
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > INT32_MAX / 4 ||
      info.output_height > INT32_MAX || bytes > limitBytes) {
    jpeg_destroy_decompress(&info);
    return Outcome::TooLarge;
  }
  if (!PrepareTarget(target, static_cast<int>(info.output_width),
                     static_cast<int>(info.output_height))) {
    jpeg_destroy_decompress(&info);
    return Outcome::OutOfMemory;
  }
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = target.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  grey = source == JCS_GRAYSCALE;
  return Outcome::Decoded;
}

} // namespace Gdiplus::jpeg
