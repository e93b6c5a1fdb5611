// The Win32 error numbers and COM results the platform services report, beyond those of
// last_error.h, and the mapping from POSIX errno values.
#pragma once

#include <win/last_error.h>
#include <win/types.h>

inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;

// COM results: negative on failure.
using HRESULT = LONG;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EU);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057U);

namespace win {

// The Win32 error closest to a POSIX errno value.
DWORD Win32ErrorFromErrno(int error);

// A Win32 error as the negative result helpers return ("-2" for a missing file).
constexpr int Negated(DWORD error) { return -static_cast<int>(error); }

} // namespace win
