/*
 * Spells wide text in pinyin through two lookups: a character's code selects an entry in
 * PinyinCharTable, and that entry numbers a packed syllable list in PinyinReadingTable.
 * TextToPinyin walks the text once, carrying all forms built so far and extending each by every
 * reading. It asks IsChineseChar before PinyinOfChar, which throws for a character without a
 * reading.
 */
#include "pinyin.h"

#include "pinyinsyllables.h"
#include "pinyintables.h"
#include "textconvert.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Lies outside both table ranges, so it is handled apart from them.
constexpr wchar_t kIdeographicZero = 0x3007;
constexpr std::uint64_t kLingList = 175;

// The character's entry of PinyinCharTable: 0 when it has none.
std::uint64_t CharEntry(wchar_t c) {
  const auto code = static_cast<char32_t>(c);
  if (code >= kPinyinPrivateUseFirst && code <= kPinyinPrivateUseLast)
    return PinyinCharTable[code - kPinyinPrivateUseFirst];
  // The unified block follows the 74 private-use entries, so U+4E00 is at index 74.
  if (code >= kPinyinUnifiedFirst && code <= kPinyinUnifiedLast)
    return PinyinCharTable[kPinyinPrivateUseCount + (code - kPinyinUnifiedFirst)];
  return 0;
}

// The text of one character that has no reading, as the narrow text keeps it.
std::string NarrowChar(wchar_t c) {
  const wchar_t single[2] = {c, L'\0'};
  return WideToOem(single);
}

} // namespace

bool IsChineseChar(wchar_t c) { return c == kIdeographicZero || CharEntry(c) != 0; }

std::vector<std::string> UnpackPinyinList(std::uint64_t list) {
  std::vector<std::string> syllables;
  // Seven 9-bit numbers fill 63 bits, so a valid list is positive as a signed value. 1541 (3 << 9
  // | 5) gives syllable 5, then 3.
  for (auto value = static_cast<std::int64_t>(list); value > 0; value >>= 9) {
    const auto number = static_cast<std::size_t>(value & 0x1FF);
    if (number >= 1 && number <= PinyinSyllableTable.size())
      syllables.emplace_back(PinyinSyllableTable[number - 1]);
  }
  return syllables;
}

std::vector<std::string> PinyinOfChar(wchar_t c) {
  if (c == kIdeographicZero)
    return UnpackPinyinList(kLingList);
  const std::uint64_t entry = CharEntry(c);
  if (entry == 0 || entry > PinyinReadingCount)
    throw std::out_of_range("Expect a Chinese character.");
  return UnpackPinyinList(PinyinReadingTable[entry - 1]);
}

std::vector<std::string> TextToPinyin(const wchar_t *text) {
  std::vector<std::string> forms(1);
  if (text == nullptr)
    return forms;
  for (; *text != L'\0'; ++text) {
    if (!IsChineseChar(*text)) {
      const std::string kept = NarrowChar(*text);
      for (std::string &form : forms)
        form += kept;
      continue;
    }
    const std::vector<std::string> readings = PinyinOfChar(*text);
    std::vector<std::string> combined;
    combined.reserve(std::min(forms.size() * readings.size(), kMaxPinyinForms));
    // Forms {P, Q} with readings x, y become Px, Qx, Py, Qy, so the first form keeps every first
    // reading.
    for (const std::string &reading : readings)
      for (const std::string &form : forms) {
        // Leaves the inner loop only; later readings then stop at once.
        if (combined.size() == kMaxPinyinForms)
          break;
        combined.push_back(form + reading);
      }
    forms = std::move(combined);
  }
  return forms;
}
