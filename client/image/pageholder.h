// Two page images (whole encoded files in global memory) decoded into 32-bit bitmaps whose
// pixels stay locked in place while the recognition library reads them. The bitmaps stay with
// the holder: the next pages are decoded into the same memory.
#pragma once

#include <Quillon.h>

#include "imagehelpers.h"

class PageHolder {
public:
  PageHolder() = default;
  ~PageHolder() { UnlockPageImages(); }
  PageHolder(const PageHolder &) = delete;
  PageHolder &operator=(const PageHolder &) = delete;

  // Decodes and locks both pages (the blocks are only read): 0, or the first negative
  // result of decoding or locking.
  int LoadPageImages(HGLOBAL front, HGLOBAL back);
  // Unlocks the pages that are locked; their pixels are kept for the next pages.
  void UnlockPageImages();

  const IMAGE_INFO *Infos() const { return m_infos; }

private:
  SharedBitmap m_bitmaps[2];
  Gdiplus::BitmapData m_data[2];
  bool m_locked[2] = {false, false};
  IMAGE_INFO m_infos[2];
};
