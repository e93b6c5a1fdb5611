// A label printer of one job: it keeps the label setting and layout it is given and prints
// the examinee labels.
#pragma once

#include <control/labelsettings.h>
#include <records.h>

#include <functional>
#include <string>
#include <vector>

class PrinterBase {
public:
  virtual ~PrinterBase() = default;
  PrinterBase(const PrinterBase &) = delete;
  PrinterBase &operator=(const PrinterBase &) = delete;

  // Prints every label `copies` times; the message tells the user what failed.
  virtual int Print(std::string &message, int copies, std::vector<_STUDENT_LABEL> labels) = 0;
  // Keeps both; 0.
  virtual int SetLayout(_LABEL_SETTING setting, _LABEL_LAYOUT layout);

protected:
  PrinterBase(const char *printerName, const char *portName);

  char m_szPrinterName[128] = {};
  char m_szPortName[128] = {};
  _LABEL_SETTING m_setting;
  _LABEL_LAYOUT m_layout;
};

// The steps a printer takes for the rows of a job, and how it judges and records a failed one.
struct LabelRowSteps {
  std::function<int(const _STUDENT_LABEL &)> single;
  std::function<int(const _STUDENT_LABEL &, const _STUDENT_LABEL &)> pair;
  std::function<int()> blank;
  // True when the result is a failure (the step records it).
  std::function<bool(int)> failed;
};

// Prints every group `copies` times: one label a row, or two side by side with a group's odd
// last label alone; a column setting other than 1 or 2 prints nothing. A failed row ends its
// group; a blank label follows every group but the last of the last copy. Returns the last
// step's result, or `initial` when no step ran.
int PrintLabelRows(const std::vector<std::vector<_STUDENT_LABEL>> &groups, int copies, int column,
                   int initial, const LabelRowSteps &steps);
