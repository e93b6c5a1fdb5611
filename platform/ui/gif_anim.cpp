/*
 * Decodes a GIF into a list of frames and steps through them with one control timer. LoadFrames
 * fills the list once there is a paint manager, PlayGif starts the timer, and each timer event
 * moves to the next frame and sets the timer again. Painting draws the frame at the current
 * position, so that position goes back to 0 whenever the list is replaced.
 */
#include <ui/attributes.h>
#include <ui/gif_anim.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cstring>

namespace DuiLib {

LPCTSTR CGifAnimUI::GetClass() const { return _T("GifAnimUI"); }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_GIFANIM) == 0)
    return this;
  return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::DoInit() {
  LoadFrames();
  if (m_bIsAutoPlay)
    PlayGif();
}

void CGifAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (bVisible && m_bIsAutoPlay)
    PlayGif();
  else if (!bVisible)
    StopGif();
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage) {
  CDuiString image = pStrImage ? pStrImage : "";
  if (image == m_sBkImage)
    return;
  // Has to come before the new image is played: it clears m_bIsPlaying, and with that flag still
  // set PlayGif would return at once.
  StopGif();
  m_sBkImage = image;
  m_frames.clear();
  // Without a manager the bytes cannot be loaded, so only the name is kept and DoInit loads the
  // frames later.
  if (m_pManager) {
    LoadFrames();
    if (m_bIsAutoPlay)
      PlayGif();
  }
  Invalidate();
}

void CGifAnimUI::LoadFrames() {
  m_frames.clear();
  m_nFramePosition = 0;
  if (!m_pManager || m_sBkImage.empty())
    return;
  TDrawInfo info = ParseDrawInfo(m_sBkImage);
  auto bytes = m_pManager->LoadImageBytes(info.sImageName.c_str(), info.sResType.c_str());
  if (!bytes)
    return;
  QBuffer buffer(&*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  for (;;) {
    QImage image = reader.read();
    if (image.isNull())
      break;
    int delay = reader.nextImageDelay();
    // A frame that gives no positive delay is shown for 100 ms.
    m_frames.push_back({image.convertToFormat(QImage::Format_ARGB32), delay > 0 ? delay : 100});
    if (!reader.canRead())
      break;
  }
  if (m_bIsAutoSize && !m_frames.empty()) {
    SetFixedWidth(m_frames.front().image.width());
    SetFixedHeight(m_frames.front().image.height());
  }
}

void CGifAnimUI::PlayGif() {
  // A single frame needs no timer, and a running one is left alone so the current frame's delay
  // does not start over.
  if (m_bIsPlaying || m_frames.size() < 2 || !m_pManager)
    return;
  m_bIsPlaying = SetTimer(EVENT_TIME_ID, static_cast<UINT>(m_frames[m_nFramePosition].delay));
}

void CGifAnimUI::PauseGif() {
  if (!m_bIsPlaying)
    return;
  KillTimer(EVENT_TIME_ID);
  m_bIsPlaying = false;
}

void CGifAnimUI::StopGif() {
  PauseGif();
  m_nFramePosition = 0;
  Invalidate();
}

void CGifAnimUI::NextFrame() {
  if (m_frames.empty())
    return;
  // Wraps to the start: with 3 frames, position 2 becomes (2 + 1) % 3 = 0. The timer is set again
  // because each frame has its own delay.
  m_nFramePosition = (m_nFramePosition + 1) % static_cast<int>(m_frames.size());
  SetTimer(EVENT_TIME_ID, static_cast<UINT>(m_frames[m_nFramePosition].delay));
  Invalidate();
}

void CGifAnimUI::DoEvent(TEventUI &event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == EVENT_TIME_ID) {
    NextFrame();
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "bkimage")
    SetBkImage(pstrValue);
  else if (name == "autoplay")
    SetAutoPlay(ParseBool(pstrValue));
  else if (name == "autosize")
    SetAutoSize(ParseBool(pstrValue));
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::PaintBkImage(QPainter &painter) {
  if (m_frames.empty())
    return;
  const QImage &frame = m_frames[m_nFramePosition].image;
  painter.drawImage(ToQRect(m_rcItem), frame);
}

} // namespace DuiLib
