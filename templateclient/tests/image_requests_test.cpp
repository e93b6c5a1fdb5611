// The image requests through the server: uploads stored as PNG and echoed, turns, the
// template images of a client, denoising, and requests whose members have the wrong type.
#include "server_fixture.h"

#include "base64.h"
#include "image_store.h"

#include <win/guid.h>

#include <FreeImage.h>

#include <fstream>

using brisel_test::dataUrl;
using brisel_test::dataUrlImageSize;
using brisel_test::encodedImage;
using brisel_test::imageFileSize;
using brisel_test::ServerFixture;
using nlohmann::json;

namespace {

// The worker runs in each of these tests, so a request travels the whole way from the socket to
// the reply. Images are put in place with set_images instead of being written into the folder,
// which keeps the files and the client's list in m_context in step.
class BriselImageRequests : public ServerFixture {
protected:
  void SetUp() override {
    ServerFixture::SetUp();
    startWorker();
  }

  // Uploads images of the sizes for the client; their ids.
  std::vector<std::string> upload(ProbeClient &client,
                                  const std::vector<std::pair<unsigned, unsigned>> &sizes) {
    // Made as an array from the start: a default json is null, and an empty list of sizes would
    // then send null instead of [].
    json param = json::array();
    for (const auto &[width, height] : sizes)
      param.push_back({{"base64", dataUrl("image/png", encodedImage(width, height, FIF_PNG))}});
    const json reply = ask(client, json{{"type", "set_images"}, {"param", param}});
    // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value. After a refused upload the missing "data" reads as an empty array and the returned
    // list is empty.
    EXPECT_EQ(reply.value("errorCode", -1), 0) << reply.dump();
    std::vector<std::string> ids;
    for (const auto &item : reply.value("data", json::array()))
      ids.push_back(item.value("id", ""));
    return ids;
  }

  // The lookup's result is dereferenced unchecked, so the id has to be that of an image still in
  // the store.
  std::filesystem::path fileOf(const std::string &id) { return *imageFile(imageFolder(), id); }
};

} // namespace

// Two forms of one upload are checked: the echo is the sent data URL, character for character and
// still a JPEG, while the file behind the id is a PNG.
TEST_F(BriselImageRequests, SetImagesStoresAJpegAsPngAndEchoesIt) {
  auto client = connect("c1");
  const std::string jpeg = dataUrl("image/jpeg", encodedImage(40, 30, FIF_JPEG));
  const json reply = ask(*client, json{{"type", "set_images"}, {"param", {{{"base64", jpeg}}}}});
  ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump();
  EXPECT_EQ(reply["type"], "set_images");
  EXPECT_EQ(reply["errorMessage"], "");
  ASSERT_EQ(reply["data"].size(), 1u);
  EXPECT_EQ(reply["data"][0]["base64"], jpeg);
  const std::string id = reply["data"][0]["id"];
  EXPECT_TRUE(win::IsGuidText(id));
  // The id is compared with a lower-cased copy of itself, so a single capital letter in it fails
  // the test.
  EXPECT_EQ(id, [&] {
    std::string lower = id;
    for (auto &c : lower)
      c = std::tolower(c);
    return lower;
  }());
  const auto bytes = readFile(fileOf(id));
  ASSERT_TRUE(bytes);
  // FreeImage takes a non-const pointer but does not write to a buffer handed in this way. It
  // reads from the vector's own memory, so the bytes have to outlive the handle.
  FIMEMORY *stored = FreeImage_OpenMemory(const_cast<BYTE *>(bytes->data()), bytes->size());
  EXPECT_EQ(FreeImage_GetFileTypeFromMemory(stored, 0), FIF_PNG);
  FreeImage_CloseMemory(stored);
  EXPECT_EQ(m_context->getImages("c1"), std::vector<std::string>{id});
}

// The JSON text keeps 90 and 90.0 apart, as an integer and a floating-point number, so the
// difference reaches the server. Just the integer turns the image; 90.0 and 45 are ignored without
// an error and the image is stored as it came.
TEST_F(BriselImageRequests, SetImagesTurnsOnlyForAnIntegerQuarterAngle) {
  auto client = connect("c2");
  const std::string png = dataUrl("image/png", encodedImage(40, 30, FIF_PNG));
  const json reply = ask(*client, json{{"type", "set_images"},
                                       {"param",
                                        {{{"base64", png}, {"angle", 90}},
                                         {{"base64", png}, {"angle", 90.0}},
                                         {{"base64", png}, {"angle", 45}}}}});
  ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump();
  const json &data = reply["data"];
  // Turned: the file and the echoed image are upright 30 x 40.
  EXPECT_EQ(imageFileSize(fileOf(data[0]["id"])), std::pair(30u, 40u));
  EXPECT_EQ(dataUrlImageSize(data[0]["base64"]), std::pair(30u, 40u));
  // A turned image is encoded anew, so its echo cannot be the text that was sent.
  EXPECT_NE(data[0]["base64"], png);
  // The two ignored angles leave the file at 40 x 30 and the echo identical to the upload.
  for (int i : {1, 2}) {
    EXPECT_EQ(imageFileSize(fileOf(data[i]["id"])), std::pair(40u, 30u));
    EXPECT_EQ(data[i]["base64"], png);
  }
}

// The elements are handled in order and the client's list is replaced after the last one succeeds.
// Here the first is stored, the second is a string and ends the request, and the list still names
// the 20 x 20 image from before.
TEST_F(BriselImageRequests, SetImagesStopsAtABadElementAndKeepsTheOldList) {
  auto client = connect("c3");
  const auto before = upload(*client, {{20, 20}});
  const std::string png = dataUrl("image/png", encodedImage(10, 10, FIF_PNG));
  const auto storedBefore = storedImages().size();
  const json reply =
      ask(*client, json{{"type", "set_images"}, {"param", {{{"base64", png}}, "text"}}});
  // Comparing the whole object also shows that a refusal carries no "data", not even for the
  // element that was stored.
  EXPECT_EQ(reply, (json{{"type", "set_images"},
                         {"errorCode", 10003},
                         {"errorMessage", "设置图片参数错误：传入的param中的项不是JSON Object"}}));
  EXPECT_EQ(storedImages().size(), storedBefore + 1); // the first element's file stays
  EXPECT_EQ(m_context->getImages("c3"), before);
}

// A param of the wrong shape gives 10003 with a message; an element whose content cannot be used
// gives 20005 with an empty one. The last case has just 24002 pixels, so it is the side of 12001
// that is refused, not the amount of pixels.
TEST_F(BriselImageRequests, SetImagesRefusesWhatIsNoImageOrTooLarge) {
  auto client = connect("c4");
  const struct {
    json param;
    int code;
    std::string message;
  } cases[] = {
      {json::array(), 10003, "参数错误：param不能为空"},
      {json::object(), 10003, "参数错误：param不是JSON Array"},
      {{{{"base64", "data:image/png;base64,bm90IGFuIGltYWdl"}}}, 20005, ""},
      {{{{"base64", "no comma"}}}, 20005, ""},
      {{{{"base64", "a,b,c"}}}, 20005, ""},
      {{{{"base64", dataUrl("image/png", encodedImage(12001, 2, FIF_PNG))}}}, 20005, ""},
  };
  for (const auto &c : cases) {
    const json reply = ask(*client, json{{"type", "set_images"}, {"param", c.param}});
    // The param may hold a whole image as base64, so the failure message shows its first 100
    // characters.
    EXPECT_EQ(reply.value("errorCode", -1), c.code) << c.param.dump().substr(0, 100);
    EXPECT_EQ(reply.value("errorMessage", "?"), c.message);
    EXPECT_FALSE(reply.contains("data"));
  }
  EXPECT_TRUE(storedImages().empty());
}

// Elements that ask for no quarter turn are skipped, not refused: 45 is no multiple of 90, 360
// would change nothing, and the last two lack an angle or an id. A member that is present with the
// wrong type is an error instead, as AnswersMembersOfTheWrongTypeAndGoesOn shows.
TEST_F(BriselImageRequests, RotateTurnsStoredImagesByQuarterTurnsOnly) {
  auto client = connect("c5");
  const auto ids = upload(*client, {{40, 30}});
  const json skipped = ask(*client, json{{"type", "rotate"},
                                         {"param",
                                          {{{"id", ids[0]}, {"angle", 45}},
                                           {{"id", ids[0]}, {"angle", 360}},
                                           {{"id", ids[0]}},
                                           {{"angle", 90}}}}});
  // The exact comparison fixes two details: "data" is an empty array and not absent, and a
  // successful rotate has no errorMessage, where set_images sends an empty one.
  EXPECT_EQ(skipped, (json{{"type", "rotate"}, {"errorCode", 0}, {"data", json::array()}}));
  EXPECT_EQ(imageFileSize(fileOf(ids[0])), std::pair(40u, 30u));

  const json turned =
      ask(*client, json{{"type", "rotate"}, {"param", {{{"id", ids[0]}, {"angle", 270}}}}});
  ASSERT_EQ(turned["data"].size(), 1u) << turned.dump();
  EXPECT_EQ(turned["data"][0]["id"], ids[0]);
  // The reply shows the file as it now is on disk. The turn happens in place: the id and the
  // client's list stay, and 270 degrees make 30 x 40 of 40 x 30.
  EXPECT_EQ(turned["data"][0]["base64"], pngDataUrl(convertPngToBase64(fileOf(ids[0]))));
  EXPECT_EQ(imageFileSize(fileOf(ids[0])), std::pair(30u, 40u));
  EXPECT_EQ(m_context->getImages("c5"), ids);
}

// Only the connection's own stored images: not a file outside the store, nor another
// connection's image whose id it names.
TEST_F(BriselImageRequests, RotateTurnsOnlyTheConnectionsOwnImages) {
  auto other = connect("other");
  const auto othersIds = upload(*other, {{40, 30}});
  const auto othersBytes = readFile(fileOf(othersIds[0]));
  auto client = connect("c6");
  // Placed so that "../x" would reach it if the id were simply joined to the image folder and
  // given ".png".
  const auto outside = imageFolder().parent_path() / "x.png";
  // A proper PNG, so a turn that did reach the file would succeed and change its bytes. With a
  // broken file the test would pass for the wrong reason.
  const auto original = encodedImage(40, 30, FIF_PNG);
  std::ofstream(outside, std::ios::binary)
      .write(reinterpret_cast<const char *>(original.data()), original.size());
  // The four ids are a relative path, an absolute path, a well-formed id without an image and the
  // id of another connection's image. All are skipped in the same way, so the reply does not tell
  // which of them exist.
  const json reply =
      ask(*client, json{{"type", "rotate"},
                        {"param",
                         {{{"id", "../x"}, {"angle", 90}},
                          {{"id", outside.string()}, {"angle", 90}},
                          {{"id", "01234567-89ab-cdef-0123-456789abcdef"}, {"angle", 90}},
                          {{"id", othersIds[0]}, {"angle", 90}}}}});
  EXPECT_EQ(reply, (json{{"type", "rotate"}, {"errorCode", 0}, {"data", json::array()}}));
  EXPECT_EQ(readFile(outside), original);
  EXPECT_EQ(readFile(fileOf(othersIds[0])), othersBytes);
  EXPECT_EQ(storedImages().size(), 1u);
}

// No images at all gives 20006, while an image on the list that cannot be read gives 20007. One
// missing file is enough to fail the request although the first of the two is still there.
TEST_F(BriselImageRequests, StartMakingTemplateNeedsTheClientsImages) {
  auto client = connect("c7");
  EXPECT_EQ(ask(*client, json{{"type", "start_making_template"}}),
            (json{{"type", "start_making_template"},
                  {"errorCode", 20006},
                  {"errorMessage", "未设置图片，请先扫描或上传"}}));
  const auto ids = upload(*client, {{30, 20}, {30, 20}});
  EXPECT_EQ(ask(*client, json{{"type", "start_making_template"}}),
            (json{{"type", "start_making_template"}, {"errorCode", 0}}));
  std::filesystem::remove(fileOf(ids[1]));
  EXPECT_EQ(ask(*client, json{{"type", "start_making_template"}}),
            (json{{"type", "start_making_template"},
                  {"errorCode", 20007},
                  {"errorMessage", "读取图片出错"}}));
}

TEST_F(BriselImageRequests, DenoiseAnswersForTheClientsOwnImagesOnly) {
  auto mine = connect("mine");
  auto theirs = connect("theirs");
  const auto theirIds = upload(*theirs, {{30, 20}});
  // Another client without images: the template images cannot be made for it.
  auto empty = connect("empty");
  // The refusal carries the type start_making_template although denoise was asked, so a client
  // that matches replies by type has to expect it.
  EXPECT_EQ(ask(*empty, json{{"type", "denoise"}, {"param", {theirIds[0]}}}),
            (json{{"type", "start_making_template"},
                  {"errorCode", 20006},
                  {"errorMessage", "未设置图片，请先扫描或上传"}}));

  const auto myIds = upload(*mine, {{30, 20}});
  // This client has images now, so the refusal is about the id itself. The message does not reveal
  // that the id exists for somebody else.
  EXPECT_EQ(ask(*mine, json{{"type", "denoise"}, {"param", {theirIds[0]}}}),
            (json{{"type", "denoise"},
                  {"errorCode", 10003},
                  {"errorMessage", "参数错误：图片ID不存在"}}));
  // An empty list is a success whose "data" is null, not an empty object.
  EXPECT_EQ(ask(*mine, json{{"type", "denoise"}, {"param", json::array()}}),
            (json{{"type", "denoise"}, {"errorCode", 0}, {"errorMessage", ""}, {"data", nullptr}}));
  // New images are the template images only once asked for.
  EXPECT_EQ(
      ask(*mine, json{{"type", "denoise"}, {"param", {myIds[0]}}}),
      (json{{"type", "denoise"}, {"errorCode", 20009}, {"errorMessage", "算法返回结果为空"}}));
  // This request is what makes the difference: the same denoise answered 20009 just before it and
  // succeeds after it.
  ask(*mine, json{{"type", "start_making_template"}});
  const json denoised = ask(*mine, json{{"type", "denoise"}, {"param", {myIds[0]}}});
  ASSERT_EQ(denoised.value("errorCode", -1), 0) << denoised.dump();
  // Here "data" is an object keyed by image id, unlike the arrays of set_images and rotate.
  const std::string url = denoised["data"][myIds[0]];
  EXPECT_TRUE(url.starts_with("data:image/png;base64,"));
  EXPECT_EQ(dataUrlImageSize(url), std::pair(30u, 20u));
  // The upload's small dark corner (bottom left) is a speck on its own: it goes.
  const std::string stored = pngDataUrl(convertPngToBase64(fileOf(myIds[0])));
  // The image is 20 rows high, so row 18 is the last but one and lies in the dark corner. Checking
  // the stored file first proves that the speck was there, and that denoising changes the reply
  // and not the file.
  EXPECT_LT(brisel_test::dataUrlPixel(stored, 1, 18), 50);
  EXPECT_GT(brisel_test::dataUrlPixel(url, 1, 18), 200);
}

TEST_F(BriselImageRequests, AnswersMembersOfTheWrongTypeAndGoesOn) {
  auto client = connect("c8");
  // With an image on the list, none of the refusals below can be the 20006 given to a client
  // without images.
  upload(*client, {{10, 10}});
  // Each reply is compared whole. The first has no "type", since the request's own was no string
  // that could be echoed; the others repeat it.
  const struct {
    json request;
    json reply;
  } cases[] = {
      {{{"type", 5}}, {{"errorCode", 10003}, {"errorMessage", "参数错误：type不是String"}}},
      {{{"type", "rotate"}, {"param", json::object()}},
       {{"type", "rotate"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：param不是JSON Array"}}},
      {{{"type", "rotate"}, {"param", {1}}},
       {{"type", "rotate"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：param中的项不是JSON Object"}}},
      {{{"type", "rotate"}, {"param", {{{"id", 5}, {"angle", 90}}}}},
       {{"type", "rotate"}, {"errorCode", 10003}, {"errorMessage", "参数错误：id不是String"}}},
      {{{"type", "rotate"}, {"param", {{{"id", "x"}, {"angle", "90"}}}}},
       {{"type", "rotate"}, {"errorCode", 10003}, {"errorMessage", "参数错误：angle不是数字"}}},
      {{{"type", "set_images"}, {"param", "x"}},
       {{"type", "set_images"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：param不是JSON Array"}}},
      {{{"type", "set_images"}, {"param", {{{"base64", 5}}}}},
       {{"type", "set_images"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：base64不是String"}}},
      {{{"type", "set_images"}, {"param", {{{"base64", "a,b"}, {"angle", true}}}}},
       {{"type", "set_images"}, {"errorCode", 10003}, {"errorMessage", "参数错误：angle不是数字"}}},
      {{{"type", "denoise"}, {"param", json::object()}},
       {{"type", "denoise"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：param不是JSON Array"}}},
      {{{"type", "denoise"}, {"param", {1}}},
       {{"type", "denoise"},
        {"errorCode", 10003},
        {"errorMessage", "参数错误：param中的项不是String"}}},
  };
  // All requests go over one connection in turn, so a request left unanswered would also upset
  // those after it.
  for (const auto &c : cases)
    EXPECT_EQ(ask(*client, c.request), c.reply) << c.request.dump();
  // Every one was answered and cleared the busy flag.
  EXPECT_EQ(ask(*client, json{{"type", "rotate"}}),
            (json{{"type", "rotate"}, {"errorCode", 0}, {"data", json::array()}}));
}

TEST_F(BriselImageRequests, RotateAnswersADeeplyNestedParam) {
  auto client = connect("c9");
  // Deeper than a recursive copy can go on the worker's stack: refused before it is parsed.
  const std::size_t depth = 200000;
  // The brackets are balanced, so the text is valid JSON of 400000 characters and the depth is its
  // one fault. The reply has no "type" because the refusal comes before the message is parsed.
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(ask(*client, R"({"type":"rotate","param":)" + nested + "}"),
            (json{{"errorCode", 10000}, {"errorMessage", "消息格式错误：JSON嵌套过深或元素过多"}}));
  // The same connection is asked again, to show that the refusal cost neither the worker nor the
  // connection.
  EXPECT_EQ(ask(*client, json{{"type", "rotate"}, {"param", json::array()}}).value("errorCode", -1),
            0);
}
