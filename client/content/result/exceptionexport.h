// Copies the image pairs of the batch page's exception papers into a folder the
// operator chose: each front with the back the import paired it with.
#pragma once

#include <string>
#include <vector>

struct ExceptionExport {
  int pairs = 0;  // papers whose front and back were both written
  int fronts = 0; // papers written without a back (none was found)
  int failed = 0; // papers of which nothing was written
};

// The fronts' pairs (backs found by the naming style) into the folder.
ExceptionExport ExportExceptionPairs(const std::vector<std::string> &fronts,
                                     int nStyle, const std::string &folder);
