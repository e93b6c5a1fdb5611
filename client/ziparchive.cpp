/*
 * Reads zip archives held in memory and writes new ones to disk, both through minizip. For
 * reading, the constructor gives minizip a table of callbacks that work on one MemoryFile, and
 * each Next call moves one entry forward and inflates it under a size limit. When Next returns
 * nothing, EntryTooLarge tells a refused size from the other endings. WriteZipFile shares only the
 * chunk size with the reader.
 */
#include "ziparchive.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

// The archive's bytes as minizip's file functions see them.
struct MemoryFile {
  std::string bytes;
  std::size_t position = 0;
};

// The opaque pointer comes back as the stream, which is how the other callbacks receive the
// MemoryFile.
voidpf OpenMemory(voidpf opaque, const void *, int) { return opaque; }

// Reads short at the end: with 100 bytes and position 90, a request for 16 returns 10, and the
// next returns 0.
uLong ReadMemory(voidpf, voidpf stream, void *buffer, uLong size) {
  auto *file = static_cast<MemoryFile *>(stream);
  const std::size_t available =
      file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
  const std::size_t count = std::min<std::size_t>(size, available);
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<uLong>(count);
}

uLong WriteNothing(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile *>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *file = static_cast<MemoryFile *>(stream);
  std::size_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = file->position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = file->bytes.size();
  // Position never passes the size, so the subtraction cannot wrap, whereas base + offset could.
  // With 100 bytes and base 90, offset 10 lands on the end and 11 is refused.
  if (offset > file->bytes.size() - base)
    return -1;
  file->position = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorOfMemory(voidpf, voidpf) { return 0; }

constexpr std::size_t kChunk = 64 * 1024;

} // namespace

// Must keep its address while the archive is open, since functions.opaque points at file inside
// it.
struct MemoryZipReader::State {
  MemoryFile file;
  std::size_t maxEntryBytes = 0;
  zlib_filefunc64_def functions{};
  unzFile zip = nullptr;
  bool started = false;
  bool tooLarge = false;
};

MemoryZipReader::MemoryZipReader(std::string bytes, std::size_t maxEntryBytes)
    : m_state(std::make_unique<State>()) {
  m_state->file.bytes = std::move(bytes);
  m_state->maxEntryBytes = maxEntryBytes;
  zlib_filefunc64_def &functions = m_state->functions;
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteNothing;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorOfMemory;
  functions.opaque = &m_state->file;
  m_state->zip = unzOpen2_64("memory", &functions);
}

MemoryZipReader::~MemoryZipReader() {
  if (m_state->zip != nullptr)
    unzClose(m_state->zip);
}

bool MemoryZipReader::IsOpen() const { return m_state->zip != nullptr; }

bool MemoryZipReader::EntryTooLarge() const { return m_state->tooLarge; }

std::optional<ZipEntry> MemoryZipReader::Next(std::size_t maxBytes) {
  m_state->tooLarge = false;
  if (m_state->zip == nullptr)
    return std::nullopt;
  const std::size_t limit = std::min(maxBytes, m_state->maxEntryBytes);
  const int moved =
      m_state->started ? unzGoToNextFile(m_state->zip) : unzGoToFirstFile(m_state->zip);
  // Set after the first move, so later calls advance instead of returning to the first entry.
  m_state->started = true;
  if (moved != UNZ_OK)
    return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(m_state->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  ZipEntry entry;
  entry.name.resize(info.size_filename);
  // The extra byte is the string's own terminator slot, where minizip puts its closing zero.
  if (unzGetCurrentFileInfo64(m_state->zip, &info, entry.name.data(),
                              static_cast<uLong>(entry.name.size() + 1), nullptr, 0, nullptr,
                              0) != UNZ_OK ||
      unzOpenCurrentFile(m_state->zip) != UNZ_OK)
    return std::nullopt;
  // Read in chunks: the size the entry claims is not trusted for an allocation.
  char chunk[kChunk];
  int read = 0;
  while ((read = unzReadCurrentFile(m_state->zip, chunk, sizeof chunk)) > 0) {
    // The bytes kept never exceed the limit, so the subtraction cannot wrap. With a limit of
    // 100000, a first chunk of 65536 leaves room for 34464; exactly that much still passes.
    if (static_cast<std::size_t>(read) > limit - entry.bytes.size()) {
      m_state->tooLarge = true;
      // Closing a partly read entry can succeed, so this value is what makes the entry fail below.
      read = -1;
      break;
    }
    entry.bytes.append(chunk, static_cast<std::size_t>(read));
  }
  // Closing checks the entry's CRC.
  const int closed = unzCloseCurrentFile(m_state->zip);
  if (read < 0 || closed != UNZ_OK)
    return std::nullopt;
  return entry;
}

bool WriteZipFile(const std::filesystem::path &archive, const ZipFileList &files) {
  zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr)
    return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  zip_fileinfo info{};
  // tm_year counts from 1900 while minizip gets the full year (124 becomes 2024); the month stays
  // zero-based in both.
  info.tmz_date = {static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                   static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                   static_cast<uInt>(local.tm_mon),  static_cast<uInt>(local.tm_year + 1900)};
  bool whole = true;
  for (const auto &[name, file] : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in || zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
      whole = false;
      break;
    }
    char chunk[kChunk];
    while (whole && in) {
      // The last read usually fails for being short, yet gcount still holds its bytes: 100000
      // bytes arrive as 65536 and 34464.
      in.read(chunk, sizeof chunk);
      const auto count = static_cast<unsigned>(in.gcount());
      if (count > 0 && zipWriteInFileInZip(zip, chunk, count) != ZIP_OK)
        whole = false;
    }
    // Only eof proves the file was read to its end; a read error also stops the loop.
    whole = whole && in.eof() && zipCloseFileInZip(zip) == ZIP_OK;
    if (!whole)
      break;
  }
  // zipClose stands first so that it runs, and releases the handle, even after a failure.
  return zipClose(zip, nullptr) == ZIP_OK && whole;
}
