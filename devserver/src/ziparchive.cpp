/*
 * Turns named byte strings into a zip archive and back without touching the disk. minizip does its
 * input and output through a table of callbacks, and MemoryFunctions points that table at a
 * MemoryFile, which the callbacks receive as their stream. The MemoryFile must therefore outlive
 * the zip handle. MakeZip reports failure by throwing, ReadZip by returning nullopt.
 */
#include <devserver/ziparchive.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace devserver {
namespace {

// A growable buffer that minizip reads and writes through its file functions.
struct MemoryFile {
  std::string bytes;
  // Offset of the next read or write. SeekMemory keeps it within the buffer, and a write may move
  // it past the old end by growing the buffer.
  std::size_t position = 0;
};

// What is returned here is the stream pointer minizip passes to the other callbacks, so the
// MemoryFile set as opaque comes back to them. The file name is ignored.
voidpf OpenMemory(voidpf opaque, const void *, int) { return opaque; }

// Returns fewer bytes than asked for near the end and 0 at the end, as a file read would.
uLong ReadMemory(voidpf, voidpf stream, void *buffer, uLong size) {
  auto *file = static_cast<MemoryFile *>(stream);
  const std::size_t available =
      file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
  const std::size_t count = std::min<std::size_t>(size, available);
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<uLong>(count);
}

// Overwrites in place and grows only when needed, because minizip goes back to fill in an entry's
// header. With 100 bytes held, writing 12 at position 14 keeps the size at 100; writing 12 at
// position 100 makes it 112.
uLong WriteMemory(voidpf, voidpf stream, const void *buffer, uLong size) {
  auto *file = static_cast<MemoryFile *>(stream);
  if (file->bytes.size() < file->position + size)
    file->bytes.resize(file->position + size);
  std::memcpy(file->bytes.data() + file->position, buffer, size);
  file->position += size;
  return size;
}

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile *>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *file = static_cast<MemoryFile *>(stream);
  std::size_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = file->position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = file->bytes.size();
  // The end itself is a valid position, needed for appending. Anything beyond it is refused and
  // leaves the position unchanged.
  if (base + offset > file->bytes.size())
    return -1;
  file->position = base + offset;
  return 0;
}

// Closing frees nothing: the MemoryFile belongs to the caller, and MakeZip still reads its bytes
// afterwards.
int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorOfMemory(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFunctions(MemoryFile &file) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteMemory;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorOfMemory;
  // Only a pointer is stored, so the file must stay in place while the functions are in use.
  functions.opaque = &file;
  return functions;
}

} // namespace

std::string MakeZip(const ZipEntries &entries) {
  MemoryFile file;
  zlib_filefunc64_def functions = MemoryFunctions(file);
  zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr)
    throw std::runtime_error("cannot start a zip archive");
  bool written = true;
  for (const auto &[name, bytes] : entries) {
    zip_fileinfo info{};
    // The chain stops at the first step that fails, and the loop then ends without trying further
    // entries.
    written =
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
        zipCloseFileInZip(zip) == ZIP_OK;
    if (!written)
      break;
  }
  // zipClose stands first so that it runs even after a failed entry and releases the handle. It
  // also writes the archive's directory, so file.bytes is complete only after it.
  if (zipClose(zip, nullptr) != ZIP_OK || !written)
    throw std::runtime_error("cannot write a zip archive");
  return file.bytes;
}

std::optional<ZipEntries> ReadZip(const std::string &bytes) {
  MemoryFile file{bytes, 0};
  zlib_filefunc64_def functions = MemoryFunctions(file);
  // Declared after file, so it is destroyed first and unzClose runs while the buffer still exists.
  // This covers the early returns too; a null handle is not closed.
  const std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen2_64("memory", &functions), unzClose);
  if (zip == nullptr)
    return std::nullopt;
  ZipEntries entries;
  for (int at = unzGoToFirstFile(zip.get()); at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char name[512];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        unzOpenCurrentFile(zip.get()) != UNZ_OK)
      return std::nullopt;
    std::string content(static_cast<std::size_t>(info.uncompressed_size), '\0');
    const int read = content.empty() ? 0
                                     : unzReadCurrentFile(zip.get(), content.data(),
                                                          static_cast<unsigned>(content.size()));
    unzCloseCurrentFile(zip.get());
    // One entry that cannot be read in full makes the whole result nullopt, not a partial list.
    if (read != static_cast<int>(content.size()))
      return std::nullopt;
    entries.emplace_back(name, std::move(content));
  }
  return entries;
}

} // namespace devserver
