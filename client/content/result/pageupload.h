// Putting one page image into object storage through the platform client.
#pragma once

#include <string>

#include <win/global_memory.h>

// The course folder of a paper's object keys: for a course id of two ids joined by ':', the
// part after it for category 2, the part before it for any other positive category; the
// whole id otherwise.
std::string UploadCourseFolder(const std::string &courseId, int nCategory);

// Puts the block's bytes as a page image under the exam and course folders: the block's
// length with the image's URL, or negative with `url` unchanged (minus a Win32 error when
// the block cannot be locked). Only the bytes of a successful put count as uploaded.
int PutPageBlock(HGLOBAL block, const std::string &examId, const std::string &courseId,
                 std::string &url);
