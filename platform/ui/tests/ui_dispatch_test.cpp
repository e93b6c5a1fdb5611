// Event maps and notification delivery.
#include "ui_fixture.h"

#include <ui/button.h>
#include <ui/notify_pump.h>

using namespace DuiLib;

namespace {

// Checks how a notification finds its handler, first through message maps alone and then through a
// real window. The map owners write down which handler ran, or on which object, and the tests feed
// them hand-made notifications and compare the record and the returned "handled" flag. Event
// chains are tested by the order in which their delegates run. The last tests send or post
// notifications through an opened window, where posted ones wait for the pump.
class MapOwner : public CNotifyPump {
public:
  std::vector<std::string> calls;
  void OnSave(TNotifyUI &) { calls.push_back("save"); }
  void OnAnyFirst(TNotifyUI &) { calls.push_back("any-first"); }
  void OnAnyLast(TNotifyUI &) { calls.push_back("any-last"); }
  void OnReturn(TNotifyUI &) { calls.push_back("return"); }
  DUI_DECLARE_MESSAGE_MAP()
};

// Kind-only entries before and after the named one: the named entry must still win.
DUI_BEGIN_MESSAGE_MAP(MapOwner, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, MapOwner::OnAnyFirst)
DUI_ON_CLICK_CTRNAME("ButtonSave", MapOwner::OnSave)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, MapOwner::OnAnyLast)
DUI_ON_MSGTYPE(DUI_MSGTYPE_RETURN, MapOwner::OnReturn)
DUI_END_MESSAGE_MAP()

class DerivedOwner : public MapOwner {
public:
  void OnOwn(TNotifyUI &) { calls.push_back("own"); }
  // Writes both values into the record, so swapped or lost parameters would show in the text.
  LRESULT OnSelect(WPARAM wParam, LPARAM lParam) {
    calls.push_back("select " + std::to_string(wParam) + " from " + std::to_string(lParam));
    return 0;
  }
  DUI_DECLARE_MESSAGE_MAP()
};

// Naming MapOwner as the base links the two maps: what finds no match here is looked up there.
DUI_BEGIN_MESSAGE_MAP(DerivedOwner, MapOwner)
DUI_ON_CLICK_CTRNAME("ButtonOwn", DerivedOwner::OnOwn)
DUI_ON_MSGTYPE_LWL("itemselect", "ListExams", DerivedOwner::OnSelect)
DUI_END_MESSAGE_MAP()

// Windows and pages have their pump as a later base, after the window or container class.
class Surface {
public:
  // The virtual destructor and the data member give this class a size of its own, so that a pump
  // base following it starts at a different address.
  virtual ~Surface() = default;
  int width = 0;
};

// The order of the bases matters: with the pump first, it could share the object's address and the
// test of the later base would show nothing.
class PumpAfterSurface : public Surface, public CNotifyPump {
public:
  // Kept as untyped pointers so that the comparison is between raw addresses, with no conversion
  // between base classes.
  const void *clickedOn = nullptr;
  const void *selectedOn = nullptr;
  void OnClick(TNotifyUI &) { clickedOn = this; }
  LRESULT OnSelect(WPARAM, LPARAM) {
    selectedOn = this;
    return 0;
  }
  DUI_DECLARE_MESSAGE_MAP()
};

DUI_BEGIN_MESSAGE_MAP(PumpAfterSurface, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, PumpAfterSurface::OnClick)
DUI_ON_MSGTYPE_LWL("itemselect", "", PumpAfterSurface::OnSelect)
DUI_END_MESSAGE_MAP()

TNotifyUI Notification(const char *kind, CControlUI *sender) {
  TNotifyUI msg;
  msg.sType = kind;
  msg.pSender = sender;
  return msg;
}

} // namespace

// "ButtonSaveAs" begins with "ButtonSave" but must not match its entry, so names are compared
// whole. Its click falls to the kind-only entries, of which OnAnyLast stands last in the map and
// wins over OnAnyFirst.
TEST(EventMap, DispatchRule) {
  CButtonUI save, other, own;
  save.SetName("ButtonSave");
  other.SetName("ButtonSaveAs");
  own.SetName("ButtonOwn");
  struct Case {
    const char *kind;
    CControlUI *sender;
    bool handled;
    const char *call;
  } cases[] = {
      {"click", &save, true, "save"},        // kind and name beat kind-only entries
      {"click", &other, true, "any-last"},   // the last kind-only entry wins
      {"click", nullptr, true, "any-last"},  // no sender: only kind-only entries match
      {"return", &save, true, "return"},     // kind-only entry for any control
      {"Click", &save, false, nullptr},      // kinds compare exactly
      {"itemselect", &save, false, nullptr}, // nothing matches: not handled
  };
  for (const auto &c : cases) {
    // A new owner for each case keeps calls recorded earlier out of the comparison.
    MapOwner owner;
    TNotifyUI msg = Notification(c.kind, c.sender);
    EXPECT_EQ(owner.LoopDispatch(msg), c.handled) << c.kind;
    if (c.call)
      EXPECT_EQ(owner.calls, std::vector<std::string>{c.call}) << c.kind;
    else
      EXPECT_TRUE(owner.calls.empty()) << c.kind;
  }
}

// A handler of the two message parameters, a derived class's member, gets the notification's
// wParam and lParam.
TEST(EventMap, ParameterHandlerGetsTheMessageParameters) {
  // A button can play the list here because the entry matches on the kind and the sender's name,
  // not on the control's class.
  CButtonUI exams;
  exams.SetName("ListExams");
  DerivedOwner owner;
  TNotifyUI msg = Notification("itemselect", &exams);
  msg.wParam = 3;
  msg.lParam = 1;
  EXPECT_TRUE(owner.LoopDispatch(msg));
  EXPECT_EQ(owner.calls, std::vector<std::string>{"select 3 from 1"});
}

// The base map alone would answer the first click with "any-last", so "own" shows that the derived
// map is asked first. The second click matches nothing there and reaches the named entry of the
// base.
TEST(EventMap, OwnMapFirstThenBaseMap) {
  CButtonUI own, save;
  own.SetName("ButtonOwn");
  save.SetName("ButtonSave");
  DerivedOwner owner;
  TNotifyUI first = Notification("click", &own);
  TNotifyUI second = Notification("click", &save);
  EXPECT_TRUE(owner.LoopDispatch(first));
  EXPECT_TRUE(owner.LoopDispatch(second));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"own", "save"}));
}

// The handler runs on the whole object, not on its pump part taken for it (the sanitizer's
// dynamic-type check reports a call made through a member pointer converted to the pump's).
TEST(EventMap, HandlersRunOnTheObjectWhosePumpIsALaterBase) {
  PumpAfterSurface owner;
  CNotifyPump &pump = owner;
  // Guards the premise of the test: if both addresses were equal, a handler run on the pump part
  // would go unnoticed.
  ASSERT_NE(static_cast<void *>(&pump), static_cast<void *>(&owner));
  CButtonUI list;
  TNotifyUI click = Notification("click", &list);
  TNotifyUI select = Notification("itemselect", &list);
  // Called through the pump reference, so the dispatcher starts from the base part and has to get
  // back to the whole object before running the handler.
  EXPECT_TRUE(pump.NotifyPump(click));
  EXPECT_TRUE(pump.NotifyPump(select));
  EXPECT_EQ(owner.clickedOn, &owner);
  EXPECT_EQ(owner.selectedOn, &owner);
}

// The pump's own map has no entry for this, so the search ends with false instead of an error.
TEST(EventMap, EmptyNotifyPumpMapHandlesNothing) {
  CNotifyPump pump;
  CButtonUI button;
  TNotifyUI msg = Notification("windowinit", &button);
  EXPECT_FALSE(pump.NotifyPump(msg));
}

TEST(EventChain, StopsAtFirstFalse) {
  std::vector<int> order;
  struct Handlers {
    std::vector<int> *order;
    // The comma operator records the call first and then yields the value that decides whether the
    // chain goes on.
    bool First(void *) { return order->push_back(1), true; }
    bool Second(void *) { return order->push_back(2), false; }
    bool Third(void *) { return order->push_back(3), true; }
  } handlers{&order};
  CEventSource chain;
  chain += MakeDelegate(&handlers, &Handlers::First);
  chain += MakeDelegate(&handlers, &Handlers::Second);
  chain += MakeDelegate(&handlers, &Handlers::Third);
  EXPECT_FALSE(chain(nullptr));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Removal takes a newly made delegate, so the chain matches on object and member function, not
  // on the identity of the delegate added before.
  chain -= MakeDelegate(&handlers, &Handlers::Second);
  order.clear();
  EXPECT_TRUE(chain(nullptr));
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

class NotifyTest : public UiTest {};

TEST_F(NotifyTest, PostedNotificationArrivesAfterThePump) {
  auto window =
      kit->Open(Skin(R"(<VerticalLayout><Button name="B" height="30"/></VerticalLayout>)"));
  ASSERT_TRUE(window);
  auto *button = kit->Find<CButtonUI>(*window, "B");
  auto *manager = window->GetPaintManager();
  window->notifications.clear();
  // The last argument asks for posting. The record is therefore still empty on the next line and
  // filled only by the pump.
  manager->SendNotify(button, "custom", 1, 2, true);
  EXPECT_TRUE(window->notifications.empty());
  kit->PumpUntilIdle();
  ASSERT_EQ(window->Kinds(), std::vector<std::string>{"custom:B"});
  EXPECT_EQ(window->notifications[0].wParam, 1u);
  // A posted notification whose sender went away is dropped.
  manager->SendNotify(button, "late", 0, 0, true);
  // Removed while its notification is still queued. The count must stay at 1 after pumping, and
  // button must not be used from here on.
  static_cast<CContainerUI *>(manager->GetRoot())->Remove(button);
  kit->PumpUntilIdle();
  EXPECT_EQ(window->Kinds().size(), 1u);
}

TEST_F(NotifyTest, ControlOnNotifyRunsBeforeTheWindow) {
  auto window =
      kit->Open(Skin(R"(<VerticalLayout><Button name="B" height="30"/></VerticalLayout>)"));
  auto *button = kit->Find<CButtonUI>(*window, "B");
  std::vector<std::string> seen;
  struct Hook {
    std::vector<std::string> *seen;
    bool OnNotify(void *param) {
      seen->push_back(static_cast<TNotifyUI *>(param)->sType);
      return true;
    }
  } hook{&seen};
  button->OnNotify += MakeDelegate(&hook, &Hook::OnNotify);
  window->notifications.clear();
  kit->Click(button);
  // The last entry is compared because a click can raise other kinds before it, such as
  // "setfocus". The hook returns true, so the window gets the click too.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "click");
  EXPECT_EQ(window->Kinds().back(), "click:B");
}
