/*
 * Gives school names one pinyin key each for sorting, and matches typed characters against a name
 * for searching.
 */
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
  SortByNameKey(schools, [](const _EXAM_SCHOOL &school) { return school.schoolName; });
}

// Takes the earliest match for each character, which leaves the most text for the rest: "bb" in
// "abcb" matches at 1, then from 2 on at 3. Empty typed text matches every name.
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
