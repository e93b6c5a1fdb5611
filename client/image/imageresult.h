// The recognition bridge: turns the two page images of one answer sheet into recognised
// answers and error bits, through two recognizers (one per paper volume) set up from the
// course's template. One instance serves one thread and lives for one piece of work.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <fennix.h>
#include <json/value.h>

#include "pageholder.h"
#include "recogbits.h"
#include "recognizer.h"
#include "records.h"

class ImageResult {
public:
  // Recognizers of the recognition library.
  ImageResult();
  // Recognizers from the factory (tests script them).
  explicit ImageResult(const RecognizerFactory &makeRecognizer);
  ~ImageResult();
  ImageResult(const ImageResult &) = delete;
  ImageResult &operator=(const ImageResult &) = delete;

  // Frees the images the recognizers cache. 0.
  int ClearCache();

  // Sets both volumes up from the template text (a JSON array of count page objects, 2 or
  // 4) and its page images by page index (borrowed): 0, or negative; a failed set-up keeps
  // nothing.
  int config_setup(const std::string &templateText, int count, const HGLOBAL pages[]);

  // Recognises a sheet (pages borrowed): 1, or negative. outputs receive the two
  // recognised pages as new JPEG blocks owned by the caller (both null on failure).
  int recog_image(const HGLOBAL pages[2], RecogErrorMask &mask, _RECOG_ANSWER &answers,
                  HGLOBAL outputs[2], int useZxing, int hint);

  // Attaches the sheet with the first volume's template and returns what the library
  // corrected in it, untouched: the attach result.
  int RecogCorrection(const HGLOBAL pages[2], RecogErrorMask &mask, std::string &templateText,
                      std::string &secretAreas, std::string &locations, int &angle, int &swapped);

  bool configured() const { return m_configured; }
  const std::string &strConfig() const { return m_strConfig; }
  int iscolorScan() const { return m_iscolorScan; }

private:
  int QuillonInitImg(int index, const PageHolder &holder, RecogErrorMask &mask,
                     _RECOG_ANSWER &answers, HGLOBAL outputs[2], int useZxing, int hint);
  int EncodePageImage(int index, int page, HGLOBAL &output);

  interfaceP m_fennix;
  std::array<std::unique_ptr<Recognizer>, 2> m_recognizers;
  std::array<_RECOG_ANSWER, 2> m_answerTemplates;
  std::array<bool, 2> m_ready = {false, false}; // the volume's recognizer was set up
  bool m_configured = false;
  std::string m_strConfig;
  int m_iscolorScan = 0;
};

// The scan-place text of a recognised paper.
inline constexpr char kRecogScanPlace[] = "192.168.0.1";
