/*
 * Cycles a label's background through numbered pictures on a control timer. DoInit and SetVisible
 * start it, each tick reaches NextFrame through DoEvent, and Stop rewinds to the first frame.
 * Start does nothing without a paint manager, so a visible label whose attributes were read too
 * early for that begins in DoInit.
 */
#include "png_anim.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

using DuiLib::LPCTSTR;

namespace {

// The whole text as a decimal integer, or nothing.
std::optional<int> decimal(LPCTSTR text) {
  if (text == nullptr)
    return std::nullopt;
  int value = 0;
  const char *end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  // Only a whole number passes: "12" gives 12, while "12px", " 12" and an empty text give nothing.
  if (error != std::errc() || stop != end || stop == text)
    return std::nullopt;
  return value;
}

// The format with its "%d" replaced by the number; only "%d" is filled, so a picture name
// from a skin can never make the formatting read what is not there.
std::string frameImage(const std::string &format, int number) {
  std::string image = format;
  if (const auto at = image.find("%d"); at != std::string::npos)
    image.replace(at, 2, std::to_string(number));
  return image;
}

} // namespace

void CPngAnimUI::DoInit() {
  CLabelUI::DoInit();
  if (IsVisible())
    Start();
}

void CPngAnimUI::SetVisible(bool bVisible) {
  CLabelUI::SetVisible(bVisible);
  if (bVisible)
    Start();
  else
    Stop();
}

void CPngAnimUI::DoEvent(DuiLib::TEventUI &event) {
  if (event.Type == DuiLib::UIEVENT_TIMER) {
    if (event.wParam == kFrameTimer)
      NextFrame();
    return;
  }
  CLabelUI::DoEvent(event);
}

void CPngAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::string name = pstrName ? pstrName : "";
  if (name == "bkimage") {
    SetImageFormat(pstrValue ? pstrValue : "");
  } else if (name == "interval" || name == "frames" || name == "start") {
    // A value that does not fit leaves the old one; frames must stay above zero because NextFrame
    // divides by it.
    const auto value = decimal(pstrValue);
    if (name == "interval" && value && *value > 0)
      m_interval = *value;
    else if (name == "frames" && value && *value > 0)
      m_frames = *value;
    else if (name == "start" && value)
      m_start = *value;
  } else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
  }
}

void CPngAnimUI::Start() {
  if (m_playing || GetManager() == nullptr)
    return;
  m_playing = SetTimer(kFrameTimer, static_cast<UINT>(m_interval));
  Invalidate();
}

void CPngAnimUI::Stop() {
  if (!m_playing)
    return;
  KillTimer(kFrameTimer);
  m_counter = 0;
  Invalidate();
  m_playing = false;
}

void CPngAnimUI::SetImageFormat(const DuiLib::CDuiString &format) {
  if (format == m_format)
    return;
  Stop();
  m_format = format;
  if (IsVisible())
    Start();
}

void CPngAnimUI::NextFrame() {
  if (m_format.empty())
    return;
  // Wrapped before use: with start 1 and frames 3 the pictures run 1, 2, 3, then the counter 3
  // becomes 0 and picture 1 returns.
  m_counter %= m_frames;
  SetBkImage(frameImage(m_format, m_start + m_counter).c_str());
  ++m_counter;
}
