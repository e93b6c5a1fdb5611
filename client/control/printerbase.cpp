#include <control/printerbase.h>

#include <cstring>

namespace {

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
