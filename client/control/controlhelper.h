// What an area box asks of the page it lies on: a box never reaches its page any other way.
#pragma once

#include <win/types.h>

class ControlDrawer;
struct _BOX_LAYOUT;

class ControlHelper {
public:
  virtual ~ControlHelper() = default;

  // The image-pixel rect in view coordinates (relative to the page); true while the page is
  // placing its boxes again after a turn.
  virtual bool MapRect(RECT &rect, const RECT &imageRect) = 0;
  // Takes the box off the page: 0, or -1168 when it is not there.
  virtual int RemoveArea(ControlDrawer *box) = 0;
  // A view point (window client coordinates) to image pixels, in place; 0.
  virtual int MapPoint(int &x, int &y) = 0;
  // Lay out the columns of a choice box or a bubble-grid exam-number box from the layout.
  virtual int BuildChoiceBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) = 0;
  virtual int BuildNumberBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) = 0;
  // Analyse the box again with its own analysis parameters.
  virtual int RecognizeChoice(ControlDrawer *box) = 0;
  virtual int RecognizeNumber(ControlDrawer *box) = 0;
  virtual int ProbeArea(const RECT &rect) = 0;
  // The question number a new choice box starts at.
  virtual int GetNextQuestionNumber() = 0;
  // The type chosen for exam-number boxes (3: bubble grid).
  virtual int GetAreaType() = 0;
  // The zoom percent that dragging a box in the check dialog converts with (0 before any).
  virtual int DragZoomPercent() { return 0; }
  // The box changed what the page's template holds (moved, resized, a column or option
  // copied, moved or deleted, a question number edited).
  virtual void AreaChanged() {}
};
