// Error-mask bits the scan pages set on a paper themselves, beside the recognition bridge's.
#pragma once

#include <cstdint>

// The exam number was not read, or read but not found among the course's examinees.
inline constexpr std::uint32_t kExamNoUnreadBit = 0x8;
inline constexpr std::uint32_t kStudentMissingBit = 0x10;
inline constexpr std::uint32_t kExamNoNotFoundBit = 0x20;
// Another paper of the batch has this paper's exam number.
inline constexpr std::uint32_t kDuplicateBit = 0x40;
// A paper with one of these does not stand for its examinee: it is not filed in the room map,
// nor a replacement for an earlier paper of the number.
inline constexpr std::uint32_t kUnsureBits = 0x8 | 0x10 | 0x20 | 0x40;
