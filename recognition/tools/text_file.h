// The small text files the program reads whole: the template and the area lists.
#pragma once

#include <cstdint>
#include <string>

// A template or area list past this size is no template: the largest real ones are a few
// hundred kilobytes.
constexpr std::uintmax_t kLargestTextFile = 16u << 20;

// Reads a regular file of at most kLargestTextFile bytes; false with a reason naming what
// (for instance "the template file") and the path otherwise.
bool ReadTextFile(const std::string &path, const std::string &what, std::string &text,
                  std::string &error);
