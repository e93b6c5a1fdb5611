/*
 * Converts text between code pages in two steps through iconv: Decode turns bytes into UTF-32 code
 * points, and Encode turns code points into the target's bytes. The public functions chain the
 * two, or use one alone when one side is wide text. Each step opens its own iconv handle, so calls
 * share no conversion state. Where iconv stops at bad input, the loops put in a substitute, step
 * over that input and go on.
 */
#include <win/code_page.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include <iconv.h>

namespace win {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-32LE is the host order here");
// The wide conversions copy element by element between wstring and u32string, which a 16-bit
// wchar_t would truncate.
static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per wchar_t");

constexpr char32_t kReplacementChar = 0xFFFD;
constexpr char kUnmappableChar = '?';
constexpr unsigned kCodePageUtf16 = 1200;

// Numbers without a case become iconv's CP names, so 1252 gives CP1252. A name iconv does not know
// makes Decode and Encode return empty text.
std::string EncodingName(unsigned codePage) {
  switch (codePage) {
  case CP_ACP:
  case CP_OEMCP:
  case CP_UTF8:
    return "UTF-8";
  case kCodePageGbk:
    return "GBK";
  case kCodePageUtf16:
    return "UTF-16LE";
  default:
    return "CP" + std::to_string(codePage);
  }
}

class IconvHandle {
public:
  IconvHandle(const std::string &to, const std::string &from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~IconvHandle() {
    if (valid())
      iconv_close(handle_);
  }
  IconvHandle(const IconvHandle &) = delete;
  IconvHandle &operator=(const IconvHandle &) = delete;

  // iconv_open reports failure as -1 cast to iconv_t, not as null, and such a handle must not
  // reach iconv_close.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }
  void reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

private:
  iconv_t handle_;
};

std::u32string Decode(std::string_view text, unsigned codePage) {
  std::u32string out;
  if (text.empty())
    return out;
  IconvHandle cd("UTF-32LE", EncodingName(codePage));
  if (!cd.valid())
    return out;
  out.reserve(text.size());
  char *src = const_cast<char *>(text.data());
  std::size_t srcLeft = text.size();
  std::array<char32_t, 1024> buffer;
  while (srcLeft > 0) {
    char *dst = reinterpret_cast<char *>(buffer.data());
    std::size_t dstLeft = sizeof(buffer);
    const std::size_t result = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    // Saved before append, whose allocation may change errno. E2BIG only means the buffer is full:
    // src has already moved on, so the loop simply goes round again.
    const int error = errno;
    // dstLeft counts bytes: with 4084 of 4096 left, 12 bytes were written, which is 3 code points.
    out.append(buffer.data(), (sizeof(buffer) - dstLeft) / sizeof(char32_t));
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      // An invalid or truncated sequence: one byte becomes one replacement character.
      out.push_back(kReplacementChar);
      ++src;
      --srcLeft;
      cd.reset();
    }
  }
  return out;
}

std::string Encode(std::u32string_view text, unsigned codePage) {
  std::string out;
  if (text.empty())
    return out;
  IconvHandle cd(EncodingName(codePage), "UTF-32LE");
  if (!cd.valid())
    return out;
  out.reserve(text.size() * 2);
  char *src = reinterpret_cast<char *>(const_cast<char32_t *>(text.data()));
  std::size_t srcLeft = text.size() * sizeof(char32_t);
  std::array<char, 4096> buffer;
  while (srcLeft > 0) {
    char *dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    const std::size_t result = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    const int error = errno;
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      if (srcLeft < sizeof(char32_t))
        break;
      // iconv leaves src at the code point it could not convert, so stepping over one whole
      // char32_t keeps the input aligned.
      out.push_back(kUnmappableChar);
      src += sizeof(char32_t);
      srcLeft -= sizeof(char32_t);
      cd.reset();
    }
  }
  return out;
}

} // namespace

std::wstring MultiByteToWide(std::string_view text, unsigned codePage) {
  const std::u32string decoded = Decode(text, codePage);
  return std::wstring(decoded.begin(), decoded.end());
}

std::string WideToMultiByte(std::wstring_view text, unsigned codePage) {
  const std::u32string wide(text.begin(), text.end());
  return Encode(wide, codePage);
}

std::string ConvertCodePage(std::string_view text, unsigned fromCodePage, unsigned toCodePage) {
  return Encode(Decode(text, fromCodePage), toCodePage);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  const std::string bytes = Encode(Decode(text, CP_UTF8), kCodePageUtf16);
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  const std::string_view bytes(reinterpret_cast<const char *>(text.data()), text.size() * 2);
  return Encode(Decode(bytes, kCodePageUtf16), CP_UTF8);
}

// For an A followed by one Chinese character, 4 UTF-8 bytes decode to 2 code points and encode to
// 1 + 2 = 3 bytes.
std::size_t GbkByteLength(std::string_view utf8) {
  return ConvertCodePage(utf8, CP_UTF8, kCodePageGbk).size();
}

} // namespace win
