// The analysis requests over a scripted analysis library: the parameter checks, the calls the
// library gets, and the replies made of its answers.
#include "server_fixture.h"

#include "image_store.h"

#include <FreeImage.h>

#include <mutex>

using brisel_test::dataUrl;
using brisel_test::encodedImage;
using brisel_test::ServerFixture;
using nlohmann::json;

namespace {

// Stands in for libvorm: answers every analysis call with the scripted text (null when
// none) and writes down each call.
class ScriptedLibrary {
public:
  // The lambdas capture this, so the returned library must not be called once this object is gone.
  // setConfig is only written down and returns 0; the scripted text, null included, affects the
  // four analysis calls alone.
  AnalysisLibrary library() {
    return {
        [this](int h, int v, int minW, int maxW, int minH, int maxH) {
          record("setConfig", {h, v, minW, maxW, minH, maxH});
          return 0;
        },
        [this](int index, int x, int y, int width, int height, bool isDenoise) {
          return answer("getRectFromImage", {index, x, y, width, height, isDenoise});
        },
        [this](int index) { return answer("getAutoAnchorFromImage", {index}); },
        [this](int index, int x, int y, int width, int height, bool isDenoise) {
          return answer("getNumberFromImage", {index, x, y, width, height, isDenoise});
        },
        [this](int index, int kind, int x, int y, int width, int height, bool isDenoise) {
          return answer("getChoiceFromImage", {index, kind, x, y, width, height, isDenoise});
        },
    };
  }

  // The text stays in force for later calls until it is replaced, and nullopt makes them return a
  // null pointer. The lock is needed because the test scripts the text while the worker may be
  // calling the library.
  void script(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(text);
  }

  // The calls since the last time, as "name(arguments)".
  std::vector<std::string> takeCalls() {
    // The exchange leaves an empty list behind, so a check compares only the calls made since the
    // previous take.
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
  }

private:
  // A bool in the argument list becomes an int, so isDenoise shows as 0 or 1: a call for image 1
  // with kRect reads "getRectFromImage(1,10,20,30,40,0)".
  void record(const char *name, const std::vector<int> &arguments) {
    std::string call = std::string(name) + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i)
      call += (i ? "," : "") + std::to_string(arguments[i]);
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call + ")");
  }

  const char *answer(const char *name, const std::vector<int> &arguments) {
    // This must come before the lock below: record locks the same mutex, and std::mutex cannot be
    // locked twice by one thread.
    record(name, arguments);
    std::lock_guard lock(m_mutex);
    if (!m_script)
      return nullptr;
    m_answer = *m_script; // the text stays the library's until the next call
    return m_answer.c_str();
  }

  std::mutex m_mutex;
  // Without a script an analysis call answers with an empty array rather than null, which the
  // worker reports differently.
  std::optional<std::string> m_script = "[]";
  // Kept apart from m_script so that scripting a new text does not change or free the one a
  // returned pointer still refers to.
  std::string m_answer;
  std::vector<std::string> m_calls;
};

// Gives the tests two connected clients with images of their own, "me" with two and "other" with
// one, so that they can mix up ids and owners. The number the library gets for an image is its
// position in its client's upload: m_ids[1] arrives as 1.
class BriselAnalysisRequests : public ServerFixture {
protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The scripted library is put in place before the worker starts, so that no request can reach
    // the real one.
    m_context->worker().setAnalysisLibrary(m_library.library());
    startWorker();
    m_client = connect("me");
    m_other = connect("other");
    m_ids = upload(*m_client, 2);
    // "other" uploads last on purpose: the last test relies on the first request of "me" having to
    // change the template.
    m_otherIds = upload(*m_other, 1);
    // Drops whatever the set-up caused, so that the tests can compare complete call lists.
    m_library.takeCalls();
  }

  // Sends the images in one set_images request and gives their ids in the order of the reply. A
  // reply without data gives an empty list, and an item without an id gives an empty text.
  std::vector<std::string> upload(ProbeClient &client, int count) {
    json param = json::array();
    for (int i = 0; i < count; ++i)
      param.push_back({{"base64", dataUrl("image/png", encodedImage(40, 30, FIF_PNG))}});
    const json reply = ask(client, json{{"type", "set_images"}, {"param", param}});
    std::vector<std::string> ids;
    for (const auto &item : reply.value("data", json::array()))
      ids.push_back(item.value("id", ""));
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(count)) << reply.dump();
    return ids;
  }

  json request(const std::string &type, json param) {
    return json{{"type", type}, {"param", std::move(param)}};
  }

  // Replies are compared as whole objects, so a refusal that also carried a data member would not
  // match.
  json failed(const std::string &type, int code, const std::string &message) {
    return {{"type", type}, {"errorCode", code}, {"errorMessage", message}};
  }

  // The data member is part of the expected reply even when it is null, as for an auto_anchor
  // request without ids.
  json succeeded(const std::string &type, json data) {
    return {{"type", type}, {"errorCode", 0}, {"errorMessage", ""}, {"data", std::move(data)}};
  }

  ScriptedLibrary m_library;
  std::unique_ptr<ProbeClient> m_client;
  std::unique_ptr<ProbeClient> m_other;
  std::vector<std::string> m_ids;
  std::vector<std::string> m_otherIds;
};

// Four different numbers, so that swapped arguments show in the recorded call. The bottom, 20 + 40
// = 60, lies beyond the 40 by 30 test images, and the requests are still expected to succeed: the
// rect is not held against the image's size.
const json kRect = {{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}};

} // namespace

TEST_F(BriselAnalysisRequests, OneRectRequestsCheckTheirParametersFirst) {
  const std::string second = m_ids[1];
  // A rect left out is refused for its size, as if width and height were 0, while a rect that is
  // present but null or an array is refused as missing. An id of another client is treated as one
  // that does not exist.
  const struct {
    const char *name;
    json param;
    std::string message;
  } cases[] = {
      {"no id", {{"rect", kRect}}, "参数错误：必须传入图片ID"},
      {"empty id", {{"id", ""}, {"rect", kRect}}, "参数错误：必须传入图片ID"},
      {"no param", nullptr, "参数错误：必须传入图片ID"},
      {"another client's id", {{"id", m_otherIds[0]}, {"rect", kRect}}, "参数错误：传入的ID不存在"},
      {"width 0",
       {{"id", second}, {"rect", {{"x", 1}, {"y", 1}, {"width", 0}, {"height", 5}}}},
       "参数错误：宽高必须大于0"},
      {"no rect", {{"id", second}}, "参数错误：宽高必须大于0"},
      {"rect null", {{"id", second}, {"rect", nullptr}}, "参数错误：必须传入rect"},
      {"rect an array", {{"id", second}, {"rect", {1, 2, 3, 4}}}, "参数错误：必须传入rect"},
  };
  for (const char *type : {"manual_anchor", "recog_rect"})
    for (const auto &c : cases) {
      json message = {{"type", type}};
      // A null in the table leaves param out of the message altogether; a param sent as null is a
      // different case.
      if (!c.param.is_null())
        message["param"] = c.param;
      EXPECT_EQ(ask(*m_client, message), failed(type, 10003, c.message)) << type << ": " << c.name;
    }
  // None of the 16 requests, eight cases for two types, got as far as the library.
  EXPECT_TRUE(m_library.takeCalls().empty());
}

TEST_F(BriselAnalysisRequests, OneRectRequestsWantExactlyOneRectangle) {
  // Differs from kRect in its four members, so a reply that merely echoed the request would fail.
  // On success the data is this object itself, taken out of the library's array.
  const json rectangle = {{"x", 11}, {"y", 21}, {"width", 28}, {"height", 38}};
  const struct {
    const char *name;
    std::optional<std::string> answer;
    int code;
    std::string message; // empty for success
  } cases[] = {
      {"one rectangle", "[" + rectangle.dump() + "]", 0, ""},
      {"none", "[]", 20009, "未识别出矩形，请重新框选"},
      {"two", "[" + rectangle.dump() + "," + rectangle.dump() + "]", 20009,
       "识别出多个矩形，请重新框选"},
      {"an object", rectangle.dump(), 20008, "算法库返回的结果不是JSON Array"},
      {"not JSON", "rect at 11,21", 20008, "算法库返回的结果不是合法的JSON"},
  };
  for (const char *type : {"manual_anchor", "recog_rect"})
    for (const auto &c : cases) {
      m_library.script(c.answer);
      const json reply = ask(*m_client, request(type, {{"id", m_ids[1]}, {"rect", kRect}}));
      // Code 0 marks the case that succeeds; the other codes tell a wrong number of rectangles
      // (20009) from an answer of the wrong form (20008).
      EXPECT_EQ(reply, c.code ? failed(type, c.code, c.message) : succeeded(type, rectangle))
          << type << ": " << c.name;
    }
  // Null is tested outside the table because the two types word it differently, although both use
  // code 20009.
  m_library.script(std::nullopt);
  EXPECT_EQ(ask(*m_client, request("manual_anchor", {{"id", m_ids[0]}, {"rect", kRect}})),
            failed("manual_anchor", 20009, "算法库返回的结果为NULL"));
  EXPECT_EQ(ask(*m_client, request("recog_rect", {{"id", m_ids[0]}, {"rect", kRect}})),
            failed("recog_rect", 20009, "没有识别到矩形"));
  const auto calls = m_library.takeCalls();
  // Five cases for two types and the two null answers make 12 calls. Bad answers are thus not
  // asked for again, and the first and last calls show the index following the id: m_ids[1] gives
  // 1, m_ids[0] gives 0.
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[0], "getRectFromImage(1,10,20,30,40,0)");
  EXPECT_EQ(calls[11], "getRectFromImage(0,10,20,30,40,0)");
}

TEST_F(BriselAnalysisRequests, AreaRequestsPassTheLibrarysAnswerThrough) {
  const json grid = {{"columns", json::array()}, {"x", 1}};
  m_library.script(grid.dump());
  EXPECT_EQ(ask(*m_client,
                request("recog_number", {{"id", m_ids[0]}, {"rect", kRect}, {"isDenoise", true}})),
            succeeded("recog_number", grid));
  // What recog_rect refuses as no array is recog_number's answer; any JSON value is.
  m_library.script("[1,2]");
  // With no type in the param the library gets kind 1, the second argument of the
  // getChoiceFromImage calls below.
  EXPECT_EQ(ask(*m_client, request("recog_choice", {{"id", m_ids[1]}, {"rect", kRect}})),
            succeeded("recog_choice", json{1, 2}));
  // An array or an object passes, but a text cut off in the middle is still refused, so the answer
  // is parsed before it is passed on.
  m_library.script("{\"a\":");
  EXPECT_EQ(ask(*m_client, request("recog_number", {{"id", m_ids[0]}, {"rect", kRect}})),
            failed("recog_number", 20008, "算法库返回的结果不是合法的JSON"));
  m_library.script(std::nullopt);
  EXPECT_EQ(ask(*m_client, request("recog_number", {{"id", m_ids[0]}, {"rect", kRect}})),
            failed("recog_number", 20009, "没有识别到填涂区"));
  EXPECT_EQ(ask(*m_client, request("recog_choice", {{"id", m_ids[0]}, {"rect", kRect}})),
            failed("recog_choice", 20009, "没有识别到客观题区域"));
  // Taken once for the five requests, so their order is checked too. Only the first asked for
  // isDenoise, hence the single 1 at the end of a call; the setting does not carry over to the
  // next request.
  EXPECT_EQ(m_library.takeCalls(),
            (std::vector<std::string>{
                "getNumberFromImage(0,10,20,30,40,1)", "getChoiceFromImage(1,1,10,20,30,40,0)",
                "getNumberFromImage(0,10,20,30,40,0)", "getNumberFromImage(0,10,20,30,40,0)",
                "getChoiceFromImage(0,1,10,20,30,40,0)"}));
}

TEST_F(BriselAnalysisRequests, AreaRequestsHandTheirSettingsOverFirst) {
  m_library.script("{}");
  // A null config is left out of the param, which differs from a config of the wrong type such as
  // the array case below.
  const auto withConfig = [&](const std::string &type, json config) {
    json param = {{"id", m_ids[0]}, {"rect", kRect}};
    if (!config.is_null())
      param["config"] = std::move(config);
    return request(type, std::move(param));
  };
  // The arguments of setConfig are hspace, vspace, minWidth, maxWidth, minHeight and maxHeight,
  // and a member that is missing or no 32-bit integer falls back to 8, 1, 5, 100, 5 or 100. With
  // hspace 12.5, vspace "3" and maxHeight 60 the call is therefore setConfig(8,1,5,100,5,60).
  // Without a config object setConfig is not called at all.
  const struct {
    const char *name;
    json request;
    std::vector<std::string> calls;
  } cases[] = {
      {"no config", withConfig("recog_number", nullptr), {"getNumberFromImage(0,10,20,30,40,0)"}},
      {"hspace alone",
       withConfig("recog_number", {{"hspace", 10}}),
       {"setConfig(10,1,5,100,5,100)", "getNumberFromImage(0,10,20,30,40,0)"}},
      {"a fraction and a text count as missing",
       withConfig("recog_choice", {{"hspace", 12.5}, {"vspace", "3"}, {"maxHeight", 60}}),
       {"setConfig(8,1,5,100,5,60)", "getChoiceFromImage(0,1,10,20,30,40,0)"}},
      {"all six",
       withConfig("recog_choice", {{"hspace", 2},
                                   {"vspace", 3},
                                   {"minWidth", 4},
                                   {"maxWidth", 50},
                                   {"minHeight", 6},
                                   {"maxHeight", 70}}),
       {"setConfig(2,3,4,50,6,70)", "getChoiceFromImage(0,1,10,20,30,40,0)"}},
      {"beyond 32 bits counts as missing",
       withConfig("recog_number", {{"minWidth", 1LL << 40}}),
       {"setConfig(8,1,5,100,5,100)", "getNumberFromImage(0,10,20,30,40,0)"}},
      {"config not an object",
       withConfig("recog_number", {1, 2}),
       {"getNumberFromImage(0,10,20,30,40,0)"}},
      {"set even when the rect is refused",
       request("recog_number", {{"id", m_ids[0]}, {"config", {{"vspace", 4}}}}),
       {"setConfig(8,4,5,100,5,100)"}},
  };
  for (const auto &c : cases) {
    // The reply is not looked at, because the last case is refused for its missing rect and only
    // the calls matter here.
    ask(*m_client, c.request);
    EXPECT_EQ(m_library.takeCalls(), c.calls) << c.name;
  }
}

TEST_F(BriselAnalysisRequests, ChoiceKindAndDenoiseAreTakenOnlyWithTheirOwnTypes) {
  m_library.script("{}");
  // A value of another type is ignored, not converted: the text "2" and the floating-point 3.0
  // both leave the kind at 1, and the number 1 does not switch isDenoise on.
  const struct {
    json extra;
    std::string call;
  } cases[] = {
      {json::object(), "getChoiceFromImage(0,1,10,20,30,40,0)"},
      {{{"type", 2}, {"isDenoise", true}}, "getChoiceFromImage(0,2,10,20,30,40,1)"},
      {{{"type", "2"}, {"isDenoise", "true"}}, "getChoiceFromImage(0,1,10,20,30,40,0)"},
      {{{"type", 3.0}, {"isDenoise", 1}}, "getChoiceFromImage(0,1,10,20,30,40,0)"},
  };
  for (const auto &c : cases) {
    json param = {{"id", m_ids[0]}, {"rect", kRect}};
    // Lays the extra members over a valid param; the empty object of the first case changes
    // nothing and so shows the defaults.
    param.update(c.extra);
    // The wrong types must not fail the request. The default of -1 keeps a reply without an
    // errorCode from passing as a success.
    EXPECT_EQ(ask(*m_client, request("recog_choice", param)).value("errorCode", -1), 0);
    EXPECT_EQ(m_library.takeCalls(), std::vector<std::string>{c.call}) << c.extra.dump();
  }
}

TEST_F(BriselAnalysisRequests, AutoAnchorAnswersEveryId) {
  m_library.script(R"([{"x":1,"y":2,"width":3,"height":4}])");
  const json anchors = json::parse(R"([{"x":1,"y":2,"width":3,"height":4}])");
  // The ids are sent in reverse to show that the library is called in the order of the request.
  // The expected data is an object keyed by id, so the order of its pairs does not matter in the
  // comparison.
  EXPECT_EQ(ask(*m_client, request("auto_anchor", {m_ids[1], m_ids[0]})),
            succeeded("auto_anchor", {{m_ids[0], anchors}, {m_ids[1], anchors}}));
  EXPECT_EQ(m_library.takeCalls(),
            (std::vector<std::string>{"getAutoAnchorFromImage(1)", "getAutoAnchorFromImage(0)"}));
  // An empty list of ids is a success with null data, not with an empty object.
  EXPECT_EQ(ask(*m_client, request("auto_anchor", json::array())),
            succeeded("auto_anchor", nullptr));
  // One bad item fails the whole request: the known id before it gets no partial answer.
  const struct {
    const char *name;
    json param;
    std::optional<std::string> answer;
    json reply;
  } cases[] = {
      {"an unknown id after a known one",
       {m_ids[0], m_otherIds[0]},
       "[]",
       failed("auto_anchor", 10003, "参数错误：图片ID不存在")},
      {"an id that is no text",
       {m_ids[0], 7},
       "[]",
       failed("auto_anchor", 10003, "参数错误：param中的项不是String")},
      {"param an object",
       {{"id", m_ids[0]}},
       "[]",
       failed("auto_anchor", 10003, "参数错误：param不是JSON Array")},
      {"no answer",
       {m_ids[0]},
       std::nullopt,
       failed("auto_anchor", 20009, "算法库返回的结果为NULL")},
      {"not JSON",
       {m_ids[0]},
       "anchors",
       failed("auto_anchor", 20008, "算法库返回的结果不是合法的JSON")},
  };
  for (const auto &c : cases) {
    m_library.script(c.answer);
    EXPECT_EQ(ask(*m_client, request("auto_anchor", c.param)), c.reply) << c.name;
  }
}

TEST_F(BriselAnalysisRequests, AnswersMembersOfTheWrongTypeAndGoesOn) {
  // One empty object counts as one rectangle, so the valid request at the end succeeds with an
  // empty object as its data.
  m_library.script("[{}]");
  const std::string id = m_ids[0];
  // Replaces only the given members of kRect, so that a case is wrong in one place and its message
  // can be traced to it.
  const auto rect = [](json changes) {
    json changed = kRect;
    changed.update(changes);
    return changed;
  };
  // A bad x or y, such as a text, true or 1e12, which no 32-bit integer can hold, is refused as a
  // missing rect, while a bad width or height is refused as a size not above 0. An id of the wrong
  // type is worded differently by manual_anchor and by recog_number.
  const struct {
    const char *type;
    json param;
    std::string message;
  } cases[] = {
      {"manual_anchor", {1, 2}, "参数错误：param不是JSON Object"},
      {"recog_rect", "text", "参数错误：param不是JSON Object"},
      {"manual_anchor", {{"id", 5}, {"rect", kRect}}, "参数错误：必须传入图片ID"},
      {"recog_rect", {{"id", id}, {"rect", rect({{"x", "10"}})}}, "参数错误：必须传入rect"},
      {"manual_anchor", {{"id", id}, {"rect", rect({{"y", true}})}}, "参数错误：必须传入rect"},
      {"recog_rect", {{"id", id}, {"rect", rect({{"x", 1e12}})}}, "参数错误：必须传入rect"},
      {"manual_anchor", {{"id", id}, {"rect", rect({{"width", "30"}})}}, "参数错误：宽高必须大于0"},
      {"recog_rect", {{"id", id}, {"rect", rect({{"height", {40}}})}}, "参数错误：宽高必须大于0"},
      {"recog_number", {1}, "参数错误：param不是JSON Object"},
      {"recog_choice", nullptr, "参数错误：param不是JSON Object"},
      {"recog_number", {{"id", 5}, {"rect", kRect}}, "参数错误：传入的图片ID错误"},
      {"recog_choice",
       {{"id", id}, {"rect", rect({{"x", json::object()}})}},
       "参数错误：必须传入rect"},
      {"recog_number", {{"id", id}, {"rect", rect({{"width", -3}})}}, "参数错误：宽高必须大于0"},
      {"recog_choice", {{"id", id}, {"rect", "10,20,30,40"}}, "参数错误：必须传入rect"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ask(*m_client, request(c.type, c.param)), failed(c.type, 10003, c.message))
        << c.type << " " << c.param.dump();
  // A single call would show that some wrong member had been taken for a usable value.
  EXPECT_TRUE(m_library.takeCalls().empty());
  // A fraction is cut, as a number of the browser's drawing may have one.
  EXPECT_EQ(ask(*m_client, request("recog_rect", {{"id", id}, {"rect", rect({{"x", 10.7}})}})),
            succeeded("recog_rect", json::object()));
  EXPECT_EQ(m_library.takeCalls(), std::vector<std::string>{"getRectFromImage(0,10,20,30,40,0)"});
}

TEST_F(BriselAnalysisRequests, ADeeplyNestedRequestIsAnswered) {
  // Deeper than the JSON writer can recurse on the worker's stack: refused before it is parsed.
  const std::size_t depth = 200000;
  // Joined as text, since building it as a json value and dumping it would recurse just as deeply
  // in the test itself.
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  // The reply has no type member: the request is refused unparsed, so its type is not known.
  const json tooDeep{{"errorCode", 10000}, {"errorMessage", "消息格式错误：JSON嵌套过深或元素过多"}};
  EXPECT_EQ(ask(*m_client, R"({"type":"manual_anchor","param":)" + nested + "}"), tooDeep);
  // The same depth further inside, where an id is expected, must be caught as well.
  EXPECT_EQ(ask(*m_client, R"({"type":"recog_number","param":{"id":)" + nested + "}}"), tooDeep);
  m_library.script("[{}]");
  // An ordinary request afterwards shows that the worker is still running and keeps the client's
  // images.
  EXPECT_EQ(ask(*m_client, request("manual_anchor", {{"id", m_ids[0]}, {"rect", kRect}})),
            succeeded("manual_anchor", json::object()));
}

TEST_F(BriselAnalysisRequests, AnotherClientsRequestMakesItsImagesTheTemplateFirst) {
  m_library.script("[{}]");
  // The fixture's last request came from "other"; this one re-templates for "me".
  const json reply = ask(*m_client, request("recog_rect", {{"id", m_ids[1]}, {"rect", kRect}}));
  EXPECT_EQ(reply, succeeded("recog_rect", json::object()));
  // Removed while the images of "me" are the template, so the next request of "other" has to read
  // its file again and cannot find it.
  const auto gone = std::filesystem::remove(*imageFile(imageFolder(), m_otherIds[0]));
  ASSERT_TRUE(gone);
  // The failure comes from loading the template, so the reply carries that step's type and not
  // recog_rect.
  EXPECT_EQ(ask(*m_other, request("recog_rect", {{"id", m_otherIds[0]}, {"rect", kRect}})),
            (json{{"type", "start_making_template"},
                  {"errorCode", 20007},
                  {"errorMessage", "读取图片出错"}}));
}
