// Build-time generator of the client's pronunciation tables.
//
//   pinyin_tables <Unihan_Readings.txt.bz2> <output.cpp>
//
// Reads the Mandarin readings of the Unicode Character Database's Unihan file (the Debian
// package unicode-data ships it; Unicode data licence) and writes PinyinCharTable and
// PinyinReadingTable as described in pinyintables.h. A character's readings are the union of
// its kMandarin, kTGHZ2013 and kXHC1983 values in that order; kHanyuPinyin, then
// kHanyuPinlu, stand in only when those give nothing. Readings lose their tones, the u with
// umlaut becomes V, readings outside the 403 syllables are dropped, at most four are kept and
// they are listed in descending alphabetical order.
#include "pinyinsyllables.h"
#include "pinyintables.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GBK keeps these ideographs in the private-use area (rows FE); the national standard that
// followed gave each of them its code point in CJK Extension A, whose readings they share.
struct PrivateUseIdeograph {
  char32_t privateUse;
  char32_t ideograph;
};

constexpr PrivateUseIdeograph kPrivateUseIdeographs[] = {
    {0xE81A, 0x3473}, {0xE81B, 0x3447}, {0xE81F, 0x359E}, {0xE820, 0x361A}, {0xE821, 0x360E},
    {0xE824, 0x396E}, {0xE825, 0x3918}, {0xE827, 0x39CF}, {0xE828, 0x39DF}, {0xE829, 0x3A73},
    {0xE82A, 0x39D0}, {0xE82D, 0x3B4E}, {0xE82E, 0x3C6E}, {0xE82F, 0x3CE0}, {0xE834, 0x4056},
    {0xE835, 0x415F}, {0xE837, 0x4337}, {0xE83C, 0x43B1}, {0xE83D, 0x43AC}, {0xE83F, 0x43DD},
    {0xE840, 0x44D6}, {0xE841, 0x4661}, {0xE842, 0x464C}, {0xE844, 0x4723}, {0xE845, 0x4729},
    {0xE846, 0x477C}, {0xE847, 0x478D}, {0xE849, 0x4947}, {0xE84A, 0x497A}, {0xE84B, 0x497D},
    {0xE84C, 0x4982}, {0xE84D, 0x4983}, {0xE84E, 0x4985}, {0xE84F, 0x4986}, {0xE850, 0x499F},
    {0xE851, 0x499B}, {0xE852, 0x49B7}, {0xE853, 0x49B6}, {0xE856, 0x4CA3}, {0xE857, 0x4C9F},
    {0xE858, 0x4CA0}, {0xE859, 0x4CA1}, {0xE85A, 0x4C77}, {0xE85B, 0x4CA2}, {0xE85C, 0x4D13},
    {0xE85D, 0x4D14}, {0xE85E, 0x4D15}, {0xE85F, 0x4D16}, {0xE860, 0x4D17}, {0xE861, 0x4D18},
    {0xE862, 0x4D19}, {0xE863, 0x4DAE},
};

constexpr std::size_t kMaxReadings = 4;

enum Field { kMandarin, kTGHZ2013, kXHC1983, kHanyuPinyin, kHanyuPinlu, kFieldCount };

using FieldReadings = std::vector<std::string>[kFieldCount];

std::optional<std::string> ReadBzip2File(const char *path) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr)
    return std::nullopt;
  int error = BZ_OK;
  BZFILE *bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
  std::string text;
  char buffer[1 << 16];
  while (error == BZ_OK) {
    const int read = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    if (read > 0)
      text.append(buffer, static_cast<std::size_t>(read));
  }
  const bool complete = error == BZ_STREAM_END;
  BZ2_bzReadClose(&error, bz);
  std::fclose(file);
  if (!complete)
    return std::nullopt;
  return text;
}

std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t &at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = lead < 0x80         ? 1
               : (lead >> 5) == 6  ? 2
               : (lead >> 4) == 14 ? 3
               : (lead >> 3) == 30 ? 4
                                   : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size())
    return std::nullopt;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    value = (value << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
  at += static_cast<std::size_t>(length);
  return value;
}

// The toneless upper-case letter of a reading's letter, '\0' for a tone mark to skip, and
// nothing for what no pinyin letter is.
std::optional<char> Toneless(char32_t c) {
  if (c >= 'a' && c <= 'z')
    return static_cast<char>(c - 'a' + 'A');
  if (c >= 0x0300 && c <= 0x036F)
    return '\0';
  static const std::map<char32_t, char> kLetters = {
      {0xE0, 'A'},   {0xE1, 'A'},  {0xE2, 'A'},  {0xE4, 'A'},  {0x101, 'A'}, {0x1CE, 'A'},
      {0xE8, 'E'},   {0xE9, 'E'},  {0xEA, 'E'},  {0x113, 'E'}, {0x11B, 'E'}, {0x1EBF, 'E'},
      {0x1EC1, 'E'}, {0xEC, 'I'},  {0xED, 'I'},  {0x12B, 'I'}, {0x1D0, 'I'}, {0xF2, 'O'},
      {0xF3, 'O'},   {0x14D, 'O'}, {0x1D2, 'O'}, {0xF9, 'U'},  {0xFA, 'U'},  {0x16B, 'U'},
      {0x1D4, 'U'},  {0xFC, 'V'},  {0x1D6, 'V'}, {0x1D8, 'V'}, {0x1DA, 'V'}, {0x1DC, 'V'},
      {0x1E3F, 'M'}, {0x144, 'N'}, {0x148, 'N'}, {0x1F9, 'N'},
  };
  const auto found = kLetters.find(c);
  if (found == kLetters.end())
    return std::nullopt;
  return found->second;
}

// The syllable number (from 1) of a toned reading, or 0 when it is none of the 403.
unsigned SyllableNumber(std::string_view reading) {
  std::string plain;
  for (std::size_t at = 0; at < reading.size();) {
    const std::optional<char32_t> c = NextCodePoint(reading, at);
    if (!c)
      return 0;
    const std::optional<char> letter = Toneless(*c);
    if (!letter)
      return 0;
    if (*letter != '\0')
      plain.push_back(*letter);
  }
  const auto found = std::find(PinyinSyllableTable.begin(), PinyinSyllableTable.end(), plain);
  return found == PinyinSyllableTable.end()
             ? 0
             : static_cast<unsigned>(found - PinyinSyllableTable.begin()) + 1;
}

// The readings of one field value, such as "hé", "yī(32747) huo(38)" or
// "0453.060:hé 0455.130:hè" or "10602.010:hè,hé,huò".
std::vector<std::string> SplitReadings(std::string_view value) {
  std::vector<std::string> readings;
  std::istringstream tokens{std::string(value)};
  std::string token;
  while (tokens >> token) {
    if (const std::size_t colon = token.rfind(':'); colon != std::string::npos)
      token.erase(0, colon + 1);
    if (const std::size_t paren = token.find('('); paren != std::string::npos)
      token.erase(paren);
    std::istringstream pieces(token);
    std::string piece;
    while (std::getline(pieces, piece, ','))
      if (!piece.empty())
        readings.push_back(piece);
  }
  return readings;
}

std::optional<Field> FieldOf(std::string_view name) {
  static const std::map<std::string_view, Field> kFields = {
      {"kMandarin", kMandarin},       {"kTGHZ2013", kTGHZ2013},     {"kXHC1983", kXHC1983},
      {"kHanyuPinyin", kHanyuPinyin}, {"kHanyuPinlu", kHanyuPinlu},
  };
  const auto found = kFields.find(name);
  return found == kFields.end() ? std::nullopt : std::optional<Field>(found->second);
}

bool Wanted(char32_t c) {
  if (c >= kPinyinUnifiedFirst && c <= kPinyinUnifiedLast)
    return true;
  return std::any_of(std::begin(kPrivateUseIdeographs), std::end(kPrivateUseIdeographs),
                     [c](const PrivateUseIdeograph &entry) { return entry.ideograph == c; });
}

std::map<char32_t, FieldReadings> ParseUnihan(const std::string &text) {
  std::map<char32_t, FieldReadings> readings;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("U+", 0) != 0)
      continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos)
      continue;
    const char32_t c = static_cast<char32_t>(std::stoul(line.substr(2, tab1 - 2), nullptr, 16));
    const std::optional<Field> field =
        FieldOf(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1));
    if (!field || !Wanted(c))
      continue;
    std::vector<std::string> &target = readings[c][*field];
    for (std::string &reading : SplitReadings(std::string_view(line).substr(tab2 + 1)))
      target.push_back(std::move(reading));
  }
  return readings;
}

// The packed reading list of a character, 0 when it has no reading.
std::uint64_t PackedReadings(const FieldReadings &fields) {
  const auto collect = [&](std::initializer_list<Field> chosen) {
    std::vector<unsigned> numbers;
    for (Field field : chosen)
      for (const std::string &reading : fields[field])
        if (const unsigned number = SyllableNumber(reading);
            number != 0 && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
          numbers.push_back(number);
    return numbers;
  };
  std::vector<unsigned> numbers = collect({kMandarin, kTGHZ2013, kXHC1983});
  if (numbers.empty())
    numbers = collect({kHanyuPinyin});
  if (numbers.empty())
    numbers = collect({kHanyuPinlu});
  if (numbers.size() > kMaxReadings)
    numbers.resize(kMaxReadings);
  std::sort(numbers.begin(), numbers.end(), std::greater<>());
  std::uint64_t packed = 0;
  for (std::size_t i = numbers.size(); i-- > 0;)
    packed = (packed << 9) | numbers[i];
  return packed;
}

class TableWriter {
public:
  // The number (from 1) of the list, adding it on first sight; 0 for no reading.
  std::uint64_t ListNumber(std::uint64_t packed) {
    if (packed == 0)
      return 0;
    const auto [found, added] = m_numbers.emplace(packed, m_lists.size() + 1);
    if (added)
      m_lists.push_back(packed);
    return found->second;
  }

  const std::vector<std::uint64_t> &Lists() const { return m_lists; }

private:
  std::map<std::uint64_t, std::uint64_t> m_numbers;
  std::vector<std::uint64_t> m_lists;
};

void WriteArray(std::ostream &out, const std::vector<std::uint64_t> &values, bool hex) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << (i % 8 == 0 ? "\n    " : " ");
    if (hex)
      out << "0x" << std::hex << values[i] << std::dec << ",";
    else
      out << values[i] << ",";
  }
  out << "\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: pinyin_tables <Unihan_Readings.txt.bz2> <output.cpp>\n";
    return 2;
  }
  const std::optional<std::string> unihan = ReadBzip2File(argv[1]);
  if (!unihan) {
    std::cerr << "pinyin_tables: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::map<char32_t, FieldReadings> readings = ParseUnihan(*unihan);
  const auto packedOf = [&](char32_t c) -> std::uint64_t {
    const auto found = readings.find(c);
    return found == readings.end() ? 0 : PackedReadings(found->second);
  };

  TableWriter writer;
  std::vector<std::uint64_t> entries;
  for (char32_t c = kPinyinPrivateUseFirst; c <= kPinyinPrivateUseLast; ++c) {
    const auto ideograph =
        std::find_if(std::begin(kPrivateUseIdeographs), std::end(kPrivateUseIdeographs),
                     [c](const PrivateUseIdeograph &entry) { return entry.privateUse == c; });
    entries.push_back(ideograph == std::end(kPrivateUseIdeographs)
                          ? 0
                          : writer.ListNumber(packedOf(ideograph->ideograph)));
  }
  for (char32_t c = kPinyinUnifiedFirst; c <= kPinyinUnifiedLast; ++c)
    entries.push_back(writer.ListNumber(packedOf(c)));

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Generated by pinyin_tables from the Unihan readings of the Unicode Character\n"
         "// Database (Copyright Unicode, Inc.; Unicode data licence). Do not edit.\n"
         "#include \"pinyintables.h\"\n\n"
         "const std::uint64_t PinyinReadingTable[] = {";
  WriteArray(out, writer.Lists(), true);
  out << "};\n\nconst std::size_t PinyinReadingCount = " << writer.Lists().size() << ";\n\n"
      << "const std::uint64_t PinyinCharTable[kPinyinPrivateUseCount + kPinyinUnifiedCount] = {";
  WriteArray(out, entries, false);
  out << "};\n";
  out.close();
  if (!out) {
    std::cerr << "pinyin_tables: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
