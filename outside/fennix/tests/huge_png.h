// Small PNG files declaring huge pictures: whole, valid files of black rows (so a decoder that
// believes the header makes every pixel), compressed to little.
#pragma once

#include <cstdint>
#include <vector>

// 1 bit a pixel, grey.
std::vector<unsigned char> BlackPngOfOneBit(std::uint32_t width, std::uint32_t height);
// 16 bits a channel, RGB.
std::vector<unsigned char> BlackPngOf16BitRgb(std::uint32_t width, std::uint32_t height);
