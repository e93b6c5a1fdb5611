/*
 * Turns scan statistics rows into the figures a progress view shows. ScopeOfExam decides which
 * rows count, SumOfCourse and GroupByCounty add them up through AddCounts, and ProgressPercent
 * makes a percentage of two totals. SchoolTable stands apart and serves a search by school name.
 */
#include <content/progressstatistics.h>

#include <content/result/schoolsearch.h>

#include <map>

AreaScope ScopeOfExam(const std::map<std::string, std::string> &examOrgs, const std::string &examId,
                      const std::string &areaId) {
  const auto exam = examOrgs.find(examId);
  AreaScope scope;
  // An exam not in the map, or one run by the user's own area, leaves every row visible; only a
  // differing organisation narrows the scope.
  scope.ownSchoolOnly = exam != examOrgs.end() && exam->second != areaId;
  scope.areaId = areaId;
  return scope;
}

// Ids and names are left alone, so the caller labels the sum.
void AddCounts(_SCAN_STATISTICS &sum, const _SCAN_STATISTICS &record) {
  sum.absentNum += record.absentNum;
  sum.exceptionNum += record.exceptionNum;
  sum.offenderNum += record.offenderNum;
  sum.scanAddNum += record.scanAddNum;
  sum.shouldScanTotal += record.shouldScanTotal;
  sum.scannedTotal += record.scannedTotal;
}

_SCAN_STATISTICS SumOfCourse(const std::list<_SCAN_STATISTICS> &records, const AreaScope &scope,
                             const std::string &courseId, const std::string &courseName) {
  _SCAN_STATISTICS sum;
  sum.examCourseId = courseId;
  sum.examCourseName = courseName;
  for (const _SCAN_STATISTICS &record : records)
    if (scope.Passes(record))
      AddCounts(sum, record);
  return sum;
}

StatisticsList GroupByCounty(const std::list<_SCAN_STATISTICS> &records) {
  std::map<std::string, _SCAN_STATISTICS> groups;
  for (const _SCAN_STATISTICS &record : records) {
    auto [group, added] = groups.try_emplace(record.countyId);
    // The first record of a county names the group; later ones only add their counts.
    if (added) {
      group->second.countyId = record.countyId;
      group->second.countyName = record.countyName;
    }
    AddCounts(group->second, record);
  }
  StatisticsList counties;
  counties.reserve(groups.size());
  for (auto &[id, group] : groups)
    counties.push_back(std::move(group));
  return counties;
}

int ProgressPercent(int scanned, int expected) {
  // Widened before multiplying, since 30,000,000 x 100 would overflow an int. 2 of 3 gives 66, and
  // more scanned than expected gives over 100.
  return expected == 0 ? 0 : static_cast<int>(static_cast<long long>(scanned) * 100 / expected);
}

void SortBySchoolName(StatisticsList &records) {
  SortByNameKey(records, [](const _SCAN_STATISTICS &record) { return record.schoolName; });
}

void SchoolTable::Add(const std::string &name, const std::string &id) {
  // The order list grows only when the map took the name, so both hold the same names and the at()
  // in Matches always finds its entry.
  if (m_ids.try_emplace(name, id).second)
    m_order.push_back(name);
}

void SchoolTable::Clear() {
  m_ids.clear();
  m_order.clear();
}

std::vector<std::pair<std::string, std::string>> SchoolTable::Matches(const std::string &text,
                                                                      std::size_t limit) const {
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string &name : m_order) {
    // Tested before each name, so a limit of 0 finds nothing.
    if (found.size() >= limit)
      break;
    if (name.find(text) != std::string::npos)
      found.emplace_back(name, m_ids.at(name));
  }
  return found;
}
