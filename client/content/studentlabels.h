// What the label page does with its examinee rows, apart from the window: their order,
// the category column, the copies typed, and the imported rows' filters and choices.
#pragma once

#include <records.h>

#include <string>
#include <vector>

inline constexpr char kAllChoice[] = "全部";

// Rooms first (by the rooms' leading numbers, a room without digits counting 0), then the
// rows without a room; in a room, seats by their leading numbers, then the rows without a
// seat; otherwise the order stays.
void SortStudentLabels(std::vector<_STUDENT_LABEL> &students);

// "-" none (and any unknown value), "文科" arts, "理科" science.
const char *CategoryText(int artCategory);

// The copies typed: a base-10 integer after blanks and a sign, read up to the first other
// character; 0 when there is none.
int CopiesFromText(const std::string &text);

// Whether an imported row is of the school ("全部": any), category (0: any) and room
// ("全部": any).
bool IsImportedRowShown(const _STUDENT_LABEL &row, const std::string &school, int category,
                        const std::string &room);

// The school combo's items of an import: "全部" first when it holds several schools or
// rows without one, then each school once in file order, up to the first row without one.
std::vector<std::string> ImportedSchoolChoices(const std::vector<_STUDENT_LABEL> &imported);
// The rooms of the school's rows ("全部": all rows), each once in file order.
std::vector<std::string> ImportedRooms(const std::vector<_STUDENT_LABEL> &imported,
                                       const std::string &school);
