// Pairing image files by their names, one folder at a time.
#include <content/result/imagepairs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compared case-sensitively, so a name ending in ".JPG" does not match.
constexpr const char *kImageExtensions[] = {".png", ".jpg", ".bmp"};
// Digits counted on as a 64-bit number; longer runs count on their last ones.
constexpr std::size_t kCountedDigits = 18;

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

bool HasImageExtension(const std::string &name) {
  return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                     [&](const char *extension) { return Contains(name, extension); });
}

// The fifth character from the end stands just before a dot and a three-letter extension:
// "001_1.jpg" with '2' becomes "001_2.jpg".
std::optional<std::string> SwapFifthFromEnd(std::string name, char replacement) {
  if (name.size() < 5)
    return std::nullopt;
  name[name.size() - 5] = replacement;
  return name;
}

// The cast matters: isdigit is undefined for negative values, which bytes of non-ASCII names can
// be where char is signed.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "prefix" + "zeros" + "number" + rest: the number counted on by one.
std::optional<std::string> NextInSequence(const std::string &name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return std::nullopt;
  const std::string base = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  // The first run of digits in the name is the one counted on, not the last.
  const std::size_t first = std::find_if(base.begin(), base.end(), IsDigit) - base.begin();
  if (first == base.size())
    return std::nullopt;
  std::size_t end = first;
  while (end < base.size() && IsDigit(base[end]))
    ++end;
  std::size_t start = first;
  while (start < end && base[start] == '0')
    ++start;
  // A name such as "scan000.jpg" therefore has no back page.
  if (start == end) // zeros only: nothing to count on from
    return std::nullopt;
  std::string zeros = base.substr(first, start - first);
  const std::string number = base.substr(start, end - start);
  std::string next;
  // The last 18 digits are counted as a number and the head is kept as text, so conversion cannot
  // overflow. The tail's leading zeros vanish in conversion and are padded back:
  // 1000000000000000005 splits into "1" and 5, which becomes 6, is padded to 18 digits and gives
  // 1000000000000000006.
  if (number.size() > kCountedDigits) {
    const std::string head = number.substr(0, number.size() - kCountedDigits);
    const unsigned long long tail = std::strtoull(number.c_str() + head.size(), nullptr, 10) + 1;
    std::string counted = std::to_string(tail);
    if (counted.size() < kCountedDigits)
      counted.insert(0, kCountedDigits - counted.size(), '0');
    next = head + counted;
  } else {
    next = std::to_string(std::strtoll(number.c_str(), nullptr, 10) + 1);
    // A number that gains a digit uses up one leading zero, so the width stays: "scan009" splits
    // into "00" and "9", and becomes "0" and "10", thus "scan010". Without zeros the name grows,
    // "scan9" to "scan10".
    if (next.size() > number.size() && !zeros.empty())
      zeros.pop_back();
  }
  return base.substr(0, first) + zeros + next + extension;
}

} // namespace

// Works on the name alone; whether the back exists is for the caller to check.
std::optional<std::string> BackPageName(int nStyle, const std::string &frontName) {
  switch (nStyle) {
  case kPairStyleNumberSuffix:
    for (const char *suffix : {"_1.png", "_1.jpg", "_1.bmp"})
      if (Contains(frontName, suffix))
        return SwapFifthFromEnd(frontName, '2');
    return std::nullopt;
  case kPairStyleLetterSuffix:
    if (!HasImageExtension(frontName))
      return std::nullopt;
    // The back's letter follows the case of the front's, so "001_a.png" looks for "001_b.png" and
    // never for "001_B.png".
    if (Contains(frontName, "_A."))
      return SwapFifthFromEnd(frontName, 'B');
    if (Contains(frontName, "_a."))
      return SwapFifthFromEnd(frontName, 'b');
    return std::nullopt;
  case kPairStyleSequence:
    if (!HasImageExtension(frontName))
      return std::nullopt;
    return NextInSequence(frontName);
  default:
    return std::nullopt;
  }
}

int WalkPairFolder(const std::string &folder, int nStyle, PairWalk &walk,
                   std::list<std::string> &folders) {
  if (nStyle < kPairStyleSequence || nStyle > kPairStyleLetterSuffix)
    return kPairUnknownStyle;
  // Name order: a sequence pairs each front with the file after it, whatever order the
  // file system lists them in.
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  // The error_code forms keep an unreadable folder from throwing: listing ends at the error, and
  // the entries read so far are still paired.
  for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end;
       it.increment(error))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });

  int result = kPairNoneFound;
  int pairs = 0;
  for (const fs::directory_entry &entry : entries) {
    if (walk.keepGoing && !walk.keepGoing())
      break;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.')
      continue;
    std::error_code ignored;
    // The link's own type is tested, so linked folders are not queued and a link cycle cannot keep
    // the caller walking. Linked files still pass the next test, which follows links.
    if (entry.symlink_status(ignored).type() == fs::file_type::directory) {
      folders.push_back(entry.path().string());
      continue;
    }
    if (!entry.is_regular_file(ignored))
      continue;
    const std::string front = entry.path().string();
    // In style 0 each back also looks like a front. With scan001 to scan004, scan001 takes
    // scan002, which is skipped here, and scan003 takes scan004.
    if (walk.usedBacks.count(front))
      continue;
    const std::optional<std::string> backName = BackPageName(nStyle, name);
    if (!backName)
      continue;
    // Built from the same folder path as the listed entries, so its text equals the front path
    // this file has when its own turn comes; the lookup in usedBacks relies on that.
    const fs::path back = fs::path(folder) / *backName;
    if (!fs::is_regular_file(back, ignored))
      continue;
    // Marked before the callback runs, so the back stays used even if onPair returns a negative
    // result.
    walk.usedBacks.insert(back.string());
    result = walk.onPair ? walk.onPair(front, back.string()) : 0;
    if (result < 0)
      return result;
    ++pairs;
  }
  // A walk stopped by keepGoing also ends here, with the last pair's result if there was one.
  return pairs == 0 ? kPairNoneFound : result;
}
