// The private entries of TZQuillon that the command-line program and the tests use, in one
// place: the class names QuillonTools its friend.
#pragma once

#include <string>

#include <opencv2/core/types.hpp>

#include "Quillon.h"

struct QuillonTools {
  // The engine record, for tests built with the library's internals.
  static RecogEngine &Engine(TZQuillon &recognizer);

  static std::string Barcode(TZQuillon &recognizer);
  static void Answers(TZQuillon &recognizer, Answer_ &answer);
  // Pool blocks in use and blocks free.
  static int Used(TZQuillon &recognizer);
  static int Free(TZQuillon &recognizer);
  // Registers the stored pages again (RedressImage).
  static int Redress(TZQuillon &recognizer);
  static void SetTempDir(TZQuillon &recognizer, const std::string &folder);

  // Set-up and attach from encoded image bytes; the sized forms announce each image's size and
  // decode it as a 3-channel image converted to grey.
  static int InitTemplate(TZQuillon &recognizer, const std::string &templateText,
                          const std::string &front, const std::string &back);
  static int InitTemplateSized(TZQuillon &recognizer, const std::string &templateText,
                               const std::string &front, cv::Size frontSize,
                               const std::string &back, cv::Size backSize);
  // The images are named "a.png" and "b.png", with debug folder folder.
  static int InitImages(TZQuillon &recognizer, const std::string &first, const std::string &second,
                        const std::string &folder);
  static int InitImagesSized(TZQuillon &recognizer, const std::string &first, cv::Size firstSize,
                             const std::string &second, cv::Size secondSize);
};
