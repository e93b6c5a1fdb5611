// How a corpus varies: what candidates write and how the scanner degrades the pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetgen {

struct Profile {
  std::string name;
  bool lossless = true; // PNG scans; otherwise JPEG at jpegQuality
  // Marks: chances per question (or per sheet for blankSheet).
  double blankQuestion = 0.0;
  double doubleMark = 0.0;
  double lightMark = 0.0;
  double partialMark = 0.0;
  double tick = 0.0;
  double erasedResidue = 0.0;
  double blankSheet = 0.0;
  double sparseSheet = 0.0;       // the sheet answers only a few questions (3 to sparseShare)
  double sparseShare = 0.2;       // the largest share of its questions a sparse sheet answers
  double emptyGridColumn = 0.0;   // one column of the number grid is left empty
  double emptyGrid = 0.0;         // the whole number grid is left empty
  double blankNumberSheet = 0.0;  // this sheet (1 = the first) leaves its number area blank
  double markedBoxes = 0.0;       // 1: every answered sheet marks its course and volume boxes
  double fullQuestion = 0.0;      // every option of the question is filled
  double allButOneQuestion = 0.0; // every option but one is filled
  // The sheet is filled in with a light pencil: its marks and number-grid cells are pencil
  // fills (MarkKind::Pencil) instead of dark ones.
  double pencilSheet = 0.0;
  // The grey of a pencil-filled sheet's marks as a share of the paper's; 0 draws it from 0.63 to
  // 0.71 (a soft pencil pressed lightly), 0.765 is a very light one.
  double pencilShare = 0.0;
  // Chance per answered question that its mark is a faint shading (MarkKind::Faint).
  double faintShading = 0.0;
  // Chance per sheet that one letter, drawn at random, answers each of its answered questions
  // with a chance drawn from 0.8 to 1.
  double oneLetter = 0.0;
  // The sheet is filled in hard: its marks and grid cells are dark and run over their outlines
  // into the neighbours' (MarkKind::Heavy), and one question has every option filled so.
  double heavySheet = 0.0;
  // A few bubbles of the sheet have their print whited out: two side by side in one question,
  // one or two more elsewhere. Correction fluid is whiter than the paper.
  double erasedPrint = 0.0;
  // Scan geometry.
  double skewDegrees = 0.0;
  double shiftMm = 0.0;
  double scaleDeviation = 0.0;
  double scaleOffset = 0.0; // added to every scale: scanners that enlarge the page
  double perspective = 0.0; // keystone strength, relative
  double otherDpi = 0.0;    // chance of scanning at a resolution other than the template's
  double halfTurn = 0.0;
  double quarterTurn = 0.0;
  double swapSides = 0.0;
  double darkBorder = 0.0;
  // Anchors, title and corners stay within this many template pixels of their place.
  double placementLimit = 40.0;
  // The printer's placement of the print on each page, which the template does not share:
  // shift, scale and turn drawn up to these limits, damped so that anchors and title move at
  // most three quarters of placementLimit.
  double printShiftMm = 0.0;
  double printScale = 0.0; // e.g. 0.02 for up to 2 % larger or smaller
  double printTurnDegrees = 0.0;
  // Scan appearance.
  double paperToneMin = 0.0;
  double paperTone = 0.0; // largest darkening of the paper colour, 0..1
  double gradient = 0.0;  // largest illumination fall-off across the page, 0..1
  double noiseMin = 0.0;
  double noiseMax = 0.0;
  double blurMin = 0.0;
  double blurMax = 0.0;
  // What scanners and paper add that no person reads as a mark, drawn from a random stream of
  // their own so the sheets stay as without them. Chances per scanned page:
  double shadow = 0.0; // a shadow band along one edge, grey times 0.65 to 0.88, soft edge
  // A shadow as chosen rather than drawn, each 0 for drawn: its grey factor, its edge (1 left,
  // 2 top, 3 right, 4 bottom), its share of the page, where it starts (a share of the page from
  // the edge: a band across the page, soft on both sides) and the width of its soft edge in mm
  // (0.1 for a hard one).
  double shadowFactor = 0.0;
  double shadowEdge = 0.0;
  double shadowShare = 0.0;
  double shadowStart = 0.0;
  double shadowSoftMm = 0.0;
  double streaks = 0.0;     // 1 to 3 dust streaks along the feed, 1 to 3 px, grey 60 to 170
  double showThrough = 0.0; // the other side shows through, mirrored, at 6 to 15 %
  // The sensor's noise lands on the image the optics blurred, as on a real scanner, so thin
  // print keeps a grainy edge (otherwise the blur smooths the noise too).
  double sensorGrain = 0.0;
  double gridShadow = 0.0; // a deep shadow whose edge crosses the front's number grid
  // Chances per empty option:
  double smudges = 0.0; // a light dirt smudge 1 to 4 mm across, 8 to 20 % darker than the paper
  double specks = 0.0;  // 1 to 5 dark specks 0.15 to 0.4 mm across
  // Chance per answered question that an empty option of it carries an even grey smear (an
  // eraser's residue or a smudged fingertip, truth kind erased), its grey drawn from this range.
  double smear = 0.0;
  double smearGreyMin = 170.0;
  double smearGreyMax = 205.0;
  // Chances per sheet of what covers or crosses the paper of the front, no mark either:
  double blackBlock = 0.0; // a block of grey 20 over about 3 x 3 options (tape, a blacked-out
                           // area); the front is then no page to read (truth: refused)
  // Where the block lies, 0 for at an option: its top-left corner in mm from the page's, or
  // blackBlockAnywhere 1 for anywhere over the options (over a gap, an area's edge).
  double blackBlockXMm = 0.0;
  double blackBlockYMm = 0.0;
  double blackBlockAnywhere = 0.0;
  double crease = 0.0;     // a horizontal fold through an option row, grey x 0.72, sigma 3 px
  double lineAcross = 0.0; // a 2-px line of grey 80 across the page through an option row
  double titleLine = 0.0;  // a 2-px line of grey 60 through the middle of the title
  // Chances per unanswered question of dirt a candidate's hand leaves there, none of it a mark
  // (truth: empty):
  double handSmear = 0.0;  // graphite dragged across its second to fourth options, a band 0.9
                           // of a box across, streaked, grainy, 15 to 18 % darker at its middle
  double erasedFill = 0.0; // what an eraser leaves of a fill on one option: an oval 1.1 times the
                           // box, 8 to 10 % darker, grainy, with 27 % darker flecks on 15 % of it
  double thumbprint = 0.0; // graphite-dirty skin beside an option: ridges 0.45 mm apart over
                           // 13 x 17 mm, up to 30 % darker on them
  double inkStamp = 0.0;   // a grey ink stamp near an option: a 15 mm ring with a word, 45 to 55 %
                           // dark
  int jpegQualityMin = 95;
  int jpegQualityMax = 95;
  // Faults: every sheet gets one of the fault cases in turn (folded corners, missing anchors,
  // blank sheet, none).
  bool faults = false;
};

std::vector<std::string> ProfileNames();
std::optional<Profile> FindProfile(std::string_view name);

// Sets one numeric knob by its member name (for example "paperToneMin"); throws
// std::invalid_argument for an unknown name.
void SetProfileValue(Profile &profile, std::string_view name, double value);
std::vector<std::string> ProfileValueNames();

} // namespace sheetgen
