// Reading the printed barcode of the front page into the result document.
#include <json/value.h>

#include "barcode_reader.h"
#include "recog_engine.h"

int RecogEngine::ReadNumberCode(int useZxing) {
  m_strBarcode.clear();
  if (m_vecPages.empty() || m_papers.empty())
    return -1;
  const quillon::PaperSlot &front = m_papers[0];
  if (m_vecPages[0].m_rcBarcode.IsZero() || !front.pMatchedImage || front.pMatchedImage->empty())
    return -1;
  std::string text;
  if (!quillon::ReadBarcodeInBox(*front.pMatchedImage, m_vecPages[0].m_rcBarcode, useZxing, text))
    return -1;
  if (!m_jsResult.isArray() || m_jsResult.size() == 0 || !m_jsResult[0].isObject())
    return -1;
  Json::Value &barcode = m_jsResult[0]["barcode"]; // adds a null member when absent
  if (barcode.isNull())
    return -1;
  barcode["value"] = text;
  m_strBarcode = text;
  return 0;
}
