// A small PNG file declaring a huge picture: a whole, valid file of black rows (so a decoder
// that believes its header makes every pixel), 1 bit a pixel, compressed to little.
#pragma once

#include <cstdint>
#include <vector>

std::vector<unsigned char> BlackPngOfOneBit(std::uint32_t width, std::uint32_t height);
