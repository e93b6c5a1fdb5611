// The examinee archive of a course: a zip archive, read in memory, whose first entry is a
// UTF-8 JSON array of examinees.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "records.h"

// The room of examinees the archive lists without one.
inline constexpr char kNoExamRoom[] = "未关联考场";

// An entry inflating beyond this is refused, whatever size the archive claims for it.
inline constexpr std::size_t kStudentArchiveMaxBytes = 64u << 20;

// The first entry's bytes; nothing when the bytes are no zip archive, it holds no entry, or
// the entry does not inflate completely within maxBytes.
std::optional<std::string> UnzipFirstEntry(const std::string &archive,
                                           std::size_t maxBytes = kStudentArchiveMaxBytes);

// One examinee of an array element: an object of strings (classId and className may be
// null) and an integer "artCategory"; an empty room becomes kNoExamRoom. Nothing for an
// element of another shape.
std::optional<_STUDENT_INFO> StudentOfElement(const Json::Value &element);

// The image folder of an exam room's papers: "<school>_<room>_[<guid>]/", the names made
// safe as one folder name.
std::string RoomFolderName(const std::string &schoolName, const std::string &examRoomNo,
                           const std::string &guid);
