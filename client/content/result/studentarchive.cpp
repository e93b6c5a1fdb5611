/*
 * Unpacks the examinee list in memory, checks each list element field by field and names the image
 * folder of a room. An element is taken whole or not at all: the first field of a wrong type ends
 * the reading with nothing.
 */
#include "studentarchive.h"

#include <win/path_sanitiser.h>

#include "ziparchive.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A missing key reads as null, so isMember tells it from a written null: missing gives an empty
// text for each field, a written null only where nullable is set, and a number or object gives
// nothing.
std::optional<std::string> TextField(const Json::Value &element, const char *key, bool nullable) {
  const Json::Value &value = element[key];
  if (value.isString())
    return value.asString();
  if (value.isNull() && (nullable || !element.isMember(key)))
    return std::string();
  return std::nullopt;
}

} // namespace

std::optional<std::string> UnzipFirstEntry(const std::string &archive, std::size_t maxBytes) {
  MemoryZipReader reader(archive, maxBytes);
  std::optional<ZipEntry> entry = reader.Next();
  if (!entry)
    return std::nullopt;
  return std::move(entry->bytes);
}

std::optional<_STUDENT_INFO> StudentOfElement(const Json::Value &element) {
  if (!element.isObject())
    return std::nullopt;
  _STUDENT_INFO student;
  const Json::Value &category = element["artCategory"];
  // A missing or null category leaves the field as a new _STUDENT_INFO has it; a value such as "2"
  // in quotes refuses the element.
  if (category.isInt())
    student.nCategory = category.asInt();
  else if (!category.isNull())
    return std::nullopt;
  const std::pair<const char *, std::string *> texts[] = {
      {"examNo", &student.examNo},         {"name", &student.name},
      {"schoolId", &student.schoolId},     {"schoolName", &student.schoolName},
      {"examRoomNo", &student.examRoomNo}, {"seatNo", &student.seatNo}};
  for (const auto &[key, field] : texts) {
    std::optional<std::string> text = TextField(element, key, false);
    if (!text)
      return std::nullopt;
    *field = std::move(*text);
  }
  for (const auto &[key, field] :
       {std::pair{"classId", &student.classId}, std::pair{"className", &student.className}}) {
    std::optional<std::string> text = TextField(element, key, true);
    if (!text)
      return std::nullopt;
    *field = std::move(*text);
  }
  // Runs after the texts are read, so that a missing room and an empty one end up the same.
  if (student.examRoomNo.empty())
    student.examRoomNo = kNoExamRoom;
  return student;
}

std::string RoomFolderName(const std::string &schoolName, const std::string &examRoomNo,
                           const std::string &guid) {
  // School and room are joined before the cleaning, so they count as one folder name; the closing
  // slash comes after it because it must stay a separator.
  return win::SanitisePathComponent(schoolName + "_" + examRoomNo) + "_[" + guid + "]/";
}
