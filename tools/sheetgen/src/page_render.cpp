// The blank template pages as printed.
#include <opencv2/imgproc.hpp>

#include "sheetgen/sheet.h"
#include "text_renderer.h"

namespace sheetgen {
namespace {

// OpenCV keeps channels in blue, green, red order, so the 215 in the next constant is its red
// part.
const cv::Scalar kBlack(20, 20, 20);
const cv::Scalar kRed(60, 50, 215);
constexpr const char *kLetters = "ABCDEFGH";

void Outline(cv::Mat &page, const TemplateRect &rect, const cv::Scalar &colour, int thickness) {
  cv::rectangle(page, cv::Point(rect.left, rect.top), cv::Point(rect.right, rect.bottom), colour,
                thickness, cv::LINE_8);
}

// A letter or digit centred in its box, tenths of the box's height high.
void Centred(cv::Mat &page, const TextRenderer &text, const TemplateRect &box,
             const std::string &glyph, const cv::Scalar &colour, int tenths = 8) {
  // The size follows the box but never drops under 6 px: a box 40 px high at 8 tenths gives 32,
  // one 5 px high gives 6.
  const int size = std::max(6, box.Height() * tenths / 10);
  const TextExtent extent = text.Measure(glyph, size);
  // Draw takes the text origin rather than the ink's corner, so the ink offset is taken off again.
  // For a box at 100, 40 px wide, with ink spanning 2 to 21, x is 100 + 10 - 2 = 108 and the ink
  // starts at 110.
  const int x = box.left + (box.Width() - (extent.right - extent.left + 1)) / 2 - extent.left;
  const int y = box.top + (box.Height() - (extent.bottom - extent.top + 1)) / 2 - extent.top;
  text.Draw(page, glyph, cv::Point(x, y), size, colour);
}

// An option bubble or number cell with its letter or digit inside.
void Bubble(cv::Mat &page, const TextRenderer &text, const BubbleSpec &bubble,
            const TemplateRect &box, const std::string &glyph, const cv::Scalar &ink, int line) {
  // A negative printGrey means the page's ink, black or red. Zero and above is a grey level that
  // replaces that ink for both outline and glyph.
  const cv::Scalar colour =
      bubble.printGrey < 0 ? ink : cv::Scalar::all(static_cast<double>(bubble.printGrey));
  if (bubble.round)
    cv::ellipse(
        page,
        cv::RotatedRect(
            cv::Point2f(static_cast<float>(box.CentreX()), static_cast<float>(box.CentreY())),
            cv::Size2f(static_cast<float>(box.Width() - 1), static_cast<float>(box.Height() - 1)),
            0.0f),
        colour, line, cv::LINE_AA);
  else
    Outline(page, box, colour, line);
  // A round bubble's letter fills it.
  Centred(page, text, box, glyph, colour, bubble.round ? 10 : 8);
}

cv::Mat RenderPage(const SheetTemplate &sheet, const PageGeometry &geometry,
                   const TextRenderer &text) {
  const int dpi = sheet.layout.dpi;
  const BubbleSpec &bubble = sheet.layout.bubbles;
  const cv::Scalar ink = sheet.layout.redPrint ? kRed : kBlack;
  // At 300 dpi 0.2 mm rounds to 2 px. At 50 dpi it would round to 0, hence the floor of 1.
  const int line = std::max(1, MmToPx(0.2, dpi));
  cv::Mat page(geometry.height, geometry.width, CV_8UC3, cv::Scalar(255, 255, 255));

  // Anchors are filled in pure black even when the rest of the page prints in red.
  for (const TemplateRect &anchor : geometry.anchors)
    cv::rectangle(page, cv::Point(anchor.left, anchor.top), cv::Point(anchor.right, anchor.bottom),
                  cv::Scalar(0, 0, 0), cv::FILLED);
  text.Draw(page, geometry.title.text, cv::Point(geometry.title.x, geometry.title.baseline),
            geometry.title.sizePx, ink,
            geometry.title.bold ? FontWeight::Bold : FontWeight::Regular);
  for (const TextLabel &label : geometry.labels)
    text.Draw(page, label.text, cv::Point(label.x, label.baseline), label.sizePx, ink);
  for (const TemplateRect &frame : geometry.frames)
    Outline(page, frame, ink, line);
  for (const TemplateRect &box : geometry.writeIns)
    Outline(page, box, ink, line);
  // The digit printed is the cell's index, so a column's cells must be stored from 0 upwards, as
  // the layout code pushes them.
  for (const NumberColumn &column : geometry.numberColumns)
    for (std::size_t digit = 0; digit < column.cells.size(); ++digit)
      Bubble(page, text, bubble, column.cells[digit], std::to_string(digit), ink, line);
  // Letters repeat after H, which keeps the index inside kLetters: a ninth option would read A
  // again.
  for (const ChoiceQuestion &question : geometry.questions)
    for (std::size_t j = 0; j < question.options.size(); ++j)
      Bubble(page, text, bubble, question.options[j], std::string(1, kLetters[j % 8]), ink, line);
  for (const IsolatedBox &box : geometry.boxes)
    Outline(page, box.rect, ink, line);
  return page;
}

} // namespace

// Index 0 is the front and 1 the back, in the order of sheet.pages. Both pages share one renderer.
std::array<cv::Mat, 2> RenderTemplatePages(const SheetTemplate &sheet) {
  const TextRenderer text;
  return {RenderPage(sheet, sheet.pages[0], text), RenderPage(sheet, sheet.pages[1], text)};
}

} // namespace sheetgen
