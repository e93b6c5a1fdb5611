#include "sheetgen/profile.h"

namespace sheetgen {
namespace {

Profile Clean() {
  Profile p;
  p.name = "clean";
  p.lossless = true;
  return p;
}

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
  p.noiseMin = 4.0;
  p.noiseMax = 10.0;
  p.blurMax = 1.5;
  p.jpegQualityMin = 35;
  p.jpegQualityMax = 70;
  return p;
}

Profile Faults() {
  Profile p = Typical();
  p.name = "faults";
  p.faults = true;
  return p;
}

} // namespace

std::vector<std::string> ProfileNames() { return {"clean", "typical", "hard", "faults"}; }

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
