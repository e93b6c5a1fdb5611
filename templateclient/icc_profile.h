// Whether an ICC profile can go into a stored PNG with its pixels: the PNG writer refuses the
// whole file for a profile that is malformed or made for other pixels (a printer's CMYK
// profile on colour pixels, say), so such a profile is dropped before saving.
#pragma once

#include <cstdint>
#include <span>

bool iccProfileFitsPng(std::span<const std::uint8_t> profile, bool colourPixels);
