#include <win/guarded_jpeg.h>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <jerror.h> // after jpeglib.h, which it needs

namespace win {
namespace {

// libjpeg's error, progress and message hooks, and what they found. libjpeg reaches it through
// its error manager, the first member. Trivially destructible: the decode leaves it by a jump.
struct Guard {
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  JpegOutcome outcome;
  int warnings;
  char message[JMSG_LENGTH_MAX];
  bool haveFrame;
  JpegFrameHeader frame;
  int orientation;
  JOCTET *icc;
  unsigned iccLength;
};

Guard &GuardOf(j_common_ptr info) { return *reinterpret_cast<Guard *>(info->err); }

[[noreturn]] void Stop(j_common_ptr info, JpegOutcome outcome) {
  Guard &guard = GuardOf(info);
  guard.outcome = outcome;
  std::longjmp(guard.jump, 1);
}

[[noreturn]] void OnError(j_common_ptr info) {
  Guard &guard = GuardOf(info);
  (*info->err->format_message)(info, guard.message);
  Stop(info, info->err->msg_code == JERR_UNKNOWN_MARKER ? JpegOutcome::UnknownMarker
                                                        : JpegOutcome::Damaged);
}

// Warnings are counted, never written: a file can make a warning for every few bytes.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0)
    return; // traces
  Guard &guard = GuardOf(info);
  const int code = info->err->msg_code;
  const bool first = guard.warnings++ == 0;
  // A marker code below the frame markers met in coded data: with a restart interval libjpeg
  // would skip to the next marker and go on, so a file could hide anything behind it.
  const bool unknownInData = code == JWRN_MUST_RESYNC && info->err->msg_parm.i[0] < 0xC0;
  if (first || unknownInData || code == JWRN_JPEG_EOF)
    (*info->err->format_message)(info, guard.message);
  if (unknownInData)
    Stop(info, JpegOutcome::UnknownMarker);
  if (code == JWRN_JPEG_EOF)
    Stop(info, JpegOutcome::WithoutEnd);
}

// Called before each step of reading input, a scan's header included.
void OnProgress(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    std::snprintf(GuardOf(info).message, JMSG_LENGTH_MAX, "more than %d scans", kMaxJpegScans);
    Stop(info, JpegOutcome::TooManyScans);
  }
}

JpegColour ColourOf(J_COLOR_SPACE space) {
  switch (space) {
  case JCS_GRAYSCALE:
    return JpegColour::Grey;
  case JCS_YCbCr:
    return JpegColour::YCbCr;
  case JCS_RGB:
    return JpegColour::Rgb;
  case JCS_CMYK:
    return JpegColour::Cmyk;
  case JCS_YCCK:
    return JpegColour::Ycck;
  default:
    return JpegColour::Other;
  }
}

J_COLOR_SPACE SpaceOf(JpegPixels pixels) {
  switch (pixels) {
  case JpegPixels::Grey:
    return JCS_GRAYSCALE;
  case JpegPixels::Bgr:
    return JCS_EXT_BGR;
  case JpegPixels::Bgra:
    return JCS_EXT_BGRA; // the fourth byte written as 0xFF
  case JpegPixels::Cmyk:
    return JCS_CMYK;
  }
  return JCS_UNKNOWN;
}

// The orientation tag of the first EXIF segment's first directory; 1 when there is none.
int ExifOrientation(jpeg_saved_marker_ptr marker) {
  for (; marker != nullptr; marker = marker->next) {
    const JOCTET *data = marker->data;
    const std::size_t size = marker->data_length;
    if (marker->marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
      continue;
    const JOCTET *tiff = data + 6;
    const std::size_t tiffSize = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
      return 1;
    const auto number = [&](std::size_t at, int bytes) -> std::uint32_t {
      std::uint32_t value = 0;
      for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{tiff[at + i]} << 8 * (little ? i : bytes - 1 - i);
      return value;
    };
    const std::uint32_t directory = number(4, 4);
    if (directory > tiffSize - 2)
      return 1;
    const std::uint32_t entries = number(directory, 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::size_t entry = directory + 2 + std::size_t{i} * 12;
      if (entry + 12 > tiffSize)
        return 1;
      if (number(entry, 2) == 0x0112 && number(entry + 2, 2) == 3) {
        const std::uint32_t orientation = number(entry + 8, 2);
        return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
      }
    }
    return 1;
  }
  return 1;
}

// The decode itself, between the jump's set-up and any jump: nothing here has a destructor.
bool Run(jpeg_decompress_struct &info, Guard &guard, std::span<const std::uint8_t> bytes,
         JpegRows &rows, const JpegSettings &settings) {
  if (setjmp(guard.jump) != 0)
    return false;
  jpeg_create_decompress(&info);
  info.progress = &guard.progress;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (settings.keepIccProfile)
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  guard.frame = {info.image_width, info.image_height, info.num_components,
                 ColourOf(info.jpeg_color_space)};
  guard.haveFrame = true;
  guard.orientation = ExifOrientation(info.marker_list);
  if (settings.keepIccProfile)
    jpeg_read_icc_profile(&info, &guard.icc, &guard.iccLength);
  const std::optional<JpegPixels> pixels = rows.Choose(guard.frame);
  const bool inks =
      guard.frame.colour == JpegColour::Cmyk || guard.frame.colour == JpegColour::Ycck;
  if (!pixels || guard.frame.colour == JpegColour::Other || inks != (*pixels == JpegPixels::Cmyk)) {
    guard.outcome = JpegOutcome::Refused;
    return false;
  }
  info.out_color_space = SpaceOf(*pixels);
  info.dct_method = settings.fastDct ? JDCT_IFAST : JDCT_ISLOW;
  info.do_fancy_upsampling = settings.smoothUpsampling ? TRUE : FALSE;
  // A file of several scans is read whole here, each scan counted as it starts.
  jpeg_start_decompress(&info);
  if (!rows.Prepare(info.output_width, info.output_height, *pixels)) {
    guard.outcome = JpegOutcome::NoMemory;
    return false;
  }
  while (info.output_scanline < info.output_height) {
    const unsigned y = info.output_scanline;
    JSAMPROW row = rows.Row(y);
    jpeg_read_scanlines(&info, &row, 1);
    rows.Written(y);
  }
  jpeg_finish_decompress(&info);
  return true;
}

} // namespace

int JpegPixelBytes(JpegPixels pixels) {
  switch (pixels) {
  case JpegPixels::Grey:
    return 1;
  case JpegPixels::Bgr:
    return 3;
  case JpegPixels::Bgra:
  case JpegPixels::Cmyk:
    return 4;
  }
  return 0;
}

const char *JpegOutcomeText(JpegOutcome outcome) {
  switch (outcome) {
  case JpegOutcome::Decoded:
    return "decoded";
  case JpegOutcome::NotJpeg:
    return "not a JPEG";
  case JpegOutcome::Damaged:
    return "JPEG data the decoder refuses";
  case JpegOutcome::UnknownMarker:
    return "JPEG holds a marker the decoder does not know";
  case JpegOutcome::TooManyScans:
    return "JPEG has more than 100 scans";
  case JpegOutcome::WithoutEnd:
    return "JPEG data ends before its end-of-image marker";
  case JpegOutcome::Refused:
    return "JPEG picture of a size or colour not taken";
  case JpegOutcome::NoMemory:
    return "no memory for the JPEG's pixels";
  }
  return "unknown";
}

bool LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

JpegDecoded DecodeJpeg(std::span<const std::uint8_t> bytes, JpegRows &rows,
                       const JpegSettings &settings) {
  JpegDecoded decoded;
  if (!LooksLikeJpeg(bytes))
    return decoded;
  jpeg_decompress_struct info{};
  Guard guard{};
  info.err = jpeg_std_error(&guard.errors);
  guard.errors.error_exit = OnError;
  guard.errors.emit_message = OnMessage;
  guard.progress.progress_monitor = OnProgress;
  guard.orientation = 1;
  guard.outcome = JpegOutcome::Damaged;
  if (Run(info, guard, bytes, rows, settings))
    guard.outcome = JpegOutcome::Decoded;
  jpeg_destroy_decompress(&info);
  decoded.outcome = guard.outcome;
  if (guard.haveFrame)
    decoded.frame = guard.frame;
  decoded.warnings = guard.warnings;
  decoded.message = guard.message;
  decoded.orientation = guard.orientation;
  if (guard.icc != nullptr) {
    if (decoded.outcome == JpegOutcome::Decoded)
      decoded.iccProfile.assign(guard.icc, guard.icc + guard.iccLength);
    std::free(guard.icc);
  }
  return decoded;
}

} // namespace win
