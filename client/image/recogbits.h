// The error-kind bits the recognition bridge sets in a paper's mask.
#pragma once

#include "errorkind.h"

// Gives each kind of recognition trouble its own bit, so that one paper's mask can carry several
// at once: bits 10 and 20 together are 1024 + 1048576 = 1049600.
inline constexpr RecogErrorMask kRecogAttachFailed = 1u << 1;
inline constexpr RecogErrorMask kRecogVolumeUnread = 1u << 2;
inline constexpr RecogErrorMask kRecogBarcodeUnread = 1u << 4;
inline constexpr RecogErrorMask kRecogChosenAnomaly = 1u << 9;
inline constexpr RecogErrorMask kRecogObjectiveAnomaly = 1u << 10;
inline constexpr RecogErrorMask kRecogCourseUnmarked = 1u << 11;
inline constexpr RecogErrorMask kRecogAbsentUnjudged = 1u << 12;
inline constexpr RecogErrorMask kRecogOffenderUnjudged = 1u << 13;
inline constexpr RecogErrorMask kRecogFrontAnchors = 1u << 14;
inline constexpr RecogErrorMask kRecogBackAnchors = 1u << 15;
inline constexpr RecogErrorMask kRecogBothAnchors = 1u << 16;
inline constexpr RecogErrorMask kRecogDogEar = 1u << 17;
// Provisional when set: ReadResultPage raises it before the page's choices are read and clears it
// again if no option is marked.
inline constexpr RecogErrorMask kRecogAbsentWithAnswers = 1u << 18;
inline constexpr RecogErrorMask kRecogTitleMismatch = 1u << 19;
inline constexpr RecogErrorMask kRecogBlankQuestion = 1u << 20;
