// Attaching a scanned sheet: deciding front and back and how each scan lies, straightening and
// scaling both to the template, reading the front's title, then registering both pages.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include "tarnis.h"
#include "tarnis_text.h"
#include <quillon/image_intake.h>
#include <quillon/library_log.h>
#include <quillon/paper_slot.h>
#include <quillon/scan_check.h>
#include <quillon/scan_streaks.h>
#include <quillon/sheet_attach.h>
#include <quillon/title_block.h>
#include <quillon/title_correlation.h>
#include <quillon/title_region.h>
#include <quillon/title_text.h>

namespace quillon {

namespace {

// One scan's images while the attach works on them. Matching only reads its copy and every
// turn makes a new image, so both copies share one image until the keeping copy is turned.
struct ScanImages {
  cv::Mat *pMatch = nullptr; // grey copy used for identification
  cv::Mat *pKeep = nullptr;  // grey copy that becomes the stored page
  cv::Mat colour;            // colour templates: 4-channel copy
};

bool ScaleScan(ScanImages &scan, PoolMatHolder &holder, cv::Size size) {
  const bool shared = scan.pMatch == scan.pKeep;
  if (!ScalePoolImage(scan.pKeep, holder, size))
    return false;
  if (shared)
    scan.pMatch = scan.pKeep;
  else if (!ScalePoolImage(scan.pMatch, holder, size))
    return false;
  if (!scan.colour.empty() && scan.colour.size() != size) {
    cv::Mat scaled;
    cv::resize(scan.colour, scaled, size, 0, 0, cv::INTER_LINEAR);
    scan.colour = scaled;
  }
  return true;
}

// Turns the kept page (and its colour copy); the matching copy is done with by then.
void TurnScan(ScanImages &scan, PoolMatHolder &holder, int angle) {
  RotatePoolImage(angle, scan.pKeep, holder);
  if (!scan.colour.empty())
    RotateImage(angle, scan.colour);
}

// The back of a duplex scan lies turned against its front: a half turn stays a half turn,
// a quarter turn goes the other way.
int BackAngleFor(int frontAngle) {
  switch (frontAngle) {
  case 180:
    return 180;
  case -90:
    return 90;
  case 90:
    return -90;
  default:
    return 0;
  }
}

} // namespace

bool ScalePoolImage(cv::Mat *&image, PoolMatHolder &holder, cv::Size size) {
  if (image->size() == size)
    return true;
  cv::Mat *scaled = MakeFittedPoolMat(holder, size.height, size.width, image->type());
  if (!scaled)
    return false;
  cv::resize(*image, *scaled, size, 0, 0, cv::INTER_LINEAR);
  image = scaled;
  return true;
}

namespace {

// Where template page 0's title is searched on a turned scan of the given size.
cv::Rect TitleSearchWindow(const TemplateRect &title, cv::Size scan) {
  const int mx = static_cast<int>((title.right - title.left + 1) * 0.5 + 50);
  const int my = (title.bottom - title.top + 1) + 30;
  return cv::Rect(cv::Point(title.left - mx, title.top - my),
                  cv::Point(title.right + mx + 1, title.bottom + my + 1)) &
         cv::Rect(0, 0, scan.width, scan.height);
}

const cv::Mat &TitleCrop(const TemplatePage &page0) {
  static const cv::Mat none;
  return page0.m_pTitleImage ? *page0.m_pTitleImage : none;
}

// Matches the title crop inside the search window's pixels, whose top left lies at origin.
void MatchTitleWindow(const cv::Mat &window, cv::Point origin, TitleCorrelator &correlator,
                      const cv::Mat &crop, TitleMatch &match) {
  // An empty crop or a window smaller than the crop raises the image library's exception,
  // which the attach reports.
  double best = 0.0;
  cv::Point at;
  correlator.Best(window, best, at);
  match.dScore = best;
  match.rcFound = {origin.x + at.x, origin.y + at.y, origin.x + at.x + crop.cols - 1,
                   origin.y + at.y + crop.rows - 1};
}

// Scores an unturned scan as if turned by the candidate's angle: only the search window is
// turned, which gives the same pixels as turning the whole scan.
void MatchTurnedTitle(const cv::Mat &scan, const TemplatePage &page0, TitleCorrelator &correlator,
                      TitleMatch &match) {
  const cv::Rect window =
      TitleSearchWindow(page0.m_rcPageId, TurnedSize(match.nAngle, scan.size()));
  cv::Mat part = scan(UnturnedRegion(match.nAngle, scan.size(), window));
  cv::Mat *turned = &part;
  PoolMatHolder holder;
  RotatePoolImage(match.nAngle, turned, holder);
  MatchTitleWindow(*turned, window.tl(), correlator, TitleCrop(page0), match);
}

} // namespace

int MatchTitleArea(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match) {
  const cv::Rect window = TitleSearchWindow(page0.m_rcPageId, scan.size());
  TitleCorrelator correlator(TitleCrop(page0));
  MatchTitleWindow(scan(window), window.tl(), correlator, TitleCrop(page0), match);
  return 0;
}

namespace {

// Reads the front's title where the crop was found and compares it with the template's title
// text: 0 or RECOG_ERR_TITLE_MISMATCH.
int CheckTitleText(const cv::Mat &front, const TitleMatch &best, const std::string &expected) {
  const TemplateRect &found = best.rcFound;
  const cv::Rect region =
      cv::Rect(found.left, found.top, found.right - found.left + 1, found.bottom - found.top + 1) &
      cv::Rect(0, 0, front.cols, front.rows);
  // The reader chooses only among the title's own characters, so a look-alike glyph (期末 read
  // as 期未) cannot fail a sheet of this template; another template's title still reads as
  // something else.
  std::wstring allowed = tarnis::WideFromUtf8(expected);
  // Each character once, in the order met: the reader's list stays as short as the alphabet.
  std::wstring distinct;
  for (const wchar_t c : allowed)
    if (distinct.find(c) == std::wstring::npos)
      distinct.push_back(c);
  allowed = std::move(distinct);
  std::wstring wide;
  // The reader gives each thread a Tesseract instance of its own: no lock here, so titles of
  // several sheets are read at once.
  tarnis::GetLibocr();
  tarnis::Recognize(TitlePrintOnly(LevelledTitleRegion(front, region)), 0, allowed, wide);
  std::erase_if(wide, [](wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\u3000';
  });
  const std::string text = tarnis::Utf8FromWide(wide);
  auto logger = GetLogger();
  logger->info("title, match_template:{:03.2f}, content:{}, result:{}", best.dScore, expected,
               text);
  logger->flush();
  return SameTitleText(text, expected) ? 0 : RECOG_ERR_TITLE_MISMATCH;
}

std::string FixedText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Squared distance of a found title's centre from the template title's centre.
long long DistanceFromTitle(const TitleMatch &match, const TemplateRect &title) {
  const long long dx =
      (match.rcFound.left + match.rcFound.right) / 2 - (title.left + title.right) / 2;
  const long long dy =
      (match.rcFound.top + match.rcFound.bottom) / 2 - (title.top + title.bottom) / 2;
  return dx * dx + dy * dy;
}

// A back whose header repeats words of the title can outscore an askew front by a few
// thousandths, found far from the title's place. Among candidates that close to the best, one
// found clearly nearer the title's place (by more than the title's height) is the front.
TitleMatch NearerNearTie(const std::array<TitleMatch, 4> &candidates, const TitleMatch &best,
                         const TemplateRect &title, int titleHeight) {
  constexpr double kTieMargin = 0.01;
  TitleMatch chosen = best;
  long long chosenDistance = DistanceFromTitle(best, title);
  for (const TitleMatch &candidate : candidates) {
    if (candidate.dScore < best.dScore - kTieMargin || candidate.dScore < kLeastTitleScore)
      continue;
    const long long distance = DistanceFromTitle(candidate, title);
    const double gap =
        std::sqrt(static_cast<double>(chosenDistance)) - std::sqrt(static_cast<double>(distance));
    if (gap > titleHeight) {
      chosen = candidate;
      chosenDistance = distance;
    }
  }
  return chosen;
}

// The other scan shows the title (scoring at least `least`, and `share` of the chosen front's
// score) where the title belongs: it is a second front (another sheet's), or a back that repeats
// its front's title.
bool OtherScanIsAFront(const std::array<TitleMatch, 4> &candidates, const TitleMatch &best,
                       const TemplateRect &title, int titleHeight, double least, double share) {
  for (const TitleMatch &candidate : candidates)
    if (candidate.nScan != best.nScan && candidate.dScore >= least &&
        candidate.dScore >= share * best.dScore &&
        std::sqrt(static_cast<double>(DistanceFromTitle(candidate, title))) <= titleHeight)
      return true;
  return false;
}

// The median grey of a small grey image: its paper.
int MedianGrey(const cv::Mat &image) {
  std::array<int, 256> counts{};
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      ++counts[image.at<unsigned char>(y, x)];
  int median = 0;
  for (long long below = counts[0]; 2 * below < static_cast<long long>(image.total());)
    below += counts[++median];
  return median;
}

// How much more a scan, turned as its title lies, looks like the template's front than its back
// (below 0: more like the front).
double FrontLean(const cv::Mat &scan, int angle, const std::vector<TemplatePage> &pages) {
  cv::Mat turned = scan;
  RotateImage(angle, turned);
  cv::Mat likeness = PageLikenessOf(turned);
  // A darker scan's paper is brought to the template's, so only what is printed differs.
  const int paper = MedianGrey(likeness);
  if (paper > 0)
    likeness.convertTo(likeness, -1, MedianGrey(pages[0].m_matLikeness) / double(paper));
  return LikenessDifference(likeness, pages[0].m_matLikeness) -
         LikenessDifference(likeness, pages[1].m_matLikeness);
}

// Both scans show the title where a front has it. A back that repeats its front's title does:
// the front is the scan that looks more like the template's front than the other does, each
// turned as its title lies. Two scans that both look more like the front are two fronts
// (nothing).
std::optional<TitleMatch> FrontByLikeness(const std::array<ScanImages, 2> &scan,
                                          const std::array<TitleMatch, 4> &candidates,
                                          const std::vector<TemplatePage> &pages) {
  if (pages.size() < 2 || pages[0].m_matLikeness.empty() || pages[1].m_matLikeness.empty())
    return std::nullopt;
  std::array<TitleMatch, 2> chosen;
  std::array<double, 2> lean{};
  for (int n = 0; n < 2; ++n) {
    chosen[n] = candidates[2 * n].dScore >= candidates[2 * n + 1].dScore ? candidates[2 * n]
                                                                         : candidates[2 * n + 1];
    lean[n] = FrontLean(*scan[n].pMatch, chosen[n].nAngle, pages);
  }
  if (lean[0] < 0 && lean[1] < 0)
    return std::nullopt;
  return lean[0] <= lean[1] ? chosen[0] : chosen[1];
}

} // namespace

AttachOutcome AttachSheet(const SheetScans &sheet, const AttachSteps &steps,
                          const std::vector<TemplatePage> &pages, const Json::Value &config,
                          std::vector<PaperSlot> &papers, Json::Value &result,
                          TitleCorrelator &correlator) {
  AttachOutcome outcome;
  const bool colour = steps.bColour;
  const IMAGE_INFO *scans = sheet.scans;
  if (sheet.count != 2 || !scans) {
    Refuse(!scans ? std::string("no scans given")
                  : std::to_string(sheet.count) + " scans given, not 2");
    return outcome;
  }
  result = config;
  if (papers.size() < 2)
    papers.resize(2);
  CopyGroupsToSlots(pages, papers);
  if (pages.empty()) {
    Refuse("no template is set up");
    return outcome;
  }
  const TemplatePage &page0 = pages[0];

  PoolMatHolder work;
  std::array<ScanImages, 2> scan;
  for (int i = 0; i < 2; ++i) {
    const std::string which = "scan " + std::to_string(i + 1) + ": ";
    if (ImageInfoToGrey(scan[i].pMatch, work, scans[i]) < 0) {
      Refuse(which + Refusal());
      return outcome;
    }
    RemoveFeedStreaks(*scan[i].pMatch);
    if (const std::string fault = PaperContentFault(*scan[i].pMatch, pages); !fault.empty()) {
      Refuse(which + fault);
      return outcome;
    }
    scan[i].pKeep = scan[i].pMatch;
    if (colour && ImageInfoToColor(scan[i].colour, scans[i]) < 0)
      return outcome;
  }
  // The back read from a copy of the front would be read as a wrong sheet, not refused.
  if (const PageLikeness likeness = ComparePages(*scan[0].pMatch, *scan[1].pMatch);
      SamePage(likeness)) {
    Refuse("the two scans are the same page (they differ by " + FixedText(likeness.dDifference) +
           " grey levels, less than " + FixedText(kSamePageDifference) + ")");
    return outcome;
  }
  const cv::Size templateSize(page0.m_nWidth, page0.m_nHeight);

  if (sheet.hint != -1) {
    const std::optional<int> turns[2] = {QuarterTurn(sheet.rotation0),
                                         QuarterTurn(sheet.rotation1)};
    for (int i = 0; i < 2; ++i)
      if (!turns[i]) {
        Refuse("rotation" + std::to_string(i) + " is " +
               std::to_string(i == 0 ? sheet.rotation0 : sheet.rotation1) +
               ", not a quarter turn (0, 90, 180, 270 or -90; -1 for none)");
        return outcome;
      }
    TurnScan(scan[0], work, *turns[0]);
    TurnScan(scan[1], work, *turns[1]);
    for (ScanImages &s : scan) {
      s.pMatch = s.pKeep; // nothing is matched with a given orientation
      if (!ScaleScan(s, work, templateSize))
        return outcome;
    }
    if (sheet.hint != 0 && sheet.hint != 1) {
      Refuse("the front hint is " + std::to_string(sheet.hint) + ", not -1, 0 or 1");
      return outcome;
    }
    ScanImages &front = scan[sheet.hint];
    ScanImages &back = scan[1 - sheet.hint];
    StoreGreyPages(papers, work, front.pKeep, back.pKeep);
    if (colour)
      StoreColorPages(papers, front.colour, back.colour);
    outcome.code = 0;
    return outcome;
  }

  const bool templateUpright = page0.m_nHeight > page0.m_nWidth;
  const bool scanUpright = scans[0].nHeight > scans[0].nWidth;
  const int baseAngle = templateUpright == scanUpright ? 0 : -90;
  const cv::Size scaledSize =
      baseAngle == 0 ? templateSize : cv::Size(page0.m_nHeight, page0.m_nWidth);
  for (ScanImages &s : scan)
    if (!ScaleScan(s, work, scaledSize))
      return outcome;

  TitleMatch best;
  best.dScore = 0.0;
  bool found = false;
  if (steps.bTitleBlocks) {
    int shift[2] = {papers[0].nShiftX, papers[0].nShiftY};
    found = ScoreTitleBlocks(*scan[0].pMatch, *scan[1].pMatch, baseAngle, page0, best, shift) ==
            kTitleBlockChosen;
    papers[0].nShiftX = shift[0];
    papers[0].nShiftY = shift[1];
    if (!found) {
      Refuse("neither scan shows the template's title block");
      return outcome;
    }
  } else {
    // The caller's correlator keeps the crop's spectrum from sheet to sheet.
    correlator.UseCrop(TitleCrop(page0));
    std::array<TitleMatch, 4> candidates;
    bool twoFronts = false;
    for (int n = 0; n < 2; ++n) {
      for (int extra : {0, 180}) {
        TitleMatch &candidate = candidates[2 * n + extra / 180];
        candidate.nAngle = baseAngle + extra; // 0, 180, -90 or 90
        candidate.nScan = n + 1;
        MatchTurnedTitle(*scan[n].pMatch, page0, correlator, candidate);
        if (candidate.dScore > best.dScore) {
          best = candidate;
          found = true;
        }
      }
    }
    if (found) {
      best = NearerNearTie(candidates, best, page0.m_rcPageId, TitleCrop(page0).rows);
      // Both scans show the title: the rest of the page tells the front, if either is. A
      // title shown less well, or less surely, may be a back's that repeats it (a front's
      // marked, skewed title can score below the back's), or another sheet's.
      const int titleHeight = TitleCrop(page0).rows;
      if (OtherScanIsAFront(candidates, best, page0.m_rcPageId, titleHeight, kLeastTitleScore,
                            0.0)) {
        const std::optional<TitleMatch> front = FrontByLikeness(scan, candidates, pages);
        twoFronts = !front && OtherScanIsAFront(candidates, best, page0.m_rcPageId, titleHeight,
                                                kDoubtfulTitleScore, kSecondFrontShare);
        if (front)
          best = *front;
      }
      best.nShiftX = (best.rcFound.left + best.rcFound.right) / 2 -
                     (page0.m_rcPageId.left + page0.m_rcPageId.right) / 2;
      best.nShiftY = (best.rcFound.top + best.rcFound.bottom) / 2 -
                     (page0.m_rcPageId.top + page0.m_rcPageId.bottom) / 2;
    }
    for (PaperSlot &slot : papers) {
      slot.pPaperImage = slot.pMatchedImage = slot.pOutputImage = nullptr;
      slot.pColorPaper = slot.pColorMatched = slot.pColorOutput = nullptr;
    }
    if (!found || best.dScore < kLeastTitleScore) {
      Refuse("neither scan shows the template's title");
      return outcome;
    }
    if (twoFronts) {
      Refuse("both scans show the template's title where a front has it: two fronts, not a "
             "front and its back");
      return outcome;
    }
  }
  papers[0].nShiftX = best.nShiftX;
  papers[0].nShiftY = best.nShiftY;
  // A title block is placed by its corner, not its centre: only the crop's place is kept.
  papers[0].bTitlePlaced = !steps.bTitleBlocks;
  outcome.identification.bDone = true;
  outcome.identification.nBaseAngle = baseAngle;
  outcome.identification.best = best;

  ScanImages &front = scan[best.nScan - 1];
  ScanImages &back = scan[2 - best.nScan];
  TurnScan(front, work, best.nAngle);
  TurnScan(back, work, BackAngleFor(best.nAngle));
  if (page0.m_bRotate && steps.bTurnBack)
    TurnScan(back, work, 180);
  StoreGreyPages(papers, work, front.pKeep, back.pKeep);
  outcome.code = 0;
  if (colour)
    StoreColorPages(papers, front.colour, back.colour);
  // A colour template's title is read on the grey page too: another exam's sheet must not pass.
  if (!page0.m_bTitleText || !steps.bReadTitle)
    return outcome;
  outcome.code = CheckTitleText(*front.pKeep, best, page0.m_strTitleText);
  outcome.bTitleMismatchFirst =
      outcome.code == RECOG_ERR_TITLE_MISMATCH && best.dScore < kDoubtfulTitleScore;
  return outcome;
}

} // namespace quillon
