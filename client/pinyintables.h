// The built-in pronunciation data, generated at build time from the Unihan readings
// (tools/pinyin_tables.cpp). A reading list packs up to seven 9-bit syllable numbers of
// PinyinSyllableTable, the first reading in the lowest bits.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char32_t kPinyinPrivateUseFirst = 0xE81A;
inline constexpr char32_t kPinyinPrivateUseLast = 0xE863;
inline constexpr char32_t kPinyinUnifiedFirst = 0x4E00;
inline constexpr char32_t kPinyinUnifiedLast = 0x9FA5;
inline constexpr std::size_t kPinyinPrivateUseCount =
    kPinyinPrivateUseLast - kPinyinPrivateUseFirst + 1;
inline constexpr std::size_t kPinyinUnifiedCount = kPinyinUnifiedLast - kPinyinUnifiedFirst + 1;

// One entry per code point, the private-use range first, then the unified ideographs: 0 when
// the character has no reading, else the number (from 1) of its list in PinyinReadingTable.
extern const std::uint64_t PinyinCharTable[kPinyinPrivateUseCount + kPinyinUnifiedCount];

extern const std::uint64_t PinyinReadingTable[];
extern const std::size_t PinyinReadingCount;
