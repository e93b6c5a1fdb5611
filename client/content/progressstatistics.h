// The figures of the scan progress page: sums of statistics rows, which rows a user of one
// school may see, the county groups, the percentage shown, the order of a school page, and
// the school table its search offers.
#pragma once

#include <records.h>

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using StatisticsList = std::vector<_SCAN_STATISTICS>;

// Whose figures a user may see: all, or (a school-level exam run by another organisation)
// only those of the user's own school.
struct AreaScope {
  bool ownSchoolOnly = false;
  std::string areaId; // the user's own school when ownSchoolOnly

  bool Passes(const _SCAN_STATISTICS &record) const {
    return !ownSchoolOnly || record.schoolId == areaId;
  }
};

// The scope of an exam: `examOrgs` maps school-level exams to their organisation.
AreaScope ScopeOfExam(const std::map<std::string, std::string> &examOrgs, const std::string &examId,
                      const std::string &areaId);

// Adds the counted members (absent, exception, offender, added, expected, scanned).
void AddCounts(_SCAN_STATISTICS &sum, const _SCAN_STATISTICS &record);

// One course's sum over the records the scope passes, named by the course.
_SCAN_STATISTICS SumOfCourse(const std::list<_SCAN_STATISTICS> &records, const AreaScope &scope,
                             const std::string &courseId, const std::string &courseName);

// One record per county id, summed, in ascending order of the county id text.
StatisticsList GroupByCounty(const std::list<_SCAN_STATISTICS> &records);

// scanned x 100 / expected, truncated; 0 when nothing is expected.
int ProgressPercent(int scanned, int expected);

// Ascending by the pinyin of the school names.
void SortBySchoolName(StatisticsList &records);

// The schools the search offers: name to school id, the first id kept for a repeated name,
// listed in the order they were added.
class SchoolTable {
public:
  void Add(const std::string &name, const std::string &id);
  bool Empty() const { return m_order.empty(); }
  std::size_t Size() const { return m_order.size(); }
  void Clear();
  // The entries whose name contains the text (every entry for an empty text), at most
  // `limit`, in table order.
  std::vector<std::pair<std::string, std::string>> Matches(const std::string &text,
                                                           std::size_t limit) const;

private:
  std::unordered_map<std::string, std::string> m_ids;
  std::vector<std::string> m_order;
};
