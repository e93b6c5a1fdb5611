// What the recognition bridge asks of a recognizer: the library's exported class, or a
// scripted stand-in in tests. The calls and their results are the library's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Quillon.h>

class Recognizer {
public:
  virtual ~Recognizer() = default;

  virtual int config_setup(const std::string &templateText, int count,
                           const IMAGE_INFO images[]) = 0;
  virtual int recog_attach(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                           int reserved, int rotation1) = 0;
  virtual int recog_attach_correction(int count, const IMAGE_INFO scans[],
                                      std::string &templateText, std::string &secretAreas,
                                      std::string &locations, int &angle, int &swapped, int hint,
                                      int rotation0, int reserved, int rotation1) = 0;
  virtual int recog_numberCode(int useZxing) = 0;
  virtual int recog_detect_objects() = 0;
  virtual int recog_fetch(std::string &out) = 0;
  virtual int recog_detect_isolatedOption(int page, int left, int top, int right, int bottom,
                                          int mode) = 0;
  virtual int recog_image(int page, const std::string &extension, std::string &out,
                          const std::vector<int> &parameters) = 0;
  virtual int recog_detach() = 0;
  virtual void recog_clearCache() = 0;
};

// Makes one recognizer; the bridge makes two (one per paper volume).
using RecognizerFactory = std::function<std::unique_ptr<Recognizer>()>;

// A recognizer of the recognition library.
std::unique_ptr<Recognizer> MakeQuillonRecognizer();
