// The recognition bridge: turns the two page images of one answer sheet into recognised
// answers and error bits, through two recognizers (one per paper volume) set up from the
// course's template. One instance serves one thread and lives for one piece of work; what it set
// up goes to a set-up cache when it ends, and the next instance set up from the same template
// takes it from there instead of setting the template up again.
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
#include "setupcache.h"

class ImageResult {
public:
  // Recognizers of the recognition library, set-ups kept in the process's cache.
  ImageResult();
  // Recognizers from the factory (tests script them), set-ups kept in the given cache or none.
  explicit ImageResult(const RecognizerFactory &makeRecognizer, SetupCache *cache = nullptr);
  ~ImageResult();
  ImageResult(const ImageResult &) = delete;
  ImageResult &operator=(const ImageResult &) = delete;

  // Frees the images the recognizers cache (the set-up is then not kept). 0.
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

  // Two fresh recognizers from the factory, nothing set up.
  std::unique_ptr<TemplateSetup> FreshSetup() const;
  // Hands a whole set-up to the cache; false (and nothing handed) when there is none.
  bool KeepSetup();

  interfaceP m_fennix;
  RecognizerFactory m_makeRecognizer;
  SetupCache *m_cache;
  std::unique_ptr<TemplateSetup> m_setup; // recognizers, answer templates and ready flags
  TemplateKeyRef m_key;                   // of the template set up, while it may be kept
  bool m_configured = false;
  std::string m_strConfig;
  int m_iscolorScan = 0;
};

// The scan-place text of a recognised paper.
inline constexpr char kRecogScanPlace[] = "192.168.0.1";
