#include "studentarchive.h"

#include <win/path_sanitiser.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <minizip/unzip.h>

namespace {

// The archive's bytes as minizip's read-only file.
struct MemoryFile {
  const std::string *bytes;
  std::size_t position = 0;
};

voidpf OpenMemory(voidpf opaque, const void *, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void *buffer, uLong size) {
  auto *file = static_cast<MemoryFile *>(stream);
  const std::size_t total = file->bytes->size();
  const std::size_t count =
      file->position < total ? std::min<std::size_t>(size, total - file->position) : 0;
  std::memcpy(buffer, file->bytes->data() + file->position, count);
  file->position += count;
  return static_cast<uLong>(count);
}

uLong WriteNothing(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile *>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *file = static_cast<MemoryFile *>(stream);
  const std::size_t total = file->bytes->size();
  std::size_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = file->position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = total;
  if (offset > total || base > total - offset)
    return -1;
  file->position = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorOfMemory(voidpf, voidpf) { return 0; }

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
  MemoryFile file{&archive, 0};
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteNothing;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorOfMemory;
  functions.opaque = &file;
  const std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen2_64("archive", &functions), unzClose);
  if (!zip || unzGoToFirstFile(zip.get()) != UNZ_OK || unzOpenCurrentFile(zip.get()) != UNZ_OK)
    return std::nullopt;
  // Read until the stream ends; the size the header claims is not trusted.
  std::string text;
  char buffer[64 * 1024];
  int read = 0;
  while ((read = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
    if (text.size() + static_cast<std::size_t>(read) > maxBytes) {
      read = -1;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(read));
  }
  // A damaged entry fails its check at the end.
  const int closed = unzCloseCurrentFile(zip.get());
  if (read < 0 || closed != UNZ_OK)
    return std::nullopt;
  return text;
}

std::optional<_STUDENT_INFO> StudentOfElement(const Json::Value &element) {
  if (!element.isObject())
    return std::nullopt;
  _STUDENT_INFO student;
  const Json::Value &category = element["artCategory"];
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
  if (student.examRoomNo.empty())
    student.examRoomNo = kNoExamRoom;
  return student;
}

std::string RoomFolderName(const std::string &schoolName, const std::string &examRoomNo,
                           const std::string &guid) {
  return win::SanitisePathComponent(schoolName + "_" + examRoomNo) + "_[" + guid + "]/";
}
