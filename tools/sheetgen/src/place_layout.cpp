// Places a layout on its pages. Lengths are worked out in millimetres and converted to pixels
// per element, so equal boxes stay equal in size whatever the resolution.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "sheetgen/sheet_template.h"
#include "text_renderer.h"

namespace sheetgen {
namespace {

// All of these are millimetres, apart from kQuestionsPerBlock, which is a count.
constexpr double kAnchorWidth = 6.0;
constexpr double kAnchorHeight = 4.0;
constexpr double kMarginX = 16.0;
constexpr double kMarginTop = 16.0;
constexpr double kMarginBottom = 18.0;
constexpr double kCaptionSize = 3.2;
constexpr double kNumberSize = 3.0;
constexpr double kMarkBoxWidth = 7.0;
constexpr double kMarkBoxHeight = 4.5;
constexpr int kQuestionsPerBlock = 5;

// Works through a layout from top to bottom with a running y per page, in millimetres. Each Place
// method appends finished pixel rectangles and labels to a PageGeometry, and those that use up
// height pass on the y where the next one may start. Content that does not fit in the header,
// title, choice or elective steps throws std::invalid_argument.
class Placer {
public:
  explicit Placer(const LayoutSpec &layout)
      : layout_(layout), dpi_(layout.dpi), bubbleWidth_(layout.bubbles.widthMm),
        bubbleHeight_(layout.bubbles.heightMm) {}

  // The order matters. Titles come first because their bottom edge sets the starting y of each
  // page, and the answer frames come last because they take whatever height the other parts leave.
  SheetTemplate Place() {
    SheetTemplate sheet;
    sheet.layout = layout_;
    for (int side = 0; side < 2; ++side) {
      PageGeometry &page = sheet.pages[side];
      page.width = MmToPx(layout_.widthMm, dpi_);
      page.height = MmToPx(layout_.heightMm, dpi_);
      PlaceAnchors(page, side == 0 ? layout_.frontAnchors : layout_.backAnchors);
      PlaceTitle(page, side == 0 ? layout_.frontTitle : layout_.backTitle);
    }
    double y = PlaceHeader(sheet.pages[0], Bottom(sheet.pages[0].titleRect) + 4.0);
    double backY = Bottom(sheet.pages[1].titleRect) + 4.0;
    // Both cursors go in by reference and come back below the last block on their page, so the
    // electives and answer frames that follow do not overlap the questions.
    PlaceChoices(sheet.pages, y, backY);
    backY = PlaceElectives(sheet.pages[1], backY);
    PlaceAnswerFrames(sheet.pages[0], y, 1);
    PlaceAnswerFrames(sheet.pages[1], backY, 2);
    return sheet;
  }

private:
  // A reference, not a copy: the LayoutSpec must outlive the Placer.
  const LayoutSpec &layout_;
  int dpi_;
  // Option bubbles and number cells.
  double bubbleWidth_;
  double bubbleHeight_;
  TextRenderer text_;

  double ContentRight() const { return layout_.widthMm - kMarginX; }
  double ContentBottom() const { return layout_.heightMm - kMarginBottom; }
  double ToMm(int px) const { return px * 25.4 / dpi_; }
  // Rectangles include their last pixel, so the edge just below one is at bottom + 1.
  double Bottom(const TemplateRect &rect) const { return ToMm(rect.bottom + 1); }

  // Size is rounded apart from position, which keeps equal boxes equal wherever they fall. At 300
  // dpi a 7 mm box at x = 16 has left 189 and a width of 83 px, so its right is 189 + 83 - 1 =
  // 271. Rounding the right edge by itself could make neighbours differ by a pixel.
  TemplateRect RectMm(double x, double y, double width, double height) const {
    const int left = MmToPx(x, dpi_);
    const int top = MmToPx(y, dpi_);
    return {left, top, left + MmToPx(width, dpi_) - 1, top + MmToPx(height, dpi_) - 1};
  }

  static TemplateRect Union(const TemplateRect &a, const TemplateRect &b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
  }

  // The margin is rounded once and applied to all four sides, so the result stays centred on the
  // original.
  TemplateRect Grow(const TemplateRect &rect, double mm) const {
    const int d = MmToPx(mm, dpi_);
    return {rect.left - d, rect.top - d, rect.right + d, rect.bottom + d};
  }

  // Text whose ink starts at (x, top) in millimetres; returns its ink width in millimetres.
  double AddLabel(PageGeometry &page, const std::string &text, double x, double top,
                  double sizeMm) {
    // Measuring at the same rounded pixel size that is stored in the label keeps the ink where it
    // was worked out to be. The extent's offsets are subtracted because a label stores the text
    // origin and baseline, not the corner of its ink.
    const int size = MmToPx(sizeMm, dpi_);
    const TextExtent extent = text_.Measure(text, size);
    TextLabel label{text, MmToPx(x, dpi_) - extent.left, MmToPx(top, dpi_) - extent.top, size};
    page.labels.push_back(label);
    return ToMm(extent.right - extent.left + 1);
  }

  // Rounds the size just as AddLabel does, so a width used for wrapping or alignment matches the
  // text later placed.
  double LabelWidth(const std::string &text, double sizeMm) const {
    const TextExtent extent = text_.Measure(text, MmToPx(sizeMm, dpi_));
    return ToMm(extent.right - extent.left + 1);
  }

  // Height of the ink of this very text, not of the font's line, so it varies with the characters.
  double LabelHeight(const std::string &text, double sizeMm) const {
    const TextExtent extent = text_.Measure(text, MmToPx(sizeMm, dpi_));
    return ToMm(extent.bottom - extent.top + 1);
  }

  void PlaceAnchors(PageGeometry &page, const std::vector<AnchorPlace> &places) {
    const double inset = layout_.anchorInsetMm;
    // These are positions of an anchor's top left corner, so its own size is taken off as well. On
    // a page 210 mm wide with an inset of 8, right is 210 - 8 - 6 = 196.
    const double right = layout_.widthMm - inset - kAnchorWidth;
    const double bottom = layout_.heightMm - inset - kAnchorHeight;
    const double middleX = (layout_.widthMm - kAnchorWidth) / 2.0;
    const double middleY = (layout_.heightMm - kAnchorHeight) / 2.0;
    for (AnchorPlace place : places) {
      // Starting from the top left inset, each case changes just the axis that differs, which is
      // why TopLeft has nothing to do.
      double x = inset;
      double y = inset;
      switch (place) {
      case AnchorPlace::TopLeft:
        break;
      case AnchorPlace::TopRight:
        x = right;
        break;
      case AnchorPlace::BottomLeft:
        y = bottom;
        break;
      case AnchorPlace::BottomRight:
        x = right;
        y = bottom;
        break;
      case AnchorPlace::MiddleLeft:
        y = middleY;
        break;
      case AnchorPlace::MiddleRight:
        x = right;
        y = middleY;
        break;
      case AnchorPlace::TopMiddle:
        x = middleX;
        break;
      case AnchorPlace::BottomMiddle:
        x = middleX;
        y = bottom;
        break;
      }
      // anchors and anchorPlaces run in parallel: entry i of one describes entry i of the other,
      // so they must be pushed together.
      page.anchors.push_back(RectMm(x, y, kAnchorWidth, kAnchorHeight));
      page.anchorPlaces.push_back(place);
    }
  }

  void PlaceTitle(PageGeometry &page, const std::string &title) {
    const int size = MmToPx(layout_.titleSizeMm, dpi_);
    const FontWeight weight = layout_.boldTitle ? FontWeight::Bold : FontWeight::Regular;
    const TextExtent extent = text_.Measure(title, size, weight);
    const int inkWidth = extent.right - extent.left + 1;
    const int pad = MmToPx(1.5, dpi_);
    // The padding on both sides counts towards the width, so the padded titleRect, not just the
    // ink, has to fit between the side margins.
    if (inkWidth + 2 * pad > MmToPx(layout_.widthMm - 2 * kMarginX, dpi_))
      throw std::invalid_argument("layout: a title is too wide for the page");
    const int inkLeft = (page.width - inkWidth) / 2;
    const int inkTop = MmToPx(kMarginTop, dpi_);
    // The stored position is the text origin, found by taking the ink offsets off the wanted ink
    // corner. titleRect is the ink plus padding, and its bottom is where the page's content starts
    // from.
    page.title = {title, inkLeft - extent.left, inkTop - extent.top, size, layout_.boldTitle};
    page.titleRect = {inkLeft - pad, inkTop - pad, inkLeft + inkWidth - 1 + pad,
                      inkTop + (extent.bottom - extent.top) + pad};
  }

  // A caption followed by a mark box, flowed left to right; wraps at the content edge.
  struct Flow {
    // Where a wrapped row starts again; x is the next free position and y the top of the current
    // row.
    double left;
    double x;
    double y;
  };

  void FlowBox(PageGeometry &page, Flow &flow, const std::string &caption, IsolatedBox box) {
    const double captionWidth = caption.empty() ? 0.0 : LabelWidth(caption, kCaptionSize) + 1.5;
    // An item already at the row's start is not wrapped, since a new row would give it no more
    // room. The gap after the box is left out of the test, so a box may end exactly at the content
    // edge.
    if (flow.x > flow.left && flow.x + captionWidth + kMarkBoxWidth > ContentRight()) {
      flow.x = flow.left;
      flow.y += 8.0;
    }
    if (!caption.empty()) {
      // Centres the caption's ink on the height of the box beside it.
      const double textTop = flow.y + (kMarkBoxHeight - LabelHeight(caption, kCaptionSize)) / 2;
      AddLabel(page, caption, flow.x, textTop, kCaptionSize);
    }
    // The caller passes the box with its kind and names set and its rect empty; the place is
    // filled in here, before the box is stored.
    box.rect = RectMm(flow.x + captionWidth, flow.y, kMarkBoxWidth, kMarkBoxHeight);
    page.boxes.push_back(box);
    flow.x += captionWidth + kMarkBoxWidth + 6.0;
  }

  void FlowText(PageGeometry &page, Flow &flow, const std::string &text) {
    const double width = LabelWidth(text, kCaptionSize);
    // Same wrapping rule as FlowBox, with the same 8 mm row step, so captions and boxes can share
    // a row.
    if (flow.x > flow.left && flow.x + width > ContentRight()) {
      flow.x = flow.left;
      flow.y += 8.0;
    }
    AddLabel(page, text, flow.x, flow.y + 0.6, kCaptionSize);
    flow.x += width + 3.0;
  }

  // A write-in box close above a grid column whose 0 cell's top is at cellTop: one pitch and
  // writeInsOffPitch of it above that cell, centre to centre, and a little larger than a cell.
  TemplateRect NearWriteIn(double x, double cellTop, double pitch) const {
    const double width = bubbleWidth_ * 1.05;
    const double height = bubbleHeight_ * 1.12;
    // With cellTop 50, a cell height of 2.5, a pitch of 4.4 and writeInsOffPitch 0.1, the centre
    // is 51.25 - 4.84 = 46.41. Working from centres keeps the distance right although the box is
    // taller than a cell.
    const double centreY =
        cellTop + bubbleHeight_ / 2 - pitch * (1.0 + layout_.bubbles.writeInsOffPitch);
    // The width difference is negative, which shifts the box left by half the excess and centres
    // it over the column.
    return RectMm(x + (bubbleWidth_ - width) / 2, centreY - height / 2, width, height);
  }

  // Exam number area on the left, single mark boxes on the right; returns the y below both.
  double PlaceHeader(PageGeometry &page, double y) {
    AddLabel(page, "准考证号 Exam No.", kMarginX, y, kCaptionSize);
    const double areaTop = y + 5.5;
    double areaBottom = areaTop;
    double areaRight = kMarginX;
    switch (layout_.examNumber) {
    case ExamNumberKind::Code128:
    case ExamNumberKind::QrCode: {
      const bool qr = layout_.examNumber == ExamNumberKind::QrCode;
      const double width = qr ? 30.0 : 64.0;
      const double height = qr ? 30.0 : 24.0;
      page.examNumberRect = RectMm(kMarginX, areaTop, width, height);
      // The frame is what gets printed, 1.2 mm outside examNumberRect; the rect itself just
      // records where the code goes.
      page.frames.push_back(Grow(page.examNumberRect, 1.2));
      AddLabel(page, "条形码粘贴区", kMarginX + 1.5, areaTop + height + 2.5, 2.6);
      areaBottom = areaTop + height + 6.0;
      areaRight = kMarginX + width;
      break;
    }
    case ExamNumberKind::Grid: {
      const double pitch = 6.5;
      const double gridLeft = kMarginX + 1.5;
      const double gridTop = areaTop + 1.5;
      // Starts with a square at the first write-in's usual place, so bounds reaches up to gridTop
      // even when the write-ins are drawn lower or flatter.
      TemplateRect bounds = RectMm(gridLeft, gridTop, bubbleWidth_, bubbleWidth_);
      for (int c = 0; c < layout_.examDigits; ++c) {
        // The integer division counts the full groups before column c. With groups of 4 and a gap
        // of 2 mm, column 5 lies 5 * 6.5 + 1 * 2 = 34.5 mm from gridLeft.
        const double x =
            gridLeft + c * pitch + (c / layout_.examGroupSize) * layout_.examGroupGapMm;
        // Write-ins placed by pitch can rise above gridTop and are wider than the cells, so they
        // are added to bounds. The other kind starts at gridTop and is as wide as a cell, so the
        // starting square and the last cells already cover it.
        if (layout_.bubbles.writeInsOffPitch > 0) {
          page.writeIns.push_back(NearWriteIn(x, gridTop + 7.0, 4.4));
          bounds = Union(bounds, page.writeIns.back());
        } else {
          page.writeIns.push_back(
              RectMm(x, gridTop, bubbleWidth_,
                     layout_.bubbles.writeInsAsBubbles ? bubbleHeight_ : bubbleWidth_));
        }
        // Columns are numbered from 1, left to right.
        NumberColumn column{c + 1, {}};
        for (int digit = 0; digit < 10; ++digit)
          column.cells.push_back(
              RectMm(x, gridTop + 7.0 + digit * 4.4, bubbleWidth_, bubbleHeight_));
        // The 9 cell is the lowest in its column, so adding it alone extends bounds over the whole
        // column.
        bounds = Union(bounds, column.cells.back());
        page.numberColumns.push_back(column);
      }
      page.examNumberRect = Grow(bounds, 1.5);
      page.frames.push_back(Grow(page.examNumberRect, 0.8));
      areaBottom = Bottom(page.examNumberRect) + 2.0;
      areaRight = ToMm(page.examNumberRect.right + 1);
      break;
    }
    }
    // The name, class and mark boxes go to the right of the area, and this asks for at least 20 mm
    // there, of which 10 are the gap before the flow starts.
    if (areaRight + 20.0 > ContentRight())
      throw std::invalid_argument("layout: the exam number area leaves no room on the page");

    Flow flow{areaRight + 10.0, areaRight + 10.0, areaTop};
    FlowText(page, flow, "姓名 Name:");
    // Leaves 28 mm clear for handwriting before the next caption.
    flow.x += 28.0;
    FlowText(page, flow, "班级 Class:");
    flow = {flow.left, flow.left, flow.y + 8.0};
    // These boxes share one flow: a box that is switched off leaves no gap, as the next one takes
    // its place.
    if (layout_.absent)
      FlowBox(page, flow, "缺考 Absent", {BoxKind::Absent, {}, "", ""});
    if (layout_.offder)
      FlowBox(page, flow, "违纪 Violation", {BoxKind::Offder, {}, "", ""});
    if (layout_.volume)
      FlowBox(page, flow, "B卷 Volume B", {BoxKind::Volume, {}, "", ""});
    if (!layout_.courses.empty()) {
      flow = {flow.left, flow.left, flow.y + 8.0};
      FlowText(page, flow, "科目 Course:");
      for (const std::string &course : layout_.courses)
        FlowBox(page, flow, course, {BoxKind::Course, {}, course, ""});
    }
    flow = {flow.left, flow.left, flow.y + 9.0};
    FlowText(page, flow, "注意: 用2B铅笔把方框涂满, 修改时用橡皮擦干净。");
    const double infoBottom = flow.y + 8.0;
    // The two sides end at different heights, so the lower one decides where the questions begin.
    return std::max(areaBottom, infoBottom) + 4.0;
  }

  struct Block {
    double width;
    double height;
  };

  // Must use the same steps as AddBlock, since PlaceChoices decides on wrapping from this size.
  // With bubbles of 5 by 2.5 mm, five questions of four options take 8 + 21 + 5 = 34 by 22 + 2.5 =
  // 24.5 mm in rows, and 32 + 5 = 37 by 4.5 + 13.8 + 2.5 = 20.8 mm in columns.
  Block BlockSize(const ChoiceSpec &spec, int questions) const {
    if (spec.direction == Direction::Row)
      return {8.0 + (spec.options - 1) * 7.0 + bubbleWidth_, (questions - 1) * 5.5 + bubbleHeight_};
    return {(questions - 1) * 8.0 + bubbleWidth_, 4.5 + (spec.options - 1) * 4.6 + bubbleHeight_};
  }

  void AddBlock(PageGeometry &page, const ChoiceSpec &spec, int first, int count, double x,
                double y) {
    const Block size = BlockSize(spec, count);
    // One area for the whole block, 1.5 mm larger all round, repeated in each of its questions.
    const TemplateRect area = Grow(RectMm(x, y, size.width, size.height), 1.5);
    for (int q = 0; q < count; ++q) {
      ChoiceQuestion question;
      question.index = first + q;
      question.direction = spec.direction;
      question.area = area;
      const std::string number = std::to_string(question.index);
      if (spec.direction == Direction::Row) {
        const double top = y + q * 5.5;
        question.number = RectMm(x, top, 7.0, bubbleHeight_);
        const double width = LabelWidth(number, kNumberSize);
        // Numbers are right-aligned at 7 mm, so 9 and 10 end at the same place, 1 mm before the
        // first option.
        AddLabel(page, number, x + 7.0 - width,
                 top + (bubbleHeight_ - LabelHeight(number, kNumberSize)) / 2, kNumberSize);
        for (int j = 0; j < spec.options; ++j)
          question.options.push_back(RectMm(x + 8.0 + j * 7.0, top, bubbleWidth_, bubbleHeight_));
      } else {
        // Here questions run across and options down: the number is centred over its column and
        // the first option starts 4.5 mm lower.
        const double left = x + q * 8.0;
        question.number = RectMm(left, y, bubbleWidth_, 3.5);
        const double width = LabelWidth(number, kNumberSize);
        AddLabel(page, number, left + (bubbleWidth_ - width) / 2, y, kNumberSize);
        for (int j = 0; j < spec.options; ++j)
          question.options.push_back(RectMm(left, y + 4.5 + j * 4.6, bubbleWidth_, bubbleHeight_));
      }
      page.questions.push_back(question);
    }
  }

  // Flows the question blocks over the front and, when it is full, the back.
  void PlaceChoices(std::array<PageGeometry, 2> &pages, double &frontY, double &backY) {
    // side and y change together: y points at the cursor of the page that side selects, so the
    // updates below reach the caller's frontY or backY.
    int side = 0;
    double *y = &frontY;
    AddLabel(pages[0], "选择题 Choice questions", kMarginX, *y, kCaptionSize);
    *y += 6.0;
    double x = kMarginX;
    double rowHeight = 0.0;
    int index = 1;
    for (const ChoiceSpec &spec : layout_.choices) {
      // The front cursor is first moved below its last row, so answer frames can still use the
      // rest of the front. Once on the back, later specs stay there whether or not they set
      // startsOnBack.
      if (spec.startsOnBack && side == 0) {
        // Straight under the back's title, as sheets that print a section per side do.
        *y += rowHeight + 8.0;
        side = 1;
        y = &backY;
        x = kMarginX;
        rowHeight = 0.0;
      }
      // A spec is cut into blocks of five with the remainder last: 12 questions give 5, 5 and 2.
      for (int first = 0; first < spec.questions; first += kQuestionsPerBlock) {
        const int count = std::min(kQuestionsPerBlock, spec.questions - first);
        const Block size = BlockSize(spec, count);
        if (x > kMarginX && x + size.width > ContentRight()) {
          x = kMarginX;
          *y += rowHeight + 7.0;
          rowHeight = 0.0;
        }
        // A block is never split between pages. When one would pass the bottom of the front, the
        // front cursor is set to the content bottom, which leaves no height for answer frames
        // there, and the block moves to the back under a heading of its own.
        if (*y + size.height > ContentBottom()) {
          if (side == 1)
            throw std::invalid_argument("layout: the choice questions do not fit on two pages");
          *y = ContentBottom();
          side = 1;
          y = &backY;
          AddLabel(pages[1], "选择题(续) Choice questions", kMarginX, *y, kCaptionSize);
          *y += 6.0;
          x = kMarginX;
          rowHeight = 0.0;
        }
        // By now a block that did not fit beside others has been moved to the left margin, so
        // failing here means it is too wide even for a row of its own.
        if (x + size.width > ContentRight())
          throw std::invalid_argument("layout: a block of choice questions is wider than the page");
        AddBlock(pages[side], spec, index + first, count, x, *y);
        x += size.width + 8.0;
        rowHeight = std::max(rowHeight, size.height);
      }
      // Numbering runs on across specs: after a first spec of 20 questions the next begins at 21.
      index += spec.questions;
    }
    *y += rowHeight + 8.0;
  }

  // Returns y unchanged when there are no electives, so the answer frames then start straight
  // after the choice questions.
  double PlaceElectives(PageGeometry &page, double y) {
    if (layout_.electives.empty())
      return y;
    AddLabel(page, "选做题 Elective: 请把所选题号的方框涂黑", kMarginX, y, kCaptionSize);
    Flow flow{kMarginX, kMarginX, y + 6.5};
    for (const ElectiveSpec &group : layout_.electives) {
      FlowText(page, flow, "第" + group.group + "组");
      for (int question : group.questions) {
        const std::string name = std::to_string(question);
        FlowBox(page, flow, name, {BoxKind::Elective, {}, name, group.group});
      }
      // Each group starts on a row of its own, even if the last one left space.
      flow = {flow.left, flow.left, flow.y + 8.0};
    }
    // flow.y is already at the row after the last group, so that row's start must lie within the
    // content area too.
    if (flow.y > ContentBottom())
      throw std::invalid_argument("layout: the elective questions do not fit on the back page");
    return flow.y + 4.0;
  }

  // Frames for written answers fill what is left of a page.
  void PlaceAnswerFrames(PageGeometry &page, double y, int side) {
    int number = 1;
    // A remainder under 35 mm stays empty. With 180 mm left, two frames of 70 are placed, each
    // followed by 5 mm, and the last 30 mm are not used.
    while (ContentBottom() - y >= 35.0) {
      const double height = std::min(70.0, ContentBottom() - y);
      page.frames.push_back(RectMm(kMarginX, y, ContentRight() - kMarginX, height));
      AddLabel(page,
               "解答题 " + std::to_string(side) + "-" + std::to_string(number++) +
                   " Written answer",
               kMarginX + 2.0, y + 2.0, kCaptionSize);
      y += height + 5.0;
    }
  }
};

} // namespace

// Rounds to the nearest pixel: 6 mm at 300 dpi is 70.87, so 71.
int MmToPx(double mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

// The temporary Placer lives until Place returns, so its reference to layout stays valid
// throughout. The std::invalid_argument thrown for content that does not fit passes through to the
// caller.
SheetTemplate PlaceLayout(const LayoutSpec &layout) { return Placer(layout).Place(); }

} // namespace sheetgen
