// A label that plays numbered pictures in turn: its `bkimage` names the pictures with "%d"
// where the frame number goes, counted from `start`, `frames` of them, one every `interval`
// milliseconds on a control timer while the label is shown. Skins use it as "PngAnim".
#pragma once

#include <ui/label.h>

class CPngAnimUI : public DuiLib::CLabelUI {
public:
  static constexpr UINT kFrameTimer = 3000;

  DuiLib::LPCTSTR GetClass() const override { return _T("PngAnimUI"); }
  void DoInit() override;
  void SetVisible(bool bVisible = true) override;
  void DoEvent(DuiLib::TEventUI &event) override;
  void SetAttribute(DuiLib::LPCTSTR pstrName, DuiLib::LPCTSTR pstrValue) override;

  bool IsPlaying() const { return m_playing; }

private:
  void Start();
  void Stop();
  void SetImageFormat(const DuiLib::CDuiString &format);
  void NextFrame();

  bool m_playing = false;
  int m_interval = 50;
  int m_frames = 1;
  int m_start = 1;
  int m_counter = 0;
  DuiLib::CDuiString m_format;
};
