// A label printer of one job: it keeps the label setting and layout it is given and prints
// the examinee labels.
#pragma once

#include <control/labelsettings.h>
#include <records.h>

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
