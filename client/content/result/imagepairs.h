// How the front and back image files of one sheet are named in a folder to import, and the
// walk that finds the pairs. Styles: 0 sequential numbers (scan001 then scan002), 1 number
// suffixes (001_1 and 001_2), 2 letter suffixes (001_A and 001_B, or _a and _b).
#pragma once

#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>

inline constexpr int kPairStyleSequence = 0;
inline constexpr int kPairStyleNumberSuffix = 1;
inline constexpr int kPairStyleLetterSuffix = 2;

// The back page's file name of a front page's file name in the style, or nothing when the
// name is no front of that style (or, in style 0, has no number to count on from).
std::optional<std::string> BackPageName(int nStyle, const std::string &frontName);

struct PairWalk {
  // Takes one pair (front and back paths): negative stops the walk with that result.
  std::function<int(const std::string &front, const std::string &back)> onPair;
  // Read before each entry: false stops the walk.
  std::function<bool()> keepGoing;
  // Backs already used, by path: never a front again.
  std::set<std::string> usedBacks;
};

inline constexpr int kPairNoneFound = -1000;
inline constexpr int kPairUnknownStyle = -5555;

// Walks one folder in name order: sub-folders are appended to `folders`, regular image files
// are paired by the style. kPairNoneFound when no pair was taken, kPairUnknownStyle, a
// negative onPair result, else the last onPair result.
int WalkPairFolder(const std::string &folder, int nStyle, PairWalk &walk,
                   std::list<std::string> &folders);
