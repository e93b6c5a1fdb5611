// Every image enters the library here: page records, encoded bytes and right-angle turns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "Quillon.h"
#include <quillon/image_pool.h>

namespace quillon {

// The checks every page record must pass: sizes and buffer set, four bytes a pixel, no more
// pixels than kLargestPagePixels and the pool base, rows at least a row of pixels apart (nStep;
// 0 means rows packed) and the buffer large enough for every row.
bool IsImageRecordAccepted(const IMAGE_INFO &record);
// Why a record is refused, in words; empty when it is accepted.
std::string ImageRecordFault(const IMAGE_INFO &record);
// Bytes from one row of a record to the next.
long long RowStep(const IMAGE_INFO &record);

// 1 with out set to a grey pool image owned by owner, or -1 for a refused record.
int ImageInfoToGrey(cv::Mat *&out, PoolMatHolder &owner, const IMAGE_INFO &record);
// 1 with out holding a four-channel copy, or -1 for a refused record.
int ImageInfoToColor(cv::Mat &out, const IMAGE_INFO &record);

// Decodes as colour and converts to one channel with the caller's conversion code; 0 or -1.
int DecodeImageBuffer(cv::Mat *&out, PoolMatHolder &owner, const char *bytes, std::size_t length,
                      int rows, int cols, int type, int conversion);
// Decodes unchanged (channels and depth as stored); 0 or -1.
int DecodeImageBufferRaw(cv::Mat *&out, PoolMatHolder &owner, const char *bytes, std::size_t length,
                         int rows, int cols, int type);
// Decodes through a temporary file of its own in folder (which ends with a separator);
// out is empty when decoding failed. The file is always removed.
void LoadImageViaTempFile(cv::Mat &out, const char *bytes, std::size_t length,
                          const std::string &folder);

// 90 turns clockwise, -90 counter-clockwise, 180 half; 0 leaves the image. Other angles: -1.
int RotateImage(int angle, cv::Mat &image);
int RotatePoolImage(int angle, cv::Mat *&image, PoolMatHolder &owner);
// A caller's turn as one RotateImage takes: a multiple of 90 degrees within a whole turn
// (270 is -90, 360 is 0), and -1 for none; nothing for any other angle.
std::optional<int> QuarterTurn(int angle);
// The size of an image of the given size once turned by angle.
cv::Size TurnedSize(int angle, cv::Size size);
// The rectangle of an unturned image of the given size that turns into region of the turned
// image: turning just that rectangle gives the same pixels as cutting region from the turned
// whole. Region must lie inside the turned image.
cv::Rect UnturnedRegion(int angle, cv::Size size, const cv::Rect &region);

} // namespace quillon
