/*
 * Orders, filters and summarises examinee rows without keeping any state between calls. Rooms and
 * seats are compared as numbers when sorting but as exact text when filtering, so "3" and "03"
 * sort as equals yet are different rooms to choose from.
 */
#include <content/studentlabels.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

namespace {

// "12A" gives 12 and a text without leading digits gives 0. A number too large for long is held at
// its limit, so two such texts compare as equal.
long LeadingNumber(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

// Whether a sorts before b when only one of them has the text.
int PresenceOrder(const std::string &a, const std::string &b) {
  if (a.empty() == b.empty())
    return 0;
  return a.empty() ? 1 : -1;
}

} // namespace

// Numeric comparison puts room "3" before room "12". Two rows that both lack a room compare as
// equal without a look at their seats, and the stable sort keeps their order.
void SortStudentLabels(std::vector<_STUDENT_LABEL> &students) {
  std::stable_sort(students.begin(), students.end(),
                   [](const _STUDENT_LABEL &a, const _STUDENT_LABEL &b) {
                     if (const int order = PresenceOrder(a.examRoomNo, b.examRoomNo))
                       return order < 0;
                     if (a.examRoomNo.empty())
                       return false;
                     const long roomA = LeadingNumber(a.examRoomNo);
                     const long roomB = LeadingNumber(b.examRoomNo);
                     if (roomA != roomB)
                       return roomA < roomB;
                     if (const int order = PresenceOrder(a.seatNo, b.seatNo))
                       return order < 0;
                     if (a.seatNo.empty())
                       return false;
                     return LeadingNumber(a.seatNo) < LeadingNumber(b.seatNo);
                   });
}

const char *CategoryText(int artCategory) {
  switch (artCategory) {
  case 1:
    return "文科";
  case 2:
    return "理科";
  default:
    return "-";
  }
}

// strtol sets errno only on failure, so it is cleared first. Values outside int are held at its
// limits whatever the width of long: "3000000000" gives INT_MAX.
int CopiesFromText(const std::string &text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT_MAX)
    return value > 0 ? INT_MAX : INT_MIN;
  return static_cast<int>(std::max<long>(value, INT_MIN));
}

bool IsImportedRowShown(const _STUDENT_LABEL &row, const std::string &school, int category,
                        const std::string &room) {
  return (school == kAllChoice || row.schoolName == school) &&
         (category == 0 || row.artCategory == category) &&
         (room == kAllChoice || row.examRoomNo == room);
}

// Rows of schools A, B, none, C give "全部", A, B; rows of A alone give just A, and no rows give an
// empty list.
std::vector<std::string> ImportedSchoolChoices(const std::vector<_STUDENT_LABEL> &imported) {
  std::vector<std::string> schools;
  std::set<std::string> seen;
  bool unnamed = false;
  for (const _STUDENT_LABEL &row : imported) {
    if (row.schoolName.empty()) {
      unnamed = true;
      break;
    }
    if (seen.insert(row.schoolName).second)
      schools.push_back(row.schoolName);
  }
  if (schools.size() > 1 || unnamed)
    schools.insert(schools.begin(), kAllChoice);
  return schools;
}

// Rows without a room add one empty string to the list.
std::vector<std::string> ImportedRooms(const std::vector<_STUDENT_LABEL> &imported,
                                       const std::string &school) {
  std::vector<std::string> rooms;
  std::set<std::string> seen;
  for (const _STUDENT_LABEL &row : imported)
    if ((school == kAllChoice || row.schoolName == school) && seen.insert(row.examRoomNo).second)
      rooms.push_back(row.examRoomNo);
  return rooms;
}
