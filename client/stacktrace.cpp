/*
 * Walks call stacks, finds module, function and line for each address, and formats the result as
 * text. There are two paths. CaptureStack walks and symbolizes in one go, using the heap and
 * libdwfl. The signal path is split: PrepareSignalStackWalk sets up the walker, WalkSignalStack
 * fills a caller's array with bare addresses, and the names come afterwards, either from
 * NameSignalFrame, which reads the maps text and the ELF file directly, or from
 * SymbolizeSignalStack through libdwfl. Both paths look up a return address one byte earlier but
 * report it unchanged.
 */
#include "stacktrace.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kUnknown[] = "unknown";

// The walk's result before names are looked up; the flag decides which address Symbolize searches
// for.
struct RawFrame {
  std::uintptr_t address;
  bool exact; // the faulting instruction itself rather than a return address
};

static_assert(sizeof(unw_context_t) == sizeof(ucontext_t),
              "libunwind's context is the signal's ucontext on this platform");

// Called by CaptureStack only: without a signal context it leaves out its own frame and its
// caller's.
[[gnu::noinline]] std::vector<RawFrame> WalkStack(const ucontext_t *context,
                                                  std::size_t maxFrames) {
  std::vector<RawFrame> frames;
  unw_context_t local;
  unw_cursor_t cursor;
  bool fromSignal = context != nullptr;
  if (fromSignal) {
    std::memcpy(&local, context, sizeof(local));
    // The flag tells libunwind that the first address is the interrupted instruction and not a
    // return address, which changes how it looks up that frame's unwind data.
    if (unw_init_local2(&cursor, &local, UNW_INIT_SIGNAL_FRAME) != 0)
      return frames;
  } else {
    if (unw_getcontext(&local) != 0 || unw_init_local(&cursor, &local) != 0)
      return frames;
    // The cursor starts in WalkStack; the first step reaches CaptureStack and the second its
    // caller, which becomes the first frame recorded. Another function in between would need one
    // more step.
    for (int own = 0; own < 2; ++own)
      if (unw_step(&cursor) <= 0)
        return frames;
  }
  do {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
      break;
    // Only the first frame of a signal's context is exact; the frames above it hold return
    // addresses.
    frames.push_back({static_cast<std::uintptr_t>(ip), fromSignal && frames.empty()});
  } while (frames.size() < maxFrames && unw_step(&cursor) > 0);
  return frames;
}

struct DwflDeleter {
  void operator()(Dwfl *dwfl) const { dwfl_end(dwfl); }
};

// Gives null when the process's modules cannot be reported. Symbolize accepts that and still
// returns the address, with "unknown" for the names.
std::unique_ptr<Dwfl, DwflDeleter> OpenProcessSymbols() {
  static char *debuginfoPath = nullptr;
  // Static because libdwfl keeps the pointer to the callbacks for as long as the session lives.
  static const Dwfl_Callbacks callbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = &debuginfoPath,
  };
  std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
  if (!dwfl)
    return nullptr;
  dwfl_report_begin(dwfl.get());
  if (dwfl_linux_proc_report(dwfl.get(), getpid()) != 0 ||
      dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0)
    return nullptr;
  return dwfl;
}

std::string Demangled(const char *symbol) {
  int status = 0;
  // The demangler returns memory from malloc, hence std::free. A name that is not mangled, such as
  // "main", makes it fail and is returned as it stands.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(symbol);
}

std::string BaseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? std::string(slash + 1) : std::string(path);
}

StackFrame Symbolize(Dwfl *dwfl, const RawFrame &raw) {
  // Starts with the values for "not found"; each lookup below replaces its own field only when it
  // succeeds, so a frame may have a module but no line.
  StackFrame frame{raw.address, kUnknown, kUnknown, -1};
  if (dwfl == nullptr)
    return frame;
  // A return address points after the call; the call itself is one byte earlier.
  const Dwarf_Addr pc = raw.exact ? raw.address : raw.address - 1;
  Dwfl_Module *module = dwfl_addrmodule(dwfl, pc);
  if (module == nullptr)
    return frame;
  const char *moduleName =
      dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (moduleName != nullptr && moduleName[0] != '\0')
    frame.module = BaseName(moduleName);
  if (const char *symbol = dwfl_module_addrname(module, pc); symbol != nullptr)
    frame.symbol = Demangled(symbol);
  if (Dwfl_Line *line = dwfl_module_getsrc(module, pc); line != nullptr) {
    int number = 0;
    if (dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr) != nullptr && number > 0)
      frame.line = number;
  }
  return frame;
}

} // namespace

// WalkSignalStack does not set this policy itself, so this call has to come before the first
// signal is handled.
void PrepareSignalStackWalk() {
  // The global cache is shared behind a lock; a handler must not wait for it.
  unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
}

// Returns how many entries of the caller's array were filled, 0 without a context or room. The
// names are left empty for NameSignalFrame to fill.
std::size_t WalkSignalStack(const ucontext_t *context, SignalStackFrame *frames,
                            std::size_t maxFrames) {
  if (context == nullptr || maxFrames == 0)
    return 0;
  unw_context_t local;
  unw_cursor_t cursor;
  std::memcpy(&local, context, sizeof(local));
  if (unw_init_local2(&cursor, &local, UNW_INIT_SIGNAL_FRAME) != 0)
    return 0;
  std::size_t count = 0;
  do {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
      break;
    // Names are found later: the walker's own name lookup allocates.
    SignalStackFrame &frame = frames[count];
    frame.address = static_cast<std::uintptr_t>(ip);
    // The first entry is the interrupted instruction; those after it are return addresses.
    frame.exact = count == 0;
    frame.module[0] = '\0';
    frame.symbol[0] = '\0';
    frame.offset = 0;
    ++count;
  } while (count < maxFrames && unw_step(&cursor) > 0);
  return count;
}

namespace {

// One line of the maps text: "start-end perms offset dev inode path".
struct MapsLine {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t offset = 0;
  const char *path = nullptr; // up to pathEnd; null for an anonymous mapping
  const char *pathEnd = nullptr;
};

// Reads one line and returns the start of the next, or the terminating NUL, which ends the
// callers' loops. "7000-8000 r-xp 1000 08:01 42 /lib/a.so" gives start 0x7000, end 0x8000, offset
// 0x1000 and the path "/lib/a.so".
const char *ParseMapsLine(const char *line, MapsLine &out) {
  const char *end = std::strchr(line, '\n');
  if (end == nullptr)
    end = line + std::strlen(line);
  char *next = nullptr;
  out.start = std::strtoull(line, &next, 16);
  // Without a '-' the end is 0, so the range holds no address.
  out.end = *next == '-' ? std::strtoull(next + 1, &next, 16) : 0;
  while (*next == ' ')
    ++next;
  while (*next != ' ' && next < end) // permissions
    ++next;
  out.offset = std::strtoull(next, &next, 16);
  // The fields before the path contain no slash, so the first one starts it. Anonymous mappings
  // and names like "[stack]" have none and get a null path.
  const char *path = static_cast<const char *>(std::memchr(line, '/', end - line));
  out.path = path;
  out.pathEnd = end;
  return *end == '\0' ? end : end + 1;
}

// The paths are pieces of the maps text without a NUL of their own, so the lengths are compared
// before the bytes.
bool SamePath(const MapsLine &a, const MapsLine &b) {
  return a.path != nullptr && b.path != nullptr && a.pathEnd - a.path == b.pathEnd - b.path &&
         std::memcmp(a.path, b.path, a.pathEnd - a.path) == 0;
}

// The function symbol of the ELF file at path that holds the file-relative address.
bool ElfSymbol(const char *path, std::uintptr_t relative, SignalStackFrame &frame) {
  // Maps the file and searches its tables in place, without building any containers. The frame is
  // written only when a function is found.
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return false;
  struct stat status {};
  void *image = MAP_FAILED;
  // The file must be larger than an ELF header, since the header is read straight from the
  // mapping.
  if (fstat(file, &status) == 0 && status.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr)))
    image = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, file, 0);
  // The mapping stays valid without the descriptor, so one close serves success and failure alike.
  close(file);
  if (image == MAP_FAILED)
    return false;
  const auto *bytes = static_cast<const unsigned char *>(image);
  const std::size_t size = static_cast<std::size_t>(status.st_size);
  const auto *header = static_cast<const Elf64_Ehdr *>(image);
  bool found = false;
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
      header->e_ident[EI_CLASS] == ELFCLASS64 &&
      header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) <= size) {
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(bytes + header->e_shoff);
    // The full table when the file has one, else the dynamic one.
    for (const Elf64_Word type : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (int s = 0; s < header->e_shnum && !found; ++s) {
        const Elf64_Shdr &table = sections[s];
        if (table.sh_type != type || table.sh_link >= header->e_shnum ||
            table.sh_offset + table.sh_size > size)
          continue;
        // A symbol table's sh_link is the index of the section that holds its names.
        const Elf64_Shdr &names = sections[table.sh_link];
        if (names.sh_offset + names.sh_size > size)
          continue;
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(bytes + table.sh_offset);
        const std::size_t count = table.sh_size / sizeof(Elf64_Sym);
        for (std::size_t k = 0; k < count; ++k) {
          const Elf64_Sym &symbol = symbols[k];
          // Skips symbols that are not functions or have no address here, such as imported ones.
          // The range is half-open: a function at 0x1000 of size 0x40 holds 0x1000 to 0x103f.
          if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
              relative < symbol.st_value || relative >= symbol.st_value + symbol.st_size ||
              symbol.st_name >= names.sh_size)
            continue;
          const char *name =
              reinterpret_cast<const char *>(bytes + names.sh_offset + symbol.st_name);
          // Bounded by the rest of the name table and by the field less its NUL; a longer name is
          // cut.
          const std::size_t length = strnlen(
              name, std::min<std::size_t>(names.sh_size - symbol.st_name, sizeof frame.symbol - 1));
          std::memcpy(frame.symbol, name, length);
          frame.symbol[length] = '\0';
          frame.offset = relative - symbol.st_value;
          found = true;
          break;
        }
      }
      if (found)
        break;
    }
  }
  munmap(image, size);
  return found;
}

} // namespace

void NameSignalFrame(const char *maps, SignalStackFrame &frame) {
  // A return address points after the call; the call itself is one byte earlier.
  const std::uintptr_t pc = frame.exact ? frame.address : frame.address - 1;
  // The first pass finds the mapping that holds the address. If that is anonymous or there is
  // none, the frame keeps its empty names.
  MapsLine holder;
  bool held = false;
  for (const char *line = maps; *line != '\0' && !held;) {
    line = ParseMapsLine(line, holder);
    held = pc >= holder.start && pc < holder.end && holder.path != nullptr;
  }
  if (!held)
    return;
  const char *name = holder.path;
  for (const char *c = holder.path; c < holder.pathEnd; ++c)
    if (*c == '/')
      name = c + 1;
  const std::size_t length = std::min<std::size_t>(holder.pathEnd - name, sizeof frame.module - 1);
  std::memcpy(frame.module, name, length);
  frame.module[length] = '\0';
  // Symbols are relative to where the file's first byte is mapped.
  MapsLine first;
  bool based = false;
  for (const char *line = maps; *line != '\0' && !based;) {
    line = ParseMapsLine(line, first);
    // For a file mapped at 0x5000 with offset 0 and at 0x6000 with offset 0x1000, an address of
    // 0x6010 is held by the second mapping, but the first is the base, so ElfSymbol gets 0x1010.
    // The holder may itself be the base.
    based = first.offset == 0 && SamePath(first, holder);
  }
  // open needs a terminated path, and the one in the maps text runs on to the line's end, so it is
  // copied.
  char path[PATH_MAX];
  const std::size_t pathLength =
      std::min<std::size_t>(holder.pathEnd - holder.path, sizeof path - 1);
  std::memcpy(path, holder.path, pathLength);
  path[pathLength] = '\0';
  // Without a base mapping the module name is kept and the symbol stays empty.
  if (based)
    ElfSymbol(path, pc - first.start, frame);
}

// Allocates and opens a libdwfl session, so unlike WalkSignalStack it does not belong inside a
// signal handler. One session serves all frames.
std::vector<StackFrame> SymbolizeSignalStack(const SignalStackFrame *frames, std::size_t count) {
  const auto dwfl = OpenProcessSymbols();
  std::vector<StackFrame> symbolized;
  symbolized.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    symbolized.push_back(Symbolize(dwfl.get(), {frames[i].address, frames[i].exact}));
  return symbolized;
}

// Must not be inlined: WalkStack counts this function as one of the two frames it leaves out.
[[gnu::noinline]] std::vector<StackFrame> CaptureStack(const ucontext_t *context,
                                                       std::size_t maxFrames) {
  const std::vector<RawFrame> raw = WalkStack(context, maxFrames);
  const auto dwfl = OpenProcessSymbols();
  std::vector<StackFrame> frames;
  frames.reserve(raw.size());
  for (const RawFrame &frame : raw)
    frames.push_back(Symbolize(dwfl.get(), frame));
  return frames;
}

std::string FormatStackReport(const std::vector<StackFrame> &frames, std::size_t maxChars) {
  std::string report;
  char line[kStackReportLineChars];
  for (const StackFrame &frame : frames) {
    const std::string module = frame.module.substr(0, kStackReportModuleChars);
    const std::string symbol = frame.symbol.substr(0, kStackReportSymbolChars);
    const int length =
        std::snprintf(line, sizeof line, "[%s][%p]    %s:%d\r\n", module.c_str(),
                      reinterpret_cast<void *>(frame.address), symbol.c_str(), frame.line);
    if (length < 0)
      continue;
    // snprintf returns the length the whole line would have had, so a cut line is limited to what
    // the buffer really holds.
    const std::size_t written = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    // A line goes in whole or not at all, and the first that does not fit ends the report. With
    // 100 characters allowed and lines of 40, two are kept, because a third would make 120.
    if (report.size() + written > maxChars)
      break;
    report.append(line, written);
  }
  return report;
}
