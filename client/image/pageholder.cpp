/*
 * Decodes a sheet's two pages and locks their pixels, so that each IMAGE_INFO points straight at
 * them until the next load or unlock.
 */
#include "pageholder.h"

int PageHolder::LoadPageImages(HGLOBAL front, HGLOBAL back) {
  UnlockPageImages();
  HGLOBAL pages[2] = {front, back};
  for (int i = 0; i < 2; ++i) {
    if (const int result = ReloadBitmapFromHGlobal(m_bitmaps[i], pages[i]); result < 0)
      return result;
    void *bits = nullptr;
    const int bytes = LockImageBits(m_bitmaps[i], &bits, &m_data[i], false, 32);
    if (bytes < 0)
      return bytes;
    // Noted at once, so that a failure on the back page still leaves the front page to be unlocked
    // later.
    m_locked[i] = true;
    IMAGE_INFO &info = m_infos[i];
    info.nSize = bytes;
    info.pData = static_cast<unsigned char *>(bits);
    info.nChannels = 4;
    info.nBitCount = 32;
    info.nWidth = static_cast<int>(m_data[i].Width);
    info.nHeight = static_cast<int>(m_data[i].Height);
    info.nStep = m_data[i].Stride;
  }
  return 0;
}

void PageHolder::UnlockPageImages() {
  for (int i = 0; i < 2; ++i) {
    if (m_locked[i])
      UnlockImageBits(m_bitmaps[i], &m_data[i]);
    m_locked[i] = false;
    m_infos[i] = IMAGE_INFO();
  }
}
