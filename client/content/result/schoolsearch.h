// Ordering and searching school names for the school choice: names sort by their pinyin,
// and a search keeps the names that hold the typed characters in order.
#pragma once

#include <network/examareas.h>

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The sort key of a name: its first pinyin reading (characters without one kept as they
// are), or its bytes when it is empty. One key per name, so the order is a strict weak one
// also when names with and without Chinese characters mix.
std::string SchoolSortKey(const std::string &name);

// a before b by their keys.
bool SchoolNameLess(const _EXAM_SCHOOL &a, const _EXAM_SCHOOL &b);

// Sorts the items by the sort keys of their names, keeping equal keys in their order, each
// key computed once.
template <class Items, class NameOf> void SortByNameKey(Items &items, NameOf nameOf) {
  using Item = typename Items::value_type;
  std::vector<std::pair<std::string, Item>> keyed;
  keyed.reserve(items.size());
  for (Item &item : items)
    keyed.emplace_back(SchoolSortKey(nameOf(item)), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  auto out = items.begin();
  for (auto &entry : keyed)
    *out++ = std::move(entry.second);
}

// Sorts the schools by SchoolNameLess, keeping equal keys in their order, each key computed
// once.
void SortSchools(std::list<_EXAM_SCHOOL> &schools);

// True when every typed character appears in the text, in order, each after the one before
// (exact characters, no case folding); the typed text is not longer than the text.
bool IsSubsequence(const std::wstring &text, const std::wstring &typed);
