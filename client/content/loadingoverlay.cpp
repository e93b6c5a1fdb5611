/*
 * Builds a loading overlay from an animation and a text line, and changes that text later by its
 * position in the overlay.
 */
#include <content/loadingoverlay.h>

#include <ui/gif_anim.h>
#include <ui/label.h>

using namespace DuiLib;

CContainerUI *MakeLoadingOverlay(int width, int height, int top) {
  auto *overlay = new CContainerUI;
  overlay->SetFloat(true);
  overlay->SetFixedXY(SIZE{0, top});
  overlay->SetFixedWidth(width);
  overlay->SetFixedHeight(height);

  auto *animation = new CGifAnimUI;
  animation->SetFloat(true);
  // Centred: in a 400 by 300 overlay the animation starts at (150, 100) and the text right under
  // it at (100, 200).
  animation->SetFixedXY(SIZE{width / 2 - 50, height / 2 - 50});
  animation->SetFixedWidth(100);
  animation->SetFixedHeight(100);
  animation->SetBkImage(_T("image\\LOADING.gif"));
  overlay->Add(animation);

  auto *text = new CLabelUI;
  text->SetFloat(true);
  text->SetFixedXY(SIZE{width / 2 - 100, height / 2 + 50});
  text->SetFixedWidth(200);
  text->SetFixedHeight(50);
  text->SetTextColor(0xFF2F4F4F);
  text->SetAttribute(_T("align"), _T("center"));
  text->SetFont(4);
  overlay->Add(text);
  return overlay;
}

void SetLoadingText(CContainerUI *overlay, const char *text) {
  // The text is item 1 because it is added after the animation. A null overlay is ignored, and
  // null text empties the label.
  if (CControlUI *label = overlay ? overlay->GetItemAt(1) : nullptr)
    label->SetText(text ? text : "");
}
