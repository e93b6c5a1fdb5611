// One page side as a scrollable view: the page image in a ControlImage and the area boxes
// (ControlDrawer) laid over it. The result editors view papers in it; the template editor
// draws on it. Only the UI thread touches it.
#pragma once

#include <control/controldrawer.h>
#include <control/controlhelper.h>
#include <control/controlimage.h>

#include <ui/layouts.h>

#include <list>
#include <string>

class ControlPager : public DuiLib::CVerticalLayoutUI, public ControlHelper {
public:
  ControlPager();
  ~ControlPager() override;

  // ControlHelper: the image control's conversions.
  bool MapRect(RECT &rect, const RECT &imageRect) override;
  int MapPoint(int &x, int &y) override;

  // Shows the image (not fitted) in the page's image control, made on the first call under
  // imageName; the page is left hidden for ShowPage. The analysis set-up belongs to the
  // template editor. 0.
  int SetImage(const SharedBitmap &image, bool analysis, const std::string &imageName);
  // A copy of the image control's holder: 0, or -1 without an image control.
  int GetImage(SharedBitmap &image);
  // Shows the page and its image, rendered again at the current zoom; 0.
  int ShowPage();
  // Hides the page and its image, and clears the image's background when dropImage is set; 0.
  int HidePage(bool dropImage);
  // The image control's zoom step (per mille), then the boxes placed again: the new zoom, or
  // 100 without an image control.
  int Zoom(int step, bool fit);
  int GetZoom();
  // Places every box again (after a scroll or a zoom) and asks for a relayout; 0.
  int RefreshAreas();
  // Turns the page a quarter turn. With ask and at least one box, the operator confirms
  // that the boxes go ("旋转后将清除所有标记"): 1 when declined, nothing changed. Kept boxes
  // stay at their image rects. 0, or the negative result of a turn that failed (the page's
  // rotation is then unchanged).
  int Rotate(bool toLeft, bool ask);
  // A clickable region box over the image rect, tagged with kind (the question number); 0.
  int AddArea(int kind, const RECT &rect);
  // Removes every box.
  void ClearAreas();

protected:
  ControlImage *m_pImage = nullptr;
  HWND m_hWndPaint = nullptr;
  int m_nRotateDir = -1; // while a turn places the boxes again: 1 left, 0 right
  int m_nRotation = 0;   // clockwise degrees, 0..359
  std::list<ControlDrawer *> m_lstAreas;
};
