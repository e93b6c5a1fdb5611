// The check dialog's template page.
#include "templateverifypage.h"

#include "templatescrollbar.h"

#include <control/templateformat.h>

namespace {

int IntOf(const Json::Value &entry, const char *key) {
  const Json::Value *value = JsonMember(entry, key);
  return value && value->isConvertibleTo(Json::intValue) ? value->asInt() : 0;
}

RECT EntryRect(const Json::Value &entry) {
  return {IntOf(entry, "leftTopX"), IntOf(entry, "leftTopY"), IntOf(entry, "rightBottomX"),
          IntOf(entry, "rightBottomY")};
}

void StoreRect(Json::Value &entry, const RECT &rc) {
  entry["leftTopX"] = static_cast<int>(rc.left);
  entry["leftTopY"] = static_cast<int>(rc.top);
  entry["rightBottomX"] = static_cast<int>(rc.right);
  entry["rightBottomY"] = static_cast<int>(rc.bottom);
}

} // namespace

TemplateVerifyPage::TemplateVerifyPage() {
  // No kind is current, so the mouse draws nothing here.
  m_nCurrentKind = -1;
}

TemplateVerifyPage::~TemplateVerifyPage() = default;

void TemplateVerifyPage::PlaceImage() {
  if (m_pImage) {
    m_pImage->SetFixedXY(FloatingImageOffset(m_nScrollH, m_nScrollV, kVerifyPageSize));
    NeedUpdate();
    // The boxes map through the image's position, so the page is laid out first.
    SetPos(GetPos(), false);
  }
  RefreshAreas();
  Invalidate();
}

RECT TemplateVerifyPage::ImagePos() const { return m_pImage ? m_pImage->GetPos() : RECT{}; }

int TemplateVerifyPage::HighlightAreas(bool) {
  for (ControlDrawer *box : m_lstAreas) {
    DuiLib::CContainerUI *content = box->GetContent();
    if (box->IsEmpty() || !content)
      continue;
    content->SetBkColor(0x0FFF0000);
    content->SetBkColor2(0x0FFF0000);
    content->SetBorderColor(0xFF0000FF);
    content->SetBorderSize(2);
  }
  return 0;
}

int TemplateVerifyPage::LoadSecretAreas(const Json::Value &secretAreas,
                                        const Json::Value &locations, unsigned long pageKey) {
  if (!secretAreas.isArray() || !locations.isArray())
    return -1;
  struct Source {
    const Json::Value &list;
    int kind;
  };
  for (const Source &source : {Source{secretAreas, AREA_SECRET}, Source{locations, AREA_ANSWER}})
    for (const Json::Value &entry : source.list) {
      if (!entry.isObject() ||
          static_cast<unsigned long>(IntOf(entry, "pageNum") + 0x10000) != pageKey)
        continue;
      const RECT rc = EntryRect(entry);
      ControlDrawer *box = CreateArea(source.kind, rc);
      if (!box)
        return -8;
      Json::Value value(Json::objectValue);
      value["rect"] = MakeRectJson(rc);
      if (const Json::Value *id = JsonMember(entry, "id"))
        value["id"] = JsonText(*id);
      box->LoadJson(value, pageKey, false);
      box->Place(&rc);
      box->AddLabel(source.kind == AREA_SECRET ? std::string("试卷保密区")
                                               : JsonText(entry.get("name", "")));
    }
  return 0;
}

int TemplateVerifyPage::StoreSecretAreas(Json::Value &secretAreas, Json::Value &locations) const {
  if (!secretAreas.isArray() || !locations.isArray())
    return -1;
  for (const ControlDrawer *box : m_lstAreas) {
    Json::Value *list = box->GetKind() == AREA_SECRET   ? &secretAreas
                        : box->GetKind() == AREA_ANSWER ? &locations
                                                        : nullptr;
    if (!list)
      continue;
    const std::string id = box->GetValueText();
    for (Json::Value &entry : *list)
      if (const Json::Value *entryId = JsonMember(entry, "id"); entryId && JsonText(*entryId) == id)
        StoreRect(entry, box->GetRect());
  }
  return 0;
}
