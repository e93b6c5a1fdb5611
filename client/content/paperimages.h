// The page images of a paper on the platform: its image URLs by course and exam number, each
// downloaded from object storage and decoded. Runs on a pool thread.
#pragma once

#include <imagehelpers.h>

#include <string>
#include <vector>

// The encoded page files of a paper as listed, with the URLs they came from.
struct PaperImageFiles {
  int result = 0; // the number of URLs listed, or the first failure's negative result
  std::string message;
  std::vector<std::string> urls;  // every listed URL, in page order
  std::vector<std::string> files; // the pages fetched, in page order
};

// Lists and downloads the paper's pages; a download that fails ends the fetch, the pages
// before it stay.
PaperImageFiles FetchPaperImageFiles(const std::string &courseId, const std::string &examNo);

// Fills `images` in page order: the number of URLs listed (0 for a paper without images), or
// the first failure's negative result with its message. A download or decode that fails ends
// the fetch; the images before it stay.
int FetchPaperImages(std::string &message, const std::string &courseId, const std::string &examNo,
                     std::vector<SharedBitmap> &images);
