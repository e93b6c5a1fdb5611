// Pinyin of Chinese text: toneless upper-case syllables joined without separators, one form
// per combination of the readings of the text's polyphones. Used to order names by their
// pronunciation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Forms beyond this many are not produced: a text of many polyphones would otherwise need
// memory without bound. The first form is always there.
inline constexpr std::size_t kMaxPinyinForms = 4096;

// True for 〇 (U+3007) and for characters of the two table ranges that have a reading.
bool IsChineseChar(wchar_t c);

// The readings of a character for which IsChineseChar is true, the alphabetically last first;
// any other character throws std::out_of_range("Expect a Chinese character.").
std::vector<std::string> PinyinOfChar(wchar_t c);

// The syllables of a packed reading list, lowest 9 bits first.
std::vector<std::string> UnpackPinyinList(std::uint64_t list);

// All pinyin forms of the zero-terminated text (at most kMaxPinyinForms), never empty: the
// first uses every character's first reading; each polyphone multiplies the forms, its
// readings varying slowest. Other characters are kept as they are. Reentrant.
std::vector<std::string> TextToPinyin(const wchar_t *text);
