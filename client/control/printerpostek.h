// The second maker's label printer, driven through its SDK library loaded at run time.
#pragma once

#include <control/printerbase.h>

#include <postek.h>

#include <filesystem>
#include <string>

class PrinterPostek : public PrinterBase {
public:
  // The SDK is loaded from `sdkPath`, by default beside the program.
  PrinterPostek(const char *printerName, const char *portName,
                std::filesystem::path sdkPath = DefaultSdkPath());
  ~PrinterPostek() override;

  int Print(std::string &message, int copies, std::vector<_STUDENT_LABEL> labels) override;

  // 0, -126 when the library is missing, -127 when it lacks an entry point.
  int LoadSdk();
  // The SDK's OpenPort result for the port the port name maps to, or LoadSdk's failure.
  int OpenPort(const char *printerName);
  int ClosePort();
  int PrintSingle(_STUDENT_LABEL label);
  int PrintDouble(_STUDENT_LABEL left, _STUDENT_LABEL right);
  int FeedBlank();

  // "USB001" to "USB003" in any case are ports 7 to 9; anything else is 255.
  static int PortNumber(const std::string &portName);
  static std::filesystem::path DefaultSdkPath();

private:
  struct Sdk;
  int Dots(double millimetres) const;
  int DrawLabel(const _STUDENT_LABEL *labels, int count);
  void FreeSdk();

  std::filesystem::path m_sdkPath;
  void *m_hLibrary = nullptr;
  Sdk *m_sdk = nullptr;
  double m_dpi = 0;
};
