// What an area box asks of the page it lies on: a box never reaches its page any other way.
// The template editor adds the page's other services (removal, layouts, recognition).
#pragma once

#include <win/types.h>

class ControlHelper {
public:
  virtual ~ControlHelper() = default;

  // The image-pixel rect in view coordinates (relative to the page); true while the page is
  // placing its boxes again after a turn.
  virtual bool MapRect(RECT &rect, const RECT &imageRect) = 0;
  // A view point (window client coordinates) to image pixels, in place; 0.
  virtual int MapPoint(int &x, int &y) = 0;
};
