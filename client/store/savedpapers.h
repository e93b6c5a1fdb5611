// The paper-scan page's statements on the papers a scan saved: which numbers are saved, one
// paper's row, removing a paper and writing a paper's row under another examinee. Each
// writer changes its recogs row and the scan's counters in one transaction; every failure
// throws what LocalDatabase throws.
#pragma once

#include <store/localdatabase.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One saved paper as the page reads it back.
struct SavedPaper {
  std::int64_t id = 0;
  std::string examNo;
  std::string image1;
  std::string image2;
  bool uploaded = false;             // its result went to the platform
  std::optional<std::int64_t> state; // the paper's error-kind mask
  std::string resultJson;
};

// The numbers among `numbers` that the scan holds papers of, in the store's order.
std::vector<std::string> SavedNumbers(LocalDatabase &db, std::int64_t scanId,
                                      const std::vector<std::string> &numbers);

// The scan's saved papers of the numbers (at most one each).
std::vector<SavedPaper> SavedPapersOf(LocalDatabase &db, std::int64_t scanId,
                                      const std::vector<std::string> &numbers);

// Deletes the paper's row; the scan has one paper fewer, and one fewer to upload when the
// paper had not been uploaded.
void DeleteSavedPaper(LocalDatabase &db, std::int64_t scanId, const std::string &examNo,
                      bool uploaded);

// What a saved paper becomes under another examinee.
struct MovedPaper {
  std::string examNo;
  std::string name;
  std::string examRoom;
  std::string resultJson;
};

// Writes the source's images and state with the moved paper's result: a new row for a number
// without one (a paper more, and one more to upload), or over the target row, which then
// waits for upload again (one more to upload when it had been uploaded). The source row is
// left as it is.
void WriteMovedPaper(LocalDatabase &db, std::int64_t scanId, const SavedPaper &source,
                     const std::optional<SavedPaper> &target, const MovedPaper &moved);

// A scanned paper's row: new for its number (a paper more, and one more to upload), or over
// the number's saved row, whose uploaded page URLs are dropped and which waits for upload
// again. The row's name and room are kept when it is rewritten.
void WriteScannedPaper(LocalDatabase &db, std::int64_t scanId, const SavedPaper &scanned,
                       const std::optional<SavedPaper> &existing, const MovedPaper &paper);
