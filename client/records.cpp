/*
 * Frees the global-memory blocks a record holds and nulls each handle, so a repeated call on that
 * record frees nothing twice.
 */
#include "records.h"

void FreePageImages(_IMAGE_EVENT &event) {
  for (HGLOBAL &image : event.pageImages) {
    if (image != nullptr)
      GlobalFree(image);
    image = nullptr;
  }
}

void FreePageImages(_RESULT_NODE &node) {
  for (HGLOBAL &image : node.pageImages) {
    if (image != nullptr)
      GlobalFree(image);
    image = nullptr;
  }
}
