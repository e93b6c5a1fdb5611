// One page side as a scrollable view: the page image in a ControlImage and the area boxes
// (ControlDrawer) laid over it. The result editors view papers in it; the template editor
// draws boxes on it with the mouse (controlpager_edit.cpp), lays out bubbles by hand
// (controlpager_layout.cpp), asks the analysis library what a box holds
// (controlpager_analysis.cpp) and reads and writes it as one page object of the template
// (controlpager_json.cpp). Only the UI thread touches it.
#pragma once

#include <control/controldrawer.h>
#include <control/controlhelper.h>
#include <control/controlimage.h>
#include <control/templateanalysis.h>

#include <ui/layouts.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class ControlPager : public DuiLib::CVerticalLayoutUI, public ControlHelper {
public:
  ControlPager();
  ~ControlPager() override;

  // Right button released over the page while it pans: the toolkit raises no such event, the
  // template page feeds it to the page.
  static constexpr int UIEVENT_PAGE_RBUTTONUP = 28;

  // ControlHelper.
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
  int DragZoomPercent() override { return m_nDragZoom; }
  void AreaChanged() override { m_bModified = true; }
  // The check dialog's zoom percent, which its box drags convert with.
  void SetDragZoom(int percent) { m_nDragZoom = percent; }

  // Shows the image (not fitted) in the page's image control, made on the first call under
  // imageName; the page is left hidden for ShowPage. With analysis the image is first set up
  // as the analysis image (and shown grey, as the library makes it), and the first call hooks
  // the drawing handler. 0, or the set-up's negative result (nothing shown).
  int SetImage(const SharedBitmap &image, bool analysis, const std::string &imageName);
  // The same for an image already set up as the analysis image of `fennix` (off the UI
  // thread, InitiateFromImage), which becomes the page's library; 0.
  int SetAnalysedImage(const SharedBitmap &analysed, std::unique_ptr<FennixApi> fennix,
                       const std::string &imageName);
  // A copy of the image control's holder: 0, or -1 without an image control.
  int GetImage(SharedBitmap &image);
  // Shows the page and its image, rendered again at the current zoom; 0. A hidden page's
  // boxes show after it, a slice at a time (a page of a few boxes at once).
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
  // Removes the boxes of kind 1 (the modified flag untouched).
  void RemoveAnchorAreas();
  // Removes the first box of the kind: 0, or -1168 without one.
  int RemoveArea(int kind);
  // Non-empty boxes of the kind.
  int CountAreas(int kind) const;
  // Moves every box by image pixels (the modified flag untouched); 0.
  int MoveAreas(int dx, int dy);
  // The first box whose content holds the view point: 1 and the box, or -1168.
  int FindAreaAt(int x, int y, ControlDrawer **box = nullptr);

  // The page as one object of the template: "rotation" and the members of its boxes. 0, a
  // box writer's negative code (the walk stops there) or TEMPLATE_ERR_ANCHORS minus the
  // anchors when a page with boxes has fewer than three. Clears the modified flag unless a
  // writer failed.
  int ToJson(Json::Value &page);
  // Builds the page's boxes from its object: -1 without "pagenum" or "rotation", else 0.
  // Members of the wrong shape give missing or empty boxes; their names go to `unread`.
  int LoadJson(const Json::Value &page, std::vector<std::string> *unread = nullptr);
  // The same as steps that each build one box (or question), for a long page loaded in slices;
  // the page key, the rotation and `unread` are set at once. `page` must outlive the steps.
  // FinishLoad after the last step.
  using LoadStep = std::function<void()>;
  int LoadJsonSteps(const Json::Value &page, std::vector<LoadStep> &steps,
                    std::vector<std::string> *unread = nullptr);
  void FinishLoad();

  void SetPageKey(unsigned long key) { m_nPageKey = key; }
  unsigned long GetPageKey() const { return m_nPageKey; }
  // Each returns the previous value and stores the argument unless it is negative.
  int SetCurrentKind(int kind);
  int SetChoiceLayout(int layout);
  int SetAreaType(int type);
  int SetPageIdType(int type);
  int SetAnchorMode(int mode);
  bool IsModified() const { return m_bModified; }
  // The printed columns the analysis kept out of the page's bubble-grid exam numbers.
  std::vector<TemplateRect> GridColumnsLeftOut() const;
  // A save that failed after ToJson cleared the flag sets it back.
  void SetModified(bool modified) { m_bModified = modified; }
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

  // The mouse on the page: draws a box (left button), pans the view (right button).
  bool OnAreaDrawn(void *param);
  // Accepts a box drawn with the mouse into the page (its settings open when it has any), or
  // destroys it: the analysis result, 0 for a box too small, 1000 a second page
  // identification, 1002 a second exam number, 2000 or 3000 a page-identification text too
  // long or missing, or the analysis' negative result.
  int RecognizeNewArea(ControlDrawer *box);

  // The library call for a box of the kind at the rect: its result.
  int RecognizeArea(int kind, int left, int top, int right, int bottom, std::string &reply,
                    int type);
  // Analyses the rect for the current kind into the JSON its box loads: 0 or 1, 2000 or 3000
  // (page-identification text too long or missing), -13 for a reply of the wrong shape, -1
  // for an anchor touching another or a kind above 8, or the library's negative result.
  int ApplyRecognition(int left, int top, int right, int bottom, Json::Value &out);
  // In the no-anchor mode, the page's anchors as the analysis finds them: the number of
  // anchor rects, or -1 in the other mode.
  int LoadAnchorsFromAnalysis();
  // The same in two halves, so that the library call can run off the UI thread: the
  // library's anchor reply (any thread; the library locks itself), then its boxes.
  static std::string FindAnchors(FennixApi &fennix);
  int LoadAnchorsFromReply(const std::string &reply);
  // Denoises the page image (the boxes stay): the library's result.
  int Denoise(int level);
  // The same in two halves: a denoised copy of the image, made the library's analysis image
  // (any thread), then shown.
  static int DenoiseCopy(FennixApi &fennix, const SharedBitmap &image, int level,
                         SharedBitmap &denoised);
  void ShowAnalysedImage(const SharedBitmap &image);
  // The page's analysis library, shared with work that runs off the UI thread, so that a
  // side dropped meanwhile leaves it valid.
  std::shared_ptr<FennixApi> AnalysisLibrary() const { return m_fennix; }
  // Tests script the library's replies through their own object.
  void SetAnalysisLibrary(std::unique_ptr<FennixApi> fennix) { m_fennix = std::move(fennix); }
  // The question columns of the choice boxes whose number is one of these.
  std::vector<DuiLib::CControlUI *> QuestionColumns(const std::vector<unsigned> &numbers) const;

protected:
  // Analyses a box again with its own parameters (kind 4 or 2).
  int RecognizeAgain(ControlDrawer *box, int kind);
  // Takes the box out of the children (destroying it) and the list.
  void DestroyArea(ControlDrawer *box);
  // Finishes the box being drawn; with messages, the refusals are told.
  void FinishDrawing(bool messages);
  void ResetAnalysisParams();
  // Moves the scroll bars by view pixels and tells the owner ("scroll").
  void ScrollBy(int dx, int dy);
  bool HasKind(int kind) const;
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
  int m_nDragZoom = 0;
  unsigned long m_nPageKey = 0;
  int m_nPageIdType = 1; // 1 regular, 2 text recognition
  std::string m_strOcrText;
  ControlDrawer *m_pDrawing = nullptr;
  bool m_bDrawing = false;
  bool m_bPanning = false;
  POINT m_ptLast{-1, -1};
  bool m_bModified = false;
  std::shared_ptr<FennixApi> m_fennix;
  int m_nClusterPara1 = 8;
  int m_nClusterPara2 = 1;
  RECT m_rcRectangleSize{100, 100, 105, 105};
  std::list<ControlDrawer *> m_lstAreas;

private:
  // The image control, made on the first call (hooking the drawing handler with analysis).
  void MakeImageControl(bool analysis, const std::string &imageName);
  // Shows the image in it, the page left hidden.
  void PutImage(const SharedBitmap &shown);
  // Shows the page's hidden boxes until the slice's time is spent, then posts the rest
  // unless the page was hidden or shown again meanwhile.
  void ShowBoxes(unsigned run);

  bool m_bDrawHandlerHooked = false;
  unsigned m_nShowRun = 0; // a newer showing or hiding stops the slices of an older one
  // Posted slices find the page through this, gone with it.
  std::shared_ptr<ControlPager *> m_self = std::make_shared<ControlPager *>(this);
};
