// What the operator is told when a scan ends with a scanner failure.
#pragma once

#include <string>

struct ScanFailure {
  std::string message; // empty: nothing to show (the scan was stopped)
  std::string caption; // the box's caption; empty for a configuration failure without one
};

// The text and caption of a negative scan result. -1223 (stopped) has no text; the
// scanner's configuration failures (-0x20000 once bits 0x7000 are cleared) carry their own
// captions, and those without a row in the table an empty one.
ScanFailure DescribeScanFailure(int nResult);
