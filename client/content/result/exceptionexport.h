// Copies the image pairs of the batch page's exception papers into a folder the operator
// chose: each front with the back the import paired it with, never over an existing file.
#pragma once

#include <string>
#include <vector>

struct ExceptionExport {
  bool refused = false; // the folder is, or holds, one of the files to copy
  int pairs = 0;        // papers whose front and back were both written
  int fronts = 0;       // papers written without a back (none was found)
  int failed = 0;       // papers of which nothing was written
};

// The fronts' pairs (backs found by the naming style) into the folder: a pair whose names
// the folder already holds goes into its first numbered sub-folder ("2", "3"...) that holds
// neither, so pairs keep their names and an import pairs them again.
ExceptionExport ExportExceptionPairs(const std::vector<std::string> &fronts, int nStyle,
                                     const std::string &folder);
