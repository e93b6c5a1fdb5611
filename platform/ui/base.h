// Basic types of the window toolkit: its text type, character aliases, geometry helpers and
// the text-style flags that controls take from skins.
#pragma once

#include <win/types.h>

#include <cstdarg>
#include <string>
#include <string_view>

#ifndef _T
// Text here is plain char, so the macro leaves its literal as it is.
#define _T(x) x
#endif

// Text-style flags of labels and list cells (the values of the GDI DrawText flags).
inline constexpr UINT DT_TOP = 0x0000;
// Zero, like DT_TOP: it cannot be tested with &, only inferred from DT_CENTER and DT_RIGHT both
// being absent.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_EDITCONTROL = 0x2000;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

namespace DuiLib {

using TCHAR = char;
using LPCTSTR = const char *;
using LPTSTR = char *;

// The toolkit's text: UTF-8, with the helper calls callers expect.
class CDuiString : public std::string {
public:
  using std::string::string;
  // Declared because the other constructors suppress the implicit one, and inherited constructors
  // do not include it.
  CDuiString() = default;
  CDuiString(const std::string &text) : std::string(text) {}
  CDuiString(std::string &&text) : std::string(std::move(text)) {}
  // Null becomes empty text; std::string's own constructor must not be given null.
  CDuiString(const char *text) : std::string(text ? text : "") {}
  CDuiString(std::string_view text) : std::string(text) {}

  const char *GetData() const { return c_str(); }
  // Counts bytes, not characters, so a UTF-8 letter outside ASCII adds two or more.
  int GetLength() const { return static_cast<int>(size()); }
  bool IsEmpty() const { return empty(); }
  void Empty() { clear(); }
  void Assign(const char *text) { assign(text ? text : ""); }
  void Append(const char *text) { append(text ? text : ""); }
  int Compare(const char *text) const { return compare(text ? text : ""); }
  int CompareNoCase(const char *text) const;
  CDuiString Left(int length) const { return CDuiString(substr(0, ClampLength(length))); }
  // The default length of -1, like other negative ones, takes everything from position on.
  CDuiString Mid(int position, int length = -1) const;
  CDuiString Right(int length) const;
  int Find(char ch, int start = 0) const;
  int Find(const char *text, int start = 0) const;
  int Replace(const char *from, const char *to);
  void MakeUpper();
  void MakeLower();
  // Replaces the text and returns its new length in bytes. Arguments must match the format as in
  // printf, so a CDuiString goes in as GetData().
  int Format(const char *format, ...);
  int SmallFormat(const char *format, ...);

private:
  // Without this a negative length would convert to a huge size_t and select the whole text.
  size_t ClampLength(int length) const { return length < 0 ? 0 : static_cast<size_t>(length); }
};

// Case-insensitive ASCII comparison, as the skin builder compares names.
bool EqualsNoCase(std::string_view a, std::string_view b);

inline LONG RectWidth(const RECT &rc) { return rc.right - rc.left; }
inline LONG RectHeight(const RECT &rc) { return rc.bottom - rc.top; }
// Inverted rectangles count as empty too.
inline bool RectEmpty(const RECT &rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }
// The right and bottom edges lie outside, so neighbours that share an edge do not both claim a
// point: x = 10 is outside 0..10 but inside 10..20.
inline bool PtInRect(const RECT &rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
inline bool operator==(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline RECT MakeRect(LONG left, LONG top, LONG right, LONG bottom) {
  RECT rc;
  rc.left = left;
  rc.top = top;
  rc.right = right;
  rc.bottom = bottom;
  return rc;
}

} // namespace DuiLib
