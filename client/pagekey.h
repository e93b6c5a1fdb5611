// The key of one page of a two-volume answer sheet: paper volume (1 = A, 2 = B) in the
// high word, side (1 = front, 2 = back) in the low word.
#pragma once

#include <cstdint>
#include <string>

using PageKey = std::uint32_t;

inline constexpr PageKey kPageKeyAFront = 0x10001;
inline constexpr PageKey kPageKeyABack = 0x10002;
inline constexpr PageKey kPageKeyBFront = 0x20001;
inline constexpr PageKey kPageKeyBBack = 0x20002;
inline constexpr int kInvalidPageKey = -13;

// The key of volume "A" or "B" (the text's first character) and page 1 or 2;
// kInvalidPageKey for anything else.
int MakePageKey(const std::string &volume, int page);
// 0, 1, 2, 3 for A front, A back, B front, B back; -1 for any other value.
int PageKeyToIndex(int key);
// The key of index 0, 1, 2, 3 (A front, A back, B front, B back); -87 for any other index.
int PageIndexToKey(int index);
