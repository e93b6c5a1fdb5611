// Small files that cost a decoder far more than their size before any check: PNG text chunks
// that inflate a thousandfold, a progressive JPEG declaring a huge frame, and a JPEG of
// thousands of scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 10 x 10 grey PNG carrying `chunks` text chunks of the type (tEXt, zTXt or a compressed
// iTXt), each of textBytes once inflated.
std::vector<unsigned char> PngWithTextChunks(int chunks, std::size_t textBytes,
                                             const char *type = "zTXt");
// A progressive JPEG of a flat grey page: its scans are a few bytes each.
std::vector<unsigned char> ProgressiveJpeg(int width, int height);
// The JPEG with its frame header rewritten to declare width x height.
std::vector<unsigned char> WithDeclaredSize(std::vector<unsigned char> jpeg, std::uint16_t width,
                                            std::uint16_t height);
// The JPEG with its last scan repeated `copies` more times (a decoder warns and decodes each).
std::vector<unsigned char> WithRepeatedLastScan(const std::vector<unsigned char> &jpeg, int copies);
