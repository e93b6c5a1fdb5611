// Reads the printed text of a page title.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

namespace tarnis {

// A text reader: given an image region, the text printed in it.
class TextReader {
public:
  virtual ~TextReader() = default;
  // 0 when the region was read (text may be empty), negative when it could not be.
  virtual int Recognize(const cv::Mat &region, int mode, std::wstring &text) = 0;
  // The same, choosing only among the characters of allowed (a reader that cannot restrict
  // itself reads freely).
  virtual int RecognizeAmong(const cv::Mat &region, int mode, const std::wstring &allowed,
                             std::wstring &text) {
    (void)allowed;
    return Recognize(region, mode, text);
  }
};

// Prepares the process's reader (Tesseract with Chinese and English data unless one was
// installed); 0, or negative when no reader can be made. Reads on several threads run at once,
// each on a Tesseract reader of its own (one more is made when all are busy, up to half the
// cores' worth; past that a read waits for one); an installed reader reads for one caller at a
// time.
int GetLibocr();

// Reads region with the process's reader; text is empty when nothing could be read.
int Recognize(const cv::Mat &region, int mode, std::wstring &text);
// Reads region choosing only among the characters of allowed (every character when empty):
// a known text's look-alike glyphs (末 and 未) cannot be taken for each other.
int Recognize(const cv::Mat &region, int mode, const std::wstring &allowed, std::wstring &text);

// The turn (degrees, counter-clockwise, within three) that levels the printed rows of a region:
// the one whose row profile of ink is sharpest. A host can cut a title level from a page that is
// still askew, rather than cutting the tops off its glyphs.
double LevellingAngle(const cv::Mat &region);

// Installs a reader in place of Tesseract (tests script it); null goes back to Tesseract.
void SetTextReader(std::unique_ptr<TextReader> reader);

// The Tesseract reader, for hosts that want it explicitly.
std::unique_ptr<TextReader> MakeTesseractReader();

} // namespace tarnis
