/*
 * Packs volume and side into one integer key and maps the four valid keys to indexes 0 to 3 and
 * back.
 */
#include "pagekey.h"

int MakePageKey(const std::string &volume, int page) {
  if (volume.empty() || (page != 1 && page != 2))
    return kInvalidPageKey;
  int paper = 0;
  if (volume[0] == 'A')
    paper = 1;
  else if (volume[0] == 'B')
    paper = 2;
  else
    return kInvalidPageKey;
  // Volume "B", page 2: 2 << 16 | 2 = 0x20002, which is kPageKeyBBack.
  return paper << 16 | page;
}

int PageKeyToIndex(int key) {
  // A negative key such as kInvalidPageKey becomes a large unsigned value and falls to the
  // default.
  switch (static_cast<PageKey>(key)) {
  case kPageKeyAFront:
    return 0;
  case kPageKeyABack:
    return 1;
  case kPageKeyBFront:
    return 2;
  case kPageKeyBBack:
    return 3;
  default:
    return -1;
  }
}

int PageIndexToKey(int index) {
  static constexpr PageKey kKeys[] = {kPageKeyAFront, kPageKeyABack, kPageKeyBFront,
                                      kPageKeyBBack};
  if (index < 0 || index > 3)
    return -87;
  return static_cast<int>(kKeys[index]);
}
