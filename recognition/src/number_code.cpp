// Reading the printed barcode or the filled-in number code of the front page.
#include "recog_engine.h"

int RecogEngine::ReadNumberCode(int) {
  m_strBarcode.clear();
  if (m_papers.size() != 2)
    return -1;
  return -1; // the barcode reader is not built yet
}
