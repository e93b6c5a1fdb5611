// The number code: an exam number filled in as one bubble per digit column.
#pragma once

#include <climits>
#include <string>

#include <opencv2/core/mat.hpp>

#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// A column gives a digit only when its darkest cell is this dark ...
constexpr double kDigitDarkest = 190.0;
// ... and this much darker than its palest cell ...
constexpr double kDigitContrast = 40.0;
// ... and this much darker than it measures empty (the same cell on the blank template, with the
// grid's paper darkening left out): small cells with their digits printed bold inside differ by
// more than kDigitContrast with nothing filled in.
constexpr double kDigitEmptyDarkening = 50.0;
// A cell that pencil or ink fills (AreaFilled against the paper around it) needs only this much:
// a soft pencil pressed lightly darkens a cell with a bold digit by less than
// kDigitEmptyDarkening, and an empty cell's most common grey is its paper.
constexpr double kFilledDigitDarkening = 25.0;

// Locates the cell near its template box (sideways at most largestShiftX), shrinks it by a tenth
// and measures its mean grey.
void MeasureNumberCell(const cv::Mat &image, const TemplateRect &box, TemplateRect &located,
                       NumberCell &cell, int largestShiftX = INT_MAX);
// Locates and measures every cell of the columns.
void MeasureNumberCells(const cv::Mat &image, std::vector<NumberColumn> &columns);
// Measures every cell of the page's number columns and appends one digit per column that has a
// clearly filled cell; nothing when a column without a digit is darker than empty by half as much
// as the digits are (the number is left to the operator rather than read a digit short). 0.
int JudgeNumberCode(const TemplatePage &page, PaperSlot &slot, std::string &text);

} // namespace quillon
