// The ZPL label printer: every label is one page of a raw job holding one complete ZPL
// label. Chinese texts are drawn into bitmaps and sent as compressed graphic fields; the exam
// number goes as printer-font text and as a Code 128 barcode.
#pragma once

#include <control/cupsqueues.h>
#include <control/labeltext.h>
#include <control/printerbase.h>

#include <QImage>

#include <cstdint>
#include <string>

class PrinterZebra : public PrinterBase {
public:
  PrinterZebra(const char *printerName, const char *portName,
               LabelTextRenderer renderer = RenderLabelText);
  ~PrinterZebra() override;

  int Print(std::string &message, int copies, std::vector<_STUDENT_LABEL> labels) override;

  // Reads the resolution and opens the job; 0 or -(Win32 error).
  int OpenDoc(const char *printerName);
  // 0 when every byte went out as one page; -1 without an open job.
  static int WriteRaw(CupsRawJob *job, const char *bytes, size_t length);
  int ClosePrinter();
  int PrintSingle(_STUDENT_LABEL label);
  int PrintDouble(_STUDENT_LABEL left, _STUDENT_LABEL right);
  int FeedBlank();
  double Dpi() const { return m_dpi; }

  static std::string ZplHeader();
  static std::string ZplSize(int width, int height);
  // The exam number is the only outside text sent as text: ZPL's command characters in it
  // are sent as hex escapes.
  static std::string ZplText(const std::string &text, const std::string &font, int x, int y,
                             const std::string &orientation, int height, int width);
  std::string ZplTextGraphic(const std::string &text, const std::string &face, int size, int style,
                             int x, int y) const;
  static std::string ZplBarcode(int x, int y, int moduleWidth, int ratio, int height,
                                const std::string &text);
  static std::string ZplEnd();

  std::string TextToGraphic(const std::string &text, const std::string &face, int size,
                            int style) const;
  static std::string BitmapToGfa(const QImage &bitmap);
  static std::string EncodeRows(const uint8_t *bytes, int bytesPerRow, int rows);
  static std::string RepeatCode(int count);

private:
  int Dots(double millimetres) const;
  int SingleWidth() const;
  int WriteLabel(const std::string &zpl);

  LabelTextRenderer m_renderer;
  CupsRawJob m_job;
  double m_dpi = 0;
};
