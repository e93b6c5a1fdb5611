#include <quillon/page_jpeg.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include <jpeglib.h>

#include <quillon/jpeg_planes.h>

namespace quillon {

namespace {

#ifdef JCS_EXTENSIONS
constexpr bool kCodecTakesBgr = true;
constexpr J_COLOR_SPACE kBgr = JCS_EXT_BGR;
#else
constexpr bool kCodecTakesBgr = false;
constexpr J_COLOR_SPACE kBgr = JCS_RGB;
#endif

constexpr int kDefaultQuality = 95; // the image library's, when no quality is given

bool IsJpegExtension(const std::string &extension) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == ".jpg" || lower == ".jpeg" || lower == ".jpe";
}

// The quality the parameters set, as the image library reads them (the last one counts,
// clamped to 0..100), or nothing when they hold anything else.
std::optional<int> QualityOnly(const std::vector<int> &parameters) {
  if (parameters.size() % 2 != 0)
    return std::nullopt;
  int quality = kDefaultQuality;
  for (std::size_t i = 0; i < parameters.size(); i += 2) {
    if (parameters[i] != cv::IMWRITE_JPEG_QUALITY)
      return std::nullopt;
    quality = std::clamp(parameters[i + 1], 0, 100);
  }
  return quality;
}

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr codec) {
  std::longjmp(reinterpret_cast<ErrorJump *>(codec->err)->jump, 1);
}

void Silent(j_common_ptr) {}

struct CodecMemory {
  jpeg_compress_struct codec{};
  unsigned char *bytes = nullptr;
  unsigned long size = 0;
  ~CodecMemory() {
    jpeg_destroy_compress(&codec);
    std::free(bytes);
  }
};

// What the codec reads: planes made here, or else the BGR rows for its own conversion.
struct CodecInput {
  std::unique_ptr<JpegBandPlanes> planes;
  std::vector<unsigned char *> rows;
};

// Runs the codec; false when it reported an error. Nothing here owns anything across the jump:
// what it allocates belongs to `memory` and `input`, released by their owners.
bool Compress(CodecMemory &memory, ErrorJump &error, const cv::Mat &image, int quality,
              CodecInput &input) {
  jpeg_compress_struct &codec = memory.codec;
  codec.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOut;
  error.manager.output_message = Silent;
  if (setjmp(error.jump) != 0)
    return false;
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, &memory.bytes, &memory.size);
  codec.image_width = static_cast<JDIMENSION>(image.cols);
  codec.image_height = static_cast<JDIMENSION>(image.rows);
  codec.input_components = 3;
  codec.in_color_space = kBgr;
  jpeg_set_defaults(&codec);
  codec.restart_interval = 0;
  jpeg_set_quality(&codec, quality, TRUE);
  codec.raw_data_in = input.planes ? TRUE : FALSE;
  jpeg_start_compress(&codec, TRUE);
  while (codec.next_scanline < codec.image_height) {
    if (input.planes)
      jpeg_write_raw_data(&codec, input.planes->Band(image, static_cast<int>(codec.next_scanline)),
                          codec.max_v_samp_factor * DCTSIZE);
    else
      jpeg_write_scanlines(&codec, input.rows.data() + codec.next_scanline,
                           codec.image_height - codec.next_scanline);
  }
  jpeg_finish_compress(&codec);
  return true;
}

} // namespace

std::optional<std::string> EncodeBgrJpeg(const cv::Mat &image, const std::string &extension,
                                         const std::vector<int> &parameters, JpegFeed feed) {
  if (!kCodecTakesBgr || image.empty() || image.type() != CV_8UC3 || image.dims != 2 ||
      !IsJpegExtension(extension))
    return std::nullopt;
  const std::optional<int> quality = QualityOnly(parameters);
  if (!quality)
    return std::nullopt;
  CodecInput input;
  if (feed == JpegFeed::Planes || (feed == JpegFeed::Best && JpegPlanesPay(image))) {
    input.planes = std::make_unique<JpegBandPlanes>(image.cols);
  } else {
    input.rows.resize(static_cast<std::size_t>(image.rows));
    for (int y = 0; y < image.rows; ++y)
      input.rows[y] = const_cast<unsigned char *>(image.ptr<unsigned char>(y));
  }
  CodecMemory memory;
  ErrorJump error;
  if (!Compress(memory, error, image, *quality, input))
    return std::nullopt;
  return std::string(reinterpret_cast<const char *>(memory.bytes), memory.size);
}

} // namespace quillon
