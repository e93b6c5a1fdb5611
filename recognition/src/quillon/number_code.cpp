#include <quillon/number_code.h>

#include <quillon/barcode_reader.h>

namespace quillon {

int ReadNumberCode(const std::vector<TemplatePage> &pages, const std::vector<PaperSlot> &papers,
                   int useZxing, Json::Value &result, std::string &barcode) {
  barcode.clear();
  if (pages.empty() || papers.empty())
    return -1;
  const PaperSlot &front = papers[0];
  if (pages[0].m_rcBarcode.IsZero() || !front.pMatchedImage || front.pMatchedImage->empty())
    return -1;
  // A bubble grid holds no printed barcode; its digits are read with the options.
  if (!pages[0].m_vecNumbers.empty())
    return -1;
  std::string text;
  if (!ReadBarcodeInBox(*front.pMatchedImage, pages[0].m_rcBarcode, useZxing, text))
    return -1;
  if (!result.isArray() || result.size() == 0 || !result[0].isObject())
    return -1;
  Json::Value &member = result[0]["barcode"]; // adds a null member when absent
  if (member.isNull())
    return -1;
  member["value"] = text;
  barcode = text;
  return 0;
}

} // namespace quillon
