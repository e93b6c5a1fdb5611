/*
 * Keeps a printer's names and settings, and walks a job's labels row by row through the callbacks
 * a printer supplies.
 */
#include <control/printerbase.h>

#include <cstring>

namespace {

// Copies at most 127 characters; the zeroed member arrays supply the terminator. A null name
// leaves the array empty.
void CopyName(char (&to)[128], const char *from) {
  if (from)
    std::strncpy(to, from, sizeof to - 1);
}

} // namespace

PrinterBase::PrinterBase(const char *printerName, const char *portName) {
  CopyName(m_szPrinterName, printerName);
  CopyName(m_szPortName, portName);
}

int PrinterBase::SetLayout(_LABEL_SETTING setting, _LABEL_LAYOUT layout) {
  m_setting = setting;
  m_layout = layout;
  return 0;
}

int PrintLabelRows(const std::vector<std::vector<_STUDENT_LABEL>> &groups, int copies, int column,
                   int initial, const LabelRowSteps &steps) {
  int result = initial;
  for (int copy = 0; copy < copies; ++copy) {
    for (size_t g = 0; g < groups.size(); ++g) {
      const auto &group = groups[g];
      for (size_t i = 0; i < group.size();) {
        if (column == 1) {
          result = steps.single(group[i]);
          i += 1;
        } else if (column == 2) {
          result =
              i + 1 < group.size() ? steps.pair(group[i], group[i + 1]) : steps.single(group[i]);
          i += 2;
        } else {
          break;
        }
        // Leaves this group only; the blank label and the following groups still run.
        if (steps.failed(result))
          break;
      }
      const bool lastGroup = g + 1 == groups.size();
      const bool lastCopy = copy + 1 == copies;
      // Two groups in two copies give three blanks.
      if (!(lastGroup && lastCopy)) {
        result = steps.blank();
        // Called just so that a failed blank is recorded; its answer does not stop the job.
        steps.failed(result);
      }
    }
  }
  return result;
}
