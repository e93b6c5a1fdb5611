// A page's boxes as one page object of the template, and back.
#include <control/controlpager.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/message_queue.h>

#include <cstring>
#include <memory>

namespace {

// Anchor, course and choice boxes load from arrays, so a single element is wrapped before it goes
// to its box.
Json::Value OneElement(const Json::Value &element) {
  Json::Value array(Json::arrayValue);
  array.append(element);
  return array;
}

} // namespace

int ControlPager::ToJson(Json::Value &page) {
  if (!page.isObject())
    page = Json::Value(Json::objectValue);
  // Angles above 180 are written as negative turns: 270 becomes -90, while 180 stays 180.
  page["rotation"] = m_nRotation > 180 ? m_nRotation - 360 : m_nRotation;
  bool anyBox = false;
  for (ControlDrawer *box : m_lstAreas)
    anyBox = anyBox || !box->IsEmpty();
  // Boxes of one kind write into the same page member, named by the kind's key. A failing box ends
  // the call with the page partly filled and m_bModified unchanged.
  for (ControlDrawer *box : m_lstAreas) {
    const int kind = box->GetKind();
    if (box->IsEmpty() || kind < 0 || kind >= kAreaKindCount)
      continue;
    if (const int result = box->ToJson(page[g_pszAreaKindKeys[kind]], m_nPageKey); result < 0)
      return result;
  }
  int result = 0;
  if (anyBox) {
    // Checked after the boxes are written, so the page is complete even when the result reports
    // too few anchors. The count is folded into the code: no anchors give TEMPLATE_ERR_ANCHORS
    // itself, two give that value minus 2. A page whose boxes are all empty is not held to this.
    const int anchors = CountAnchors();
    if (anchors < 3)
      result = TEMPLATE_ERR_ANCHORS - anchors;
  }
  m_bModified = false;
  return result;
}

// Runs the steps at once, while page is certain to be alive. A caller that uses LoadJsonSteps
// directly runs the steps itself and then calls FinishLoad.
int ControlPager::LoadJson(const Json::Value &page, std::vector<std::string> *unread) {
  std::vector<LoadStep> steps;
  if (const int result = LoadJsonSteps(page, steps, unread); result < 0)
    return result;
  for (const LoadStep &step : steps)
    step();
  FinishLoad();
  return 0;
}

void ControlPager::FinishLoad() { HighlightAreas(false); }

// Only prepares the work: each step makes and loads at most one box when it is run. The steps hold
// references into page and a pointer to this object, so both must outlive them and page must not
// be changed meanwhile.
int ControlPager::LoadJsonSteps(const Json::Value &page, std::vector<LoadStep> &steps,
                                std::vector<std::string> *unread) {
  steps.clear();
  const Json::Value *pageNum = JsonMember(page, "pagenum");
  const Json::Value *rotation = JsonMember(page, "rotation");
  if (!pageNum || !rotation)
    return -1;
  // Set now rather than in a step, because the steps pass the page key to their boxes. A value
  // that cannot be converted counts as 0.
  m_nPageKey = pageNum->isConvertibleTo(Json::uintValue) ? pageNum->asUInt() : 0;
  m_nRotation = rotation->isConvertibleTo(Json::intValue) ? rotation->asInt() : 0;
  auto skipped = [unread](const std::string &name) {
    if (unread)
      unread->push_back(name);
  };

  for (const std::string &name : page.getMemberNames()) {
    const int kind = AreaKindOfKey(name);
    // Names that are no area kind, such as "pagenum", are passed over without being reported as
    // unread.
    if (kind < 0 || kind == AREA_SECRET || kind == AREA_ANSWER)
      continue;
    const Json::Value &member = page[name];
    // A box that cannot be made ends its member's boxes.
    auto stopped = std::make_shared<bool>(false);
    switch (kind) {
    case AREA_ANCHORS:
    case AREA_COURSE: {
      const Json::Value *rects = JsonMember(member, kind == AREA_ANCHORS ? "points" : "rect");
      if (!rects || !rects->isArray()) {
        skipped(name);
        break;
      }
      // The loop variable is itself a reference, so the captured one refers to the array element
      // inside page and stays valid after the loop ends.
      for (const Json::Value &element : *rects)
        steps.push_back([this, kind, &element, stopped] {
          // The flag is shared by the steps of one member, which run after the loop pass that
          // created it is over. Another member has its own flag and is not stopped by this one.
          if (*stopped)
            return;
          ControlDrawer *box = FindOrCreateArea(kind, ReadRectJson(element));
          if (!box) {
            *stopped = true;
            return;
          }
          box->LoadJson(OneElement(element), m_nPageKey, false);
        });
      break;
    }
    case AREA_BARCODE: {
      if (!member.isObject()) {
        skipped(name);
        break;
      }
      // The type goes into m_nAreaType before the box is made and is taken even if there is no
      // rectangle, in which case no box follows.
      steps.push_back([this, kind, &member] {
        if (const Json::Value *type = JsonMember(member, "type");
            type && type->isConvertibleTo(Json::intValue))
          m_nAreaType = type->asInt();
        if (const Json::Value *rect = JsonMember(member, "rect"))
          if (ControlDrawer *box = FindOrCreateArea(kind, ReadRectJson(*rect)))
            box->LoadJson(member, m_nPageKey, false);
      });
      break;
    }
    case AREA_CHOICE: {
      if (!member.isArray()) {
        skipped(name);
        break;
      }
      for (const Json::Value &question : member)
        steps.push_back([this, kind, &question, stopped] {
          if (*stopped)
            return;
          // Each question sets the page's layout before its box loads, so after loading the last
          // direction read remains in force.
          if (const Json::Value *direction = JsonMember(question, "direction");
              direction && direction->isConvertibleTo(Json::intValue))
            m_nChoiceLayout = direction->asInt();
          const Json::Value *area = JsonMember(question, "area");
          if (!area)
            return;
          ControlDrawer *box = FindOrCreateArea(kind, ReadRectJson(*area));
          if (!box) {
            *stopped = true;
            return;
          }
          box->LoadJson(OneElement(question), m_nPageKey, false);
        });
      break;
    }
    case AREA_OPTION: {
      if (!member.isArray()) {
        skipped(name);
        break;
      }
      for (const Json::Value &group : member) {
        // An entry that carries neither a group name nor items is skipped without ending the rest
        // of the member.
        if (!group.isObject() || (!group.isMember("group") && !group.isMember("items")))
          continue;
        const Json::Value *groupName = JsonMember(group, "group");
        const std::string groupText = groupName ? JsonText(*groupName) : std::string();
        const Json::Value *items = JsonMember(group, "items");
        if (!items || !items->isArray())
          continue;
        for (const Json::Value &item : *items)
          steps.push_back([this, kind, &item, groupText, stopped] {
            // A null rect covers both cases that make the step do nothing: an earlier box could
            // not be made, or this item has no rectangle.
            const Json::Value *rect = *stopped ? nullptr : JsonMember(item, "rect");
            if (!rect)
              return;
            // Items do not carry their group's name, and page is const, so a copy takes it along.
            // The name itself is captured by value because groupText ends with the loop pass.
            Json::Value copy = item;
            copy["group"] = groupText;
            ControlDrawer *box = FindOrCreateArea(kind, ReadRectJson(*rect));
            if (!box) {
              *stopped = true;
              return;
            }
            box->LoadJson(copy, m_nPageKey, false);
          });
      }
      break;
    }
    default: { // page identification, volume mark, absence, discipline: one box each
      // The member is reported but its step still runs, since the identification type and text are
      // read apart from the rectangle.
      if (!JsonMember(member, "rect"))
        skipped(name);
      steps.push_back([this, kind, &member] {
        if (kind == AREA_PAGEID) {
          // Only 2 is kept as it is; any other value or form becomes 1.
          if (const Json::Value *type = JsonMember(member, "type"))
            m_nPageIdType = type->isConvertibleTo(Json::intValue) && type->asInt() == 2 ? 2 : 1;
          if (const Json::Value *content = JsonMember(member, "content"))
            m_strOcrText = JsonText(*content);
          if (m_pManager && m_pManager->GetPaintWindow())
            ::SendMessage(m_pManager->GetPaintWindow(), WM_BOX_OCR_RESULT,
                          reinterpret_cast<WPARAM>(&m_strOcrText), static_cast<LPARAM>(m_nPageKey));
        }
        // Created with an empty rectangle, because LoadJson gives the box its real one; Place
        // follows for that reason.
        ControlDrawer *box = CreateArea(kind, RECT{});
        if (!box)
          return;
        box->LoadJson(member, m_nPageKey, false);
        box->Place();
      });
      break;
    }
    }
  }
  return 0;
}
