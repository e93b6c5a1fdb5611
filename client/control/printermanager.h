// Finds the installed label printers of the supported models and runs a job on one of them
// with the printer class its model needs.
#pragma once

#include <control/labelsettings.h>
#include <records.h>

#include <list>
#include <string>
#include <vector>

// The name a printer is shown and matched by: its first 31 characters.
inline constexpr int kDeviceNameLength = 32;

struct _PRINTER_ENTRY {
  char serverName[128];
  char printerName[128]; // the queue's full name, which jobs go to
  char shareName[128];
  char portName[128]; // the queue's device address
  char driverName[128];
  char comment[128];
  char location[128];
  char dmDeviceName[kDeviceNameLength];
  char printProcessor[128];
};

enum PrinterKind { kPrinterNone = 0, kPrinterZebra = 1, kPrinterPostek = 2 };

struct PrinterModel {
  const char *driverName;
  int kind;
};

extern const PrinterModel g_PrinterModels[3];

class PrinterManager {
public:
  // The number of entries, or -(Win32 error) when the printers cannot be listed.
  int EnumPrinters(std::list<_PRINTER_ENTRY> &entries) const;
  // 0, or a negative result with the message for the user.
  int Print(std::string &message, const char *printerName, const char *portName, int copies,
            std::vector<_STUDENT_LABEL> labels);
  int SetLayout(int width, int height, int column, int courseClass, int unprintable0,
                int unprintable1, int unprintable2, int unprintable3);
  // 0; the name of size 0 to 6, null for any other index.
  int GetLabelSizeName(int index, const char *&name) const;

  const _LABEL_SETTING &Setting() const { return m_setting; }
  const _LABEL_LAYOUT &Layout() const { return m_layout; }

private:
  _LABEL_LAYOUT m_layout{};
  _LABEL_SETTING m_setting{};
};
