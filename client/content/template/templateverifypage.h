// A page of the template check dialog: a template page on which nothing can be drawn,
// whose boxes are all highlighted alike, and which also shows the sheet's secret areas and
// subjective-question locations as boxes that can be moved and written back to their lists.
#pragma once

#include <control/controlpager.h>

#include <json/value.h>

// The check dialog's pages float at this fixed size; the dialog's bars move the image.
inline constexpr int kVerifyPageSize = 30000;

class TemplateVerifyPage : public ControlPager {
public:
  TemplateVerifyPage();
  ~TemplateVerifyPage() override;

  // Every non-empty box filled and framed alike; nothing scrolls. 0.
  int HighlightAreas(bool scrollTo) override;

  // Adds a box for each entry of the lists whose "pageNum" + 0x10000 is the page's key
  // (secret areas labelled "试卷保密区", locations with their "name"): 0, -1 when either list
  // is not an array, -8 when a box cannot be made.
  int LoadSecretAreas(const Json::Value &secretAreas, const Json::Value &locations,
                      unsigned long pageKey);
  // Writes the rectangle of each secret-area and location box into the entries whose "id"
  // is the box's value text; other entries and members stay. 0, or -1 when either list is
  // not an array.
  int StoreSecretAreas(Json::Value &secretAreas, Json::Value &locations) const;

  // Floats the image at the stored bar positions, places the boxes again and redraws.
  void PlaceImage();
  // Where the image lies in the window (empty without one).
  RECT ImagePos() const;

  // The dialog's scroll positions this page was last placed at.
  int m_nScrollH = 0;
  int m_nScrollV = 0;
};
