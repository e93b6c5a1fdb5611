#include <content/result/schoolsearch.h>

#include <pinyin.h>
#include <textconvert.h>

#include <algorithm>
#include <utility>
#include <vector>

std::string SchoolSortKey(const std::string &name) {
  if (name.empty())
    return name;
  const std::vector<std::string> readings = TextToPinyin(AnsiToWide(name).c_str());
  return readings.empty() ? name : readings.front();
}

bool SchoolNameLess(const _EXAM_SCHOOL &a, const _EXAM_SCHOOL &b) {
  return SchoolSortKey(a.schoolName) < SchoolSortKey(b.schoolName);
}

void SortSchools(std::list<_EXAM_SCHOOL> &schools) {
  std::vector<std::pair<std::string, _EXAM_SCHOOL>> keyed;
  keyed.reserve(schools.size());
  for (_EXAM_SCHOOL &school : schools)
    keyed.emplace_back(SchoolSortKey(school.schoolName), std::move(school));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  schools.clear();
  for (auto &entry : keyed)
    schools.push_back(std::move(entry.second));
}

bool IsSubsequence(const std::wstring &text, const std::wstring &typed) {
  if (typed.size() > text.size())
    return false;
  std::size_t from = 0;
  for (wchar_t c : typed) {
    const std::size_t found = text.find(c, from);
    if (found == std::wstring::npos)
      return false;
    from = found + 1;
  }
  return true;
}
