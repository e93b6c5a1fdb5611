#include "image_store.h"

#include "app_log.h"
#include "base64.h"
#include "icc_profile.h"

#include <win/folders.h>
#include <win/guid.h>
#include <win/image_bytes_check.h>

// After the platform's headers: the image library's defines TRUE and FALSE as macros.
#include "jpeg_bitmap.h"
#include <FreeImage.h>
#include <fennix/image_size_limit.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct FreeImageMemoryClose {
  void operator()(FIMEMORY *memory) const { FreeImage_CloseMemory(memory); }
};
using MemoryStream = std::unique_ptr<FIMEMORY, FreeImageMemoryClose>;

// The image library's complaints about one image, written to the log once when its work ends:
// a file can make one for every few bytes.
class ImageMessages {
public:
  ImageMessages() {
    static const bool routed = [] {
      FreeImage_SetOutputMessage(collect);
      return true;
    }();
    (void)routed;
    s_current = this;
  }
  ~ImageMessages() {
    s_current = nullptr;
    if (m_count > 0)
      SPDLOG_WARN("image library ({0}): {1}{2}", m_format, m_first,
                  m_count > 1 ? " (" + std::to_string(m_count) + " messages)" : std::string());
  }
  ImageMessages(const ImageMessages &) = delete;
  ImageMessages &operator=(const ImageMessages &) = delete;

  // libjpeg's warnings, counted by the decoder.
  void add(int format, const std::string &first, int count) {
    if (count > 0 && m_count == 0)
      m_format = format, m_first = first;
    m_count += count;
  }

private:
  static void collect(FREE_IMAGE_FORMAT format, const char *message) {
    if (s_current != nullptr)
      s_current->add(static_cast<int>(format), message != nullptr ? message : "", 1);
    else
      SPDLOG_WARN("image library ({0}): {1}", static_cast<int>(format), message);
  }

  // The images are read and written on the worker thread alone.
  static thread_local ImageMessages *s_current;
  int m_format = 0;
  std::string m_first;
  long m_count = 0;
};

thread_local ImageMessages *ImageMessages::s_current = nullptr;

// A profile the PNG writer would refuse the whole file for goes; the page is stored without it.
void dropUnfitProfile(FIBITMAP *bitmap) {
  const FIICCPROFILE *profile = FreeImage_GetICCProfile(bitmap);
  if (profile == nullptr || profile->data == nullptr || profile->size == 0)
    return;
  const FREE_IMAGE_COLOR_TYPE colour = FreeImage_GetColorType(bitmap);
  const bool colourPixels = colour != FIC_MINISBLACK && colour != FIC_MINISWHITE;
  if (iccProfileFitsPng({static_cast<const std::uint8_t *>(profile->data), profile->size},
                        colourPixels))
    return;
  SPDLOG_WARN("Dropped an ICC profile that does not fit the image's pixels.");
  FreeImage_DestroyICCProfile(bitmap);
}

// The formats a browser page or a scanner sends, by their signature; the image library's other
// readers are never reached from a request.
FREE_IMAGE_FORMAT uploadFormat(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  const auto startsWith = [&](std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
  };
  if (startsWith(kPng))
    return FIF_PNG;
  if (startsWith(kJpeg))
    return FIF_JPEG;
  return FIF_UNKNOWN;
}

// Whether a picture of the header's size and depth is one the store takes.
bool withinSizeLimit(FIBITMAP *bitmap) {
  return fennix::WithinImageSizeLimit(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap),
                                      FreeImage_GetBPP(bitmap));
}

// Saves beside the target and renames over it, so a stored image is never half written.
bool savePng(FIBITMAP *bitmap, const fs::path &path) {
  dropUnfitProfile(bitmap);
  fs::path partial = path;
  partial += ".partial";
  if (!FreeImage_Save(FIF_PNG, bitmap, partial.c_str(), PNG_DEFAULT)) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  if (error) {
    fs::remove(partial, error);
    return false;
  }
  return true;
}

} // namespace

fs::path imageStoreFolder() { return win::LocalAppDataFolder() / "brisel"; }

int prepareImageStore(const fs::path &folder, std::chrono::hours maxAge) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  int removed = 0;
  const auto oldest = fs::file_time_type::clock::now() - maxAge;
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    const fs::path &path = entry.path();
    // What a save cut short by the end of the program left (one instance runs at a time).
    const bool partial = path.extension() == ".partial";
    const fs::path image = partial ? path.stem() : path.filename();
    if (!entry.is_regular_file(error) || image.extension() != ".png" ||
        !win::IsGuidText(image.stem().string()))
      continue;
    if (partial) {
      fs::remove(path, error);
      continue;
    }
    if (entry.last_write_time(error) < oldest && !error && fs::remove(path, error))
      ++removed;
  }
  return removed;
}

std::string newUuidString() { return win::NewUuidText(); }

std::optional<fs::path> imageFile(const fs::path &folder, std::string_view id) {
  if (!win::IsGuidText(id))
    return std::nullopt;
  return folder / (std::string(id) + ".png");
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SPDLOG_ERROR("Failed to open file: {}", path.string());
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.insert(bytes.end(), block, block + in.gcount());
  return bytes;
}

std::string convertPngToBase64(const fs::path &path) {
  const auto bytes = readFile(path);
  return bytes ? base64Encode(*bytes) : std::string();
}

std::string pngDataUrl(std::string_view base64) {
  return "data:image/png;base64," + std::string(base64);
}

namespace {

bool refuseLargerThanA3(unsigned width, unsigned height, unsigned bitsPerPixel) {
  if (fennix::WithinImageSizeLimit(width, height, bitsPerPixel))
    return false;
  SPDLOG_ERROR("Refused an image of {0}x{1} at {2} bits a pixel: larger than a 600-dpi A3 page.",
               width, height, bitsPerPixel);
  return true;
}

// Through the guarded decoder, its frame header judged before any pixel is made.
Bitmap loadJpeg(std::span<const std::uint8_t> bytes, ImageMessages &messages) {
  JpegBitmap jpeg = decodeJpegBitmap(bytes, [](const win::JpegFrameHeader &frame) {
    return !refuseLargerThanA3(frame.width, frame.height, 8 * frame.components);
  });
  messages.add(FIF_JPEG, jpeg.decoded.message, jpeg.decoded.warnings);
  const win::JpegOutcome outcome = jpeg.decoded.outcome;
  if (outcome != win::JpegOutcome::Decoded) {
    if (outcome != win::JpegOutcome::Refused)
      SPDLOG_ERROR("Refused an image: {0}.", win::JpegOutcomeText(outcome));
    return nullptr;
  }
  if (!jpeg.decoded.iccProfile.empty() &&
      FreeImage_CreateICCProfile(jpeg.bitmap.get(), jpeg.decoded.iccProfile.data(),
                                 static_cast<long>(jpeg.decoded.iccProfile.size())) == nullptr)
    return nullptr;
  return std::move(jpeg.bitmap);
}

// Through the image library, once its header is judged.
Bitmap loadPng(std::span<const std::uint8_t> bytes) {
  // The raw bytes first: text chunks and image data the decoder would spend on before any check.
  const win::ImageBytesCheck check = win::CheckImageBytes(bytes);
  if (check.verdict != win::ImageBytesVerdict::Acceptable) {
    SPDLOG_ERROR("Refused an image: {0}.", win::ImageBytesVerdictText(check.verdict));
    return nullptr;
  }
  MemoryStream memory(
      FreeImage_OpenMemory(const_cast<BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size())));
  if (!memory) {
    SPDLOG_ERROR("Failed to open memory");
    return nullptr;
  }
  // The header, so that a picture too large is refused before its pixels are made.
  Bitmap header(FreeImage_LoadFromMemory(FIF_PNG, memory.get(), FIF_LOAD_NOPIXELS));
  if (!header) {
    SPDLOG_ERROR("Failed to read the image header.");
    return nullptr;
  }
  if (refuseLargerThanA3(FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()),
                         FreeImage_GetBPP(header.get())))
    return nullptr;
  header.reset();
  FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  Bitmap image(FreeImage_LoadFromMemory(FIF_PNG, memory.get(), 0));
  if (!image) {
    SPDLOG_ERROR("Failed to load image.");
    return nullptr;
  }
  if (!withinSizeLimit(image.get())) {
    SPDLOG_ERROR("Image exceeds the size of a 600-dpi A3 page.");
    return nullptr;
  }
  return image;
}

} // namespace

bool saveToPng(std::span<const std::uint8_t> bytes, const fs::path &path) {
  ImageMessages messages;
  const FREE_IMAGE_FORMAT format = uploadFormat(bytes);
  if (format == FIF_UNKNOWN) {
    SPDLOG_ERROR("Refused an image that is neither PNG nor JPEG.");
    return false;
  }
  const Bitmap image = format == FIF_JPEG ? loadJpeg(bytes, messages) : loadPng(bytes);
  if (!image)
    return false;
  if (!savePng(image.get(), path)) {
    SPDLOG_ERROR("Failed to save PNG file: {}", path.string());
    return false;
  }
  return true;
}

std::optional<std::string> rotateImageFile(const fs::path &folder, std::string_view id,
                                           double angle) {
  ImageMessages messages;
  const auto path = imageFile(folder, id);
  std::error_code error;
  if (!path || !fs::is_regular_file(*path, error))
    return std::nullopt;
  Bitmap image(FreeImage_Load(FIF_PNG, path->c_str(), PNG_DEFAULT));
  if (!image) {
    SPDLOG_ERROR("Failed to load image: {}", path->string());
    return std::nullopt;
  }
  // The image library turns anticlockwise for positive angles.
  Bitmap turned(FreeImage_Rotate(image.get(), -angle, nullptr));
  if (!turned) {
    SPDLOG_ERROR("Failed to rotate image: {}", path->string());
    return std::nullopt;
  }
  image.reset();
  if (!savePng(turned.get(), *path)) {
    SPDLOG_ERROR("Failed to save PNG file: {}", path->string());
    return std::nullopt;
  }
  return convertPngToBase64(*path);
}

std::optional<std::string> saveUploadedImages(const fs::path &folder, std::string_view dataUrl) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  while (start <= dataUrl.size()) {
    const auto comma = dataUrl.find(',', start);
    const auto end = comma == std::string_view::npos ? dataUrl.size() : comma;
    if (end > start)
      runs.push_back(dataUrl.substr(start, end - start));
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  if (runs.size() != 2)
    return std::nullopt;
  const std::vector<std::uint8_t> bytes = base64Decode(runs[1]);
  std::string id = newUuidString();
  const auto path = imageFile(folder, id);
  if (!path || !saveToPng(bytes, *path))
    return std::nullopt;
  return id;
}
