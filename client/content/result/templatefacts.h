// What the scan pages read off an answer-sheet template's pages before scanning: the page
// flags, the single-sided switch and whether exam numbers come from a bubble-grid barcode.
#pragma once

#include <optional>
#include <string>

#include <win/types.h>

// Bits of the page flags, each set when any page has the area or the switch.
inline constexpr UINT kPageFlagAbsent = 0x2;
inline constexpr UINT kPageFlagOffender = 0x4;
inline constexpr UINT kPageFlagVolume = 0x8;
inline constexpr UINT kPageFlagColor = 0x10;
inline constexpr UINT kPageFlagColorScan = 0x80;
inline constexpr UINT kPageFlagRotate = 0x100;

struct TemplateFacts {
  UINT pageFlags = 0;
  bool single = false;        // "isSingle" of the last page
  bool barcodeExamNo = false; // the last page with a barcode has type 3
};

// The facts of a template text; a text that is JSON but no array has none. Nothing when
// the text is not JSON or one of its pages has no "pagenum".
std::optional<TemplateFacts> ReadTemplateFacts(const std::string &text);
