/*
 * Takes small encoded images through the whole path of the image helpers: from a global block into
 * a bitmap, then out again to memory, to a file or as raw pixel rows. Ownership of blocks is
 * checked by comparing live block counts around the calls. The last two tests load costly or
 * malformed files in child processes, so that memory use can be measured per file and set against
 * a limit. Their counterparts, ordinary files of the same formats, must still load.
 */
#include <cstring>
#include <filesystem>

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include "child_peak.h"
#include "costly_images.h"
#include "imagehelpers.h"

namespace {

// An encoded 4 x 3 image in a new movable block.
HGLOBAL EncodedBlock(const char *format) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  // One odd pixel in the last column of the last row, which LockBitsGivesBgraRows uses to check
  // both row stride and channel order.
  image.setPixel(3, 2, qRgb(200, 100, 50));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(bytes.size()));
  win::GlobalLockGuard lock(block);
  std::memcpy(lock.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return block;
}

// Copies raw bytes into a block the caller must free or hand over; used for input that need not be
// an image.
HGLOBAL BlockWith(std::string_view bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  win::GlobalLockGuard lock(block);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

} // namespace

TEST(ImageHelpers, LoadKeepsOrTakesTheBlock) {
  const std::size_t before = win::GlobalLiveBlockCount();
  SharedBitmap bitmap;
  EXPECT_TRUE(IsImageEmpty(bitmap));
  HGLOBAL kept = EncodedBlock("BMP");
  // With FALSE the block stays the caller's, so it is freed by hand below; with TRUE the call
  // frees it and sets the handle to null.
  ASSERT_EQ(LoadBitmapFromHGlobal(bitmap, &kept, FALSE), 0);
  EXPECT_NE(kept, nullptr); // still the caller's
  EXPECT_FALSE(IsImageEmpty(bitmap));
  int width = 0;
  int height = 0;
  EXPECT_EQ(GetImageSize(bitmap, &width, &height), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  GlobalFree(kept);

  HGLOBAL taken = EncodedBlock("PNG");
  // Loads over a bitmap that already holds an image, so the earlier image has to be replaced
  // without leaving a block behind.
  ASSERT_EQ(LoadBitmapFromHGlobal(bitmap, &taken, TRUE), 0);
  EXPECT_EQ(taken, nullptr);

  HGLOBAL garbage = BlockWith("not an image at all");
  SharedBitmap failed;
  EXPECT_EQ(LoadBitmapFromHGlobal(failed, &garbage, TRUE), -Gdiplus::InvalidParameter);
  EXPECT_EQ(garbage, nullptr); // taken over and freed even on failure
  EXPECT_TRUE(IsImageEmpty(failed));
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);

  // A null handle and a null pointer to a handle are both errors, not crashes.
  HGLOBAL none = nullptr;
  EXPECT_LT(LoadBitmapFromHGlobal(failed, &none, FALSE), 0);
  EXPECT_LT(LoadBitmapFromHGlobal(failed, nullptr, FALSE), 0);
}

TEST(ImageHelpers, EncoderLookUp) {
  CLSID png;
  CLSID jpeg;
  EXPECT_EQ(FindImageEncoder("image/png", &png), 0);
  // The MIME type is matched without regard to case.
  EXPECT_EQ(FindImageEncoder("IMAGE/JPEG", &jpeg), 0);
  EXPECT_FALSE(png == jpeg);
  CLSID unused;
  EXPECT_EQ(FindImageEncoder("image/webp", &unused), -1168);
  EXPECT_EQ(FindImageEncoder("", &unused), -1168);
  EXPECT_LT(FindImageEncoder(nullptr, &unused), 0);
}

TEST(ImageHelpers, SaveToMemoryAndFile) {
  const std::size_t before = win::GlobalLiveBlockCount();
  SharedBitmap bitmap;
  HGLOBAL block = EncodedBlock("PNG");
  ASSERT_EQ(LoadBitmapFromHGlobal(bitmap, &block, TRUE), 0);

  // A marker that is only compared, never used as a block: an unknown MIME type must fail before
  // the output handle is written.
  HGLOBAL untouched = reinterpret_cast<HGLOBAL>(0x1);
  EXPECT_EQ(SaveImageToMemory(bitmap, &untouched, "image/x-unknown", 0), -1168);
  EXPECT_EQ(untouched, reinterpret_cast<HGLOBAL>(0x1));

  HGLOBAL png = nullptr;
  // On success the result is the encoded size in bytes, and the new block is exactly that large.
  const int pngSize = SaveImageToMemory(bitmap, &png, nullptr, 0);
  ASSERT_GT(pngSize, 0);
  EXPECT_EQ(GlobalSize(png), static_cast<SIZE_T>(pngSize));
  {
    win::GlobalLockGuard bytes(png);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0); // null MIME type: PNG
  }
  SharedBitmap again;
  // Reads the encoded bytes back and, through TRUE, also disposes of the PNG block, which the
  // block count further down relies on.
  ASSERT_EQ(LoadBitmapFromHGlobal(again, &png, TRUE), 0);

  HGLOBAL jpeg = nullptr;
  ASSERT_GT(SaveImageToMemory(bitmap, &jpeg, "image/jpeg", 80), 0);
  GlobalFree(jpeg);

  SharedBitmap empty;
  HGLOBAL none = nullptr;
  EXPECT_EQ(SaveImageToMemory(empty, &none, nullptr, 0), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "helpers-image.png";
  EXPECT_EQ(SaveImageToFile(bitmap, file.wstring().c_str(), "image/png", 0), 0);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  // Here a positive result is a failure to write, whereas from SaveImageToMemory it is a size. An
  // empty bitmap and an unknown encoder stay negative in both.
  EXPECT_GT(SaveImageToFile(bitmap, L"/nonexistent/folder/x.png", nullptr, 0), 0);
  EXPECT_EQ(SaveImageToFile(empty, L"/tmp/x.png", nullptr, 0), -1);
  EXPECT_EQ(SaveImageToFile(bitmap, L"/tmp/x.png", "image/none", 0), -1168);
}

TEST(ImageHelpers, LockBitsGivesBgraRows) {
  SharedBitmap bitmap;
  HGLOBAL block = EncodedBlock("BMP");
  ASSERT_EQ(LoadBitmapFromHGlobal(bitmap, &block, TRUE), 0);
  void *bits = nullptr;
  Gdiplus::BitmapData data;
  // The result is the byte count of all rows: 4 bytes per pixel, 4 pixels per row, 3 rows, so 48.
  ASSERT_EQ(LockImageBits(bitmap, &bits, &data, false, 32), 4 * 4 * 3);
  // Pixel (3, 2) from EncodedBlock: two rows down and three 4-byte pixels in. With 16 bytes per
  // row that is offset 44, the last pixel of the 48 bytes.
  const auto *pixel = static_cast<const std::uint8_t *>(bits) + 2 * data.Stride + 3 * 4;
  EXPECT_EQ(pixel[0], 50); // blue
  EXPECT_EQ(pixel[1], 100);
  EXPECT_EQ(pixel[2], 200); // red
  EXPECT_EQ(pixel[3], 255);
  // A bitmap takes one lock at a time, and each lock one unlock; a second call of either kind
  // fails.
  EXPECT_LT(LockImageBits(bitmap, &bits, &data, false, 32), 0); // already locked
  EXPECT_EQ(UnlockImageBits(bitmap, &data), 0);
  EXPECT_LT(UnlockImageBits(bitmap, &data), 0);
  // The bitmap is unlocked again at this point, so the failure comes from the depth of 24 alone.
  EXPECT_LT(LockImageBits(bitmap, &bits, &data, false, 24), 0);
  EXPECT_EQ(LockImageBits(SharedBitmap(), &bits, &data, true, 32), -1);

  // Preset to 9 so that the zero below proves the failing call clears the width.
  int width = 9;
  int height = 9;
  EXPECT_EQ(GetImageSize(SharedBitmap(), &width, &height), -1);
  EXPECT_EQ(width, 0);
}

// Files that cost a decoder gigabytes or minutes before any check (text chunks or image data
// inflated, thousands of scans, also behind bytes the JPEG decoder skips) are refused from their
// bytes, each decoded in a child of its own so that its peak memory is its own; within bounds
// the same kinds decode.
TEST(ImageHelpers, CostlyFilesAreRefusedBeforeTheyAreDecoded) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 64);
  const std::vector<unsigned char> manyScans = WithRepeatedLastScan(progressive, 1000);
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    bool decodes;
    // Upper bound on the child's memory growth, compared only for files that must be refused. The
    // default is 100 MiB; the 7000 x 9900 case raises it because its coefficients alone take 139
    // MB.
    long peakKilobytes = 100 * 1024;
  };
  std::vector<Case> cases = {
      {"20 zTXt chunks of 7.9 MB", PngWithTextChunks(20, 7900000), false},
      {"a PNG of 10 x 10 whose image data inflates to 64 MiB", PngWithImageData(64u << 20), false},
      // Within the largest page: the decoder tells it at its 101st scan, holding the page's
      // coefficients (139 MB) but no pixels.
      {"a progressive JPEG of 7000 x 9900 and 200 scans",
       WithRepeatedLastScan(ProgressiveJpeg(7000, 9900), 194), false, 200 * 1024},
      {"a JPEG of 1000 scans", manyScans, false},
      {"2 zTXt chunks of 100 KB", PngWithTextChunks(2, 100u << 10), true},
      {"a progressive JPEG", progressive, true},
      {"a progressive JPEG with a stray byte", WithBytesBefore(progressive, 0xDA, {0x00}), true},
  };
  // Adds every pairing of stray bytes and place, so that a scan count cannot be dodged by what
  // stands before a marker.
  for (const auto &stray : JpegStrayBytes())
    for (const auto &place : kJpegStrayPlaces)
      cases.push_back({"1000 scans behind " + stray.name + " " + place.name,
                       WithBytesBefore(manyScans, place.marker, stray.bytes), false});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The file's bytes are built beforehand, so the child's growth covers the copy into a block
    // and the load, not the making of the file.
    const ChildPeak peak = RunInChild([&] {
      SharedBitmap bitmap;
      HGLOBAL block = BlockWith(
          std::string_view(reinterpret_cast<const char *>(c.bytes.data()), c.bytes.size()));
      return LoadBitmapFromHGlobal(bitmap, &block, TRUE);
    });
    if (c.decodes) {
      EXPECT_EQ(peak.result, 0);
    } else {
      // ValueOverflow marks a file refused for its cost; bytes that are no image give
      // InvalidParameter, as the garbage block above does.
      EXPECT_EQ(peak.result, -static_cast<int>(Gdiplus::ValueOverflow));
      EXPECT_LT(peak.growthKilobytes, c.peakKilobytes) << "kilobytes more at the peak";
    }
    // A negative growth would slip under the upper bound above, so it is ruled out separately, for
    // decoded files too.
    EXPECT_GE(peak.growthKilobytes, 0) << "the child reported";
  }
}

// Hand-made files that hide their cost from a look at their bytes are refused at their first
// fault, each in a child so that its peak memory is its own; files of common writers are read.
TEST(ImageHelpers, HandMadeFilesAreRefusedAndCommonOnesRead) {
  // Shared by both loops: the faulty files run it in a child, the ordinary ones in this process,
  // since their memory is not measured.
  const auto load = [](const std::vector<unsigned char> &bytes) {
    SharedBitmap bitmap;
    HGLOBAL block =
        BlockWith(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return LoadBitmapFromHGlobal(bitmap, &block, TRUE);
  };
  for (const auto &file : HostileImageFiles()) {
    SCOPED_TRACE(file.name);
    const ChildPeak peak = RunInChild([&] { return load(file.bytes); });
    // Any negative status will do here, because the files fail in different ways.
    EXPECT_LT(peak.result, 0);
    EXPECT_GE(peak.growthKilobytes, 0) << "the child reported";
    EXPECT_LT(peak.growthKilobytes, 100 * 1024) << "kilobytes more at the peak";
  }
  for (const auto &file : RightImageFiles())
    EXPECT_EQ(load(file.bytes), 0) << file.name;
}
