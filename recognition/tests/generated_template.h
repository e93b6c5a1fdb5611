// A generated answer-sheet template for tests that drive the library on generated sheets, and
// a title reader that answers with a fixed text (the library's own work without Tesseract's).
#pragma once

#include <array>
#include <string>

#include <opencv2/core/mat.hpp>

#include "sheetgen/corpus.h"
#include "tarnis.h"

struct GeneratedTemplate {
  sheetgen::SheetTemplate sheet;
  std::string json;             // the template text
  std::array<cv::Mat, 2> blank; // the blank front and back pages
  std::wstring title;           // page 0's title text

  // Places a built-in layout (or the one given) and writes its template through a one-sheet
  // corpus.
  explicit GeneratedTemplate(const std::string &layoutName);
  explicit GeneratedTemplate(const sheetgen::LayoutSpec &layout);
};

// Likeness of two pages (grey or BGR): the normalised correlation of quarter-size grey copies,
// b brought to a's size.
double Likeness(const cv::Mat &a, const cv::Mat &b);

class FixedTitleReader : public tarnis::TextReader {
public:
  explicit FixedTitleReader(std::wstring text) : m_text(std::move(text)) {}
  int Recognize(const cv::Mat &, int, std::wstring &text) override {
    text = m_text;
    return 0;
  }

private:
  std::wstring m_text;
};
