/*
 * Builds four named sets of generator settings and lets single values be changed by name.
 * FindProfile returns a fresh Profile, which SetProfileValue can then adjust without touching the
 * presets. One table of names and member pointers serves both setting a value and listing the
 * names, so the two cannot drift apart for the double members. The two JPEG quality members are
 * integers and are handled beside the table in both functions.
 */
#include "sheetgen/profile.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace sheetgen {
namespace {

// Whatever is not set here keeps the default that Profile gives it.
Profile Clean() {
  Profile p;
  p.name = "clean";
  p.lossless = true;
  return p;
}

// Also the starting point of Hard and Faults, so a value added or changed here reaches them unless
// they override it.
Profile Typical() {
  Profile p;
  p.name = "typical";
  p.lossless = false;
  p.blankQuestion = 0.04;
  p.doubleMark = 0.03;
  p.lightMark = 0.06;
  p.partialMark = 0.06;
  p.erasedResidue = 0.05;
  p.skewDegrees = 0.8;
  p.shiftMm = 2.0;
  p.scaleDeviation = 0.01;
  p.perspective = 0.2;
  p.otherDpi = 0.3;
  p.halfTurn = 0.1;
  p.swapSides = 0.15;
  p.darkBorder = 0.1;
  p.paperTone = 0.06;
  p.gradient = 0.08;
  p.noiseMin = 1.5;
  p.noiseMax = 4.0;
  p.blurMax = 0.7;
  p.jpegQualityMin = 75;
  p.jpegQualityMax = 95;
  return p;
}

Profile Hard() {
  // Every number Typical sets is replaced below, so just lossless = false carries over. A new
  // setting in Typical would be inherited silently. tick, blankSheet and quarterTurn are set here
  // but not in Typical.
  Profile p = Typical();
  p.name = "hard";
  p.blankQuestion = 0.08;
  p.doubleMark = 0.05;
  p.lightMark = 0.18;
  p.partialMark = 0.15;
  p.tick = 0.08;
  p.erasedResidue = 0.15;
  p.blankSheet = 0.03;
  p.skewDegrees = 2.5;
  p.shiftMm = 4.0;
  p.scaleDeviation = 0.03;
  p.perspective = 1.0;
  p.otherDpi = 0.6;
  p.halfTurn = 0.2;
  p.quarterTurn = 0.3;
  p.swapSides = 0.3;
  p.darkBorder = 0.4;
  p.paperTone = 0.15;
  p.gradient = 0.25;
  // The noise range begins where Typical's ends, at 4.0, and the JPEG range, 35 to 70, lies wholly
  // below Typical's 75 to 95.
  p.noiseMin = 4.0;
  p.noiseMax = 10.0;
  p.blurMax = 1.5;
  p.jpegQualityMin = 35;
  p.jpegQualityMax = 70;
  return p;
}

Profile Faults() {
  // Differs from Typical in its name and the faults flag alone.
  Profile p = Typical();
  p.name = "faults";
  p.faults = true;
  return p;
}

using DoubleKnob = double Profile::*;

// The 68 must match the number of entries. Too many will not compile, but too few would leave
// entries with a null name, which the comparison in SetProfileValue would then read. A new double
// member needs a line here to be settable by name.
constexpr std::array<std::pair<const char *, DoubleKnob>, 68> kKnobs{{
    {"blankQuestion", &Profile::blankQuestion},
    {"doubleMark", &Profile::doubleMark},
    {"lightMark", &Profile::lightMark},
    {"partialMark", &Profile::partialMark},
    {"tick", &Profile::tick},
    {"erasedResidue", &Profile::erasedResidue},
    {"blankSheet", &Profile::blankSheet},
    {"sparseSheet", &Profile::sparseSheet},
    {"sparseShare", &Profile::sparseShare},
    {"emptyGridColumn", &Profile::emptyGridColumn},
    {"emptyGrid", &Profile::emptyGrid},
    {"blankNumberSheet", &Profile::blankNumberSheet},
    {"markedBoxes", &Profile::markedBoxes},
    {"fullQuestion", &Profile::fullQuestion},
    {"allButOneQuestion", &Profile::allButOneQuestion},
    {"pencilSheet", &Profile::pencilSheet},
    {"pencilShare", &Profile::pencilShare},
    {"faintShading", &Profile::faintShading},
    {"oneLetter", &Profile::oneLetter},
    {"heavySheet", &Profile::heavySheet},
    {"erasedPrint", &Profile::erasedPrint},
    {"skewDegrees", &Profile::skewDegrees},
    {"shiftMm", &Profile::shiftMm},
    {"scaleDeviation", &Profile::scaleDeviation},
    {"scaleOffset", &Profile::scaleOffset},
    {"perspective", &Profile::perspective},
    {"otherDpi", &Profile::otherDpi},
    {"halfTurn", &Profile::halfTurn},
    {"quarterTurn", &Profile::quarterTurn},
    {"swapSides", &Profile::swapSides},
    {"darkBorder", &Profile::darkBorder},
    {"placementLimit", &Profile::placementLimit},
    {"printShiftMm", &Profile::printShiftMm},
    {"printScale", &Profile::printScale},
    {"printTurnDegrees", &Profile::printTurnDegrees},
    {"paperToneMin", &Profile::paperToneMin},
    {"paperTone", &Profile::paperTone},
    {"gradient", &Profile::gradient},
    {"noiseMin", &Profile::noiseMin},
    {"noiseMax", &Profile::noiseMax},
    {"blurMin", &Profile::blurMin},
    {"blurMax", &Profile::blurMax},
    {"shadow", &Profile::shadow},
    {"shadowFactor", &Profile::shadowFactor},
    {"shadowEdge", &Profile::shadowEdge},
    {"shadowShare", &Profile::shadowShare},
    {"shadowStart", &Profile::shadowStart},
    {"shadowSoftMm", &Profile::shadowSoftMm},
    {"streaks", &Profile::streaks},
    {"sensorGrain", &Profile::sensorGrain},
    {"showThrough", &Profile::showThrough},
    {"gridShadow", &Profile::gridShadow},
    {"smudges", &Profile::smudges},
    {"specks", &Profile::specks},
    {"smear", &Profile::smear},
    {"smearGreyMin", &Profile::smearGreyMin},
    {"smearGreyMax", &Profile::smearGreyMax},
    {"blackBlock", &Profile::blackBlock},
    {"blackBlockXMm", &Profile::blackBlockXMm},
    {"blackBlockYMm", &Profile::blackBlockYMm},
    {"blackBlockAnywhere", &Profile::blackBlockAnywhere},
    {"crease", &Profile::crease},
    {"lineAcross", &Profile::lineAcross},
    {"titleLine", &Profile::titleLine},
    {"handSmear", &Profile::handSmear},
    {"erasedFill", &Profile::erasedFill},
    {"thumbprint", &Profile::thumbprint},
    {"inkStamp", &Profile::inkStamp},
}};

} // namespace

void SetProfileValue(Profile &profile, std::string_view name, double value) {
  // Checked before the lookup, so NaN or infinity is refused for any name, known or not.
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string(name) + " must be a finite number");
  for (const auto &[knob, member] : kKnobs) {
    if (name == knob) {
      // Writes through the member pointer, storing the value as given.
      profile.*member = value;
      return;
    }
  }
  // These members are int, so they do not fit the table of double pointers.
  if (name == "jpegQualityMin" || name == "jpegQualityMax") {
    // The range is tested before the fraction is cut off: 100.5 is refused, while 99.9 is stored
    // as 99.
    if (value < 1 || value > 100)
      throw std::invalid_argument(std::string(name) + " must be 1 to 100");
    (name == "jpegQualityMin" ? profile.jpegQualityMin : profile.jpegQualityMax) =
        static_cast<int>(value);
    return;
  }
  // Reached when neither the table nor the two quality names matched; the profile is unchanged.
  // name, lossless and faults end up here as well, since they cannot be set this way.
  throw std::invalid_argument("no profile value \"" + std::string(name) + "\"");
}

// Lists the names SetProfileValue accepts, in table order with the JPEG pair last. A further name
// handled outside the table has to be added in both places.
std::vector<std::string> ProfileValueNames() {
  std::vector<std::string> names;
  for (const auto &[knob, member] : kKnobs)
    names.emplace_back(knob);
  names.emplace_back("jpegQualityMin");
  names.emplace_back("jpegQualityMax");
  return names;
}

// Must list the same names that FindProfile compares against.
std::vector<std::string> ProfileNames() { return {"clean", "typical", "hard", "faults"}; }

// The match is exact, case included: "Hard" gives nullopt, and an unknown name is left to the
// caller to report.
std::optional<Profile> FindProfile(std::string_view name) {
  if (name == "clean")
    return Clean();
  if (name == "typical")
    return Typical();
  if (name == "hard")
    return Hard();
  if (name == "faults")
    return Faults();
  return std::nullopt;
}

} // namespace sheetgen
