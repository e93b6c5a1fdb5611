// Animated picture: the frames of the GIF named by `bkimage`, advanced by a control timer
// (so a test clock drives it).
#pragma once

#include <ui/control.h>

#include <QImage>

#include <vector>

namespace DuiLib {

#define DUI_CTR_GIFANIM (_T("GifAnim"))

class CGifAnimUI : public CControlUI {
public:
  // Ties the timer to its events: SetTimer and KillTimer get this id, and DoEvent compares it with
  // wParam.
  static constexpr UINT EVENT_TIME_ID = 100;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void SetVisible(bool bVisible = true) override;
  void SetBkImage(LPCTSTR pStrImage);
  // Changes only the flag, which is read in DoInit, on showing and on a new image; a running
  // animation goes on.
  void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
  bool IsAutoPlay() const { return m_bIsAutoPlay; }
  // Read only while frames are loaded, so setting it later does not resize the control for the
  // present image.
  void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
  bool IsAutoSize() const { return m_bIsAutoSize; }
  void PlayGif();
  void PauseGif();
  void StopGif();
  int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
  int GetCurrentFrame() const { return m_nFramePosition; }
  bool IsPlaying() const { return m_bIsPlaying; }

  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(QPainter &painter) override;

protected:
  struct Frame {
    QImage image;
    // In milliseconds and above 0, since LoadFrames replaces other values.
    int delay;
  };
  void LoadFrames();
  void NextFrame();

  std::vector<Frame> m_frames;
  int m_nFramePosition = 0;
  bool m_bIsAutoPlay = true;
  bool m_bIsAutoSize = false;
  // Holds SetTimer's result, so it stays false when the timer could not be started.
  bool m_bIsPlaying = false;
};

} // namespace DuiLib
