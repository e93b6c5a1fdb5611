// One page side as a scrollable view: the page image in a ControlImage and the area boxes
// (ControlDrawer) laid over it. The result editors view papers in it; the template editor
// draws on it and reads and writes it as one page object of the template (controlpager_json
// .cpp). Only the UI thread touches it.
#pragma once

#include <control/controldrawer.h>
#include <control/controlhelper.h>
#include <control/controlimage.h>

#include <ui/layouts.h>

#include <list>
#include <string>
#include <vector>

class ControlPager : public DuiLib::CVerticalLayoutUI, public ControlHelper {
public:
  ControlPager();
  ~ControlPager() override;

  // ControlHelper: the image control's conversions. The editing services answer -1 until
  // the template editor builds them.
  bool MapRect(RECT &rect, const RECT &imageRect) override;
  int RemoveArea(ControlDrawer *box) override;
  int MapPoint(int &x, int &y) override;
  int BuildChoiceBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) override;
  int BuildNumberBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) override;
  int RecognizeChoice(ControlDrawer *box) override;
  int RecognizeNumber(ControlDrawer *box) override;
  int ProbeArea(const RECT &rect) override;
  int GetNextQuestionNumber() override;
  int GetAreaType() override;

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

  // The page as one object of the template: "rotation" and the members of its boxes. 0, a
  // box writer's negative code (the walk stops there) or TEMPLATE_ERR_ANCHORS minus the
  // anchors when a page with boxes has fewer than three. Clears the modified flag unless a
  // writer failed.
  int ToJson(Json::Value &page);
  // Builds the page's boxes from its object: -1 without "pagenum" or "rotation", else 0.
  // Members of the wrong shape give missing or empty boxes; their names go to `unread`.
  int LoadJson(const Json::Value &page, std::vector<std::string> *unread = nullptr);

  void SetPageKey(unsigned long key) { m_nPageKey = key; }
  unsigned long GetPageKey() const { return m_nPageKey; }
  // Each returns the previous value and stores the argument unless it is negative.
  int SetCurrentKind(int kind);
  int SetAnchorMode(int mode);
  bool IsModified() const { return m_bModified; }
  // The first box whose rect equals the rect: 1 and the box, or -1168.
  int FindArea(int left, int top, int right, int bottom, ControlDrawer **box);
  // Boxes of kind 1, empty ones included.
  int CountAnchors() const;
  // Stresses the non-empty boxes of the current kind (red, 4 pixels; the others blue, 2),
  // scrolling the first into view when asked: 1 when it scrolled, else 0.
  virtual int HighlightAreas(bool scrollTo);
  // Scrolls the page so that the box's centre comes as near the page's centre as the bars
  // allow, then notifies "scroll": 0, or -1 without a box.
  int ScrollToArea(ControlDrawer *box);

protected:
  // A template box of the kind, placed at the rect and in the box list; null when it could
  // not be made.
  ControlDrawer *CreateArea(int kind, const RECT &rect);
  ControlDrawer *FindOrCreateArea(int kind, const RECT &rect);

  ControlImage *m_pImage = nullptr;
  HWND m_hWndPaint = nullptr;
  int m_nCurrentKind = 0; // the kind highlighting stresses
  int m_nRotateDir = -1;  // while a turn places the boxes again: 1 left, 0 right
  int m_nChoiceLayout = 0;
  int m_nRotation = 0; // clockwise degrees, 0..359 (a loaded template's as written)
  int m_nAreaType = 1; // exam-number type: 1 barcode, 2 QR code, 3 bubble grid
  int m_nAnchorMode = 0;
  unsigned long m_nPageKey = 0;
  int m_nPageIdType = 1; // 1 regular, 2 text recognition
  std::string m_strOcrText;
  bool m_bModified = false;
  std::list<ControlDrawer *> m_lstAreas;
};
