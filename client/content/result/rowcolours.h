// The colours of the paper rows and what they tell the operator; the submit counts rows by
// them.
#pragma once

#include <errorkind.h>

#include <win/types.h>

#include <string>

inline constexpr DWORD kRowCorrect = 0xFFFFFFFF;
inline constexpr DWORD kRowError = 0xFFFF0000;       // blocks the submit
inline constexpr DWORD kRowException = 0xFFFFA07A;   // to be confirmed
inline constexpr DWORD kRowPlaceholder = 0xFFF3D635; // a room's examinee without a paper

// No error kind, or only the status bits 20 and 21.
bool IsCorrectMask(RecogErrorMask mask);
// The row colour of a paper with the mask.
DWORD RowColour(RecogErrorMask mask);
// The status column: the text of the lowest error kind, empty for a correct paper.
std::string RowStatusText(RecogErrorMask mask);
