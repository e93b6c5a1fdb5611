/*
 * Takes one scanned sheet through the recognizer and gathers what it reads into one JSON object.
 * LoadSheetTemplate fills a SheetTemplate from disk, and RecognizeSheet hands its text and page
 * images to the library. The order of calls carries the data: the fetched result document names
 * the boxes that are then measured one by one, so the fetch must come before them. Failures are
 * told in the "error" member instead of being thrown, and the time spent in library calls adds up
 * in one timer.
 */
#include "sheet_recognition.h"

#include "quillon_tools.h"
#include "text_file.h"

#include <chrono>
#include <fstream>

#include <json/reader.h>

#include <quillon/json_text.h>

namespace {

using Clock = std::chrono::steady_clock;

// Time spent inside the library for one sheet.
class LibraryTimer {
public:
  // The call must return a value, because its result is held while the clock is read again; a
  // lambda returning void would not compile here.
  template <typename Call> auto operator()(Call call) {
    const auto start = Clock::now();
    auto result = call();
    m_spent += Clock::now() - start;
    return result;
  }
  double Milliseconds() const { return std::chrono::duration<double, std::milli>(m_spent).count(); }

private:
  Clock::duration m_spent{};
};

// The parser's message is dropped. RecognizeSheet relies on SingleBoxes to give an empty list when
// the text did not yield an array.
bool ParseJson(const std::string &text, Json::Value &value) {
  std::string problem;
  return quillon::ParseJsonText(text, value, problem);
}

// The library's reason for the call that just failed, after a colon; nothing when it gave none.
std::string Reason() {
  const std::string reason = QuillonLastError();
  return reason.empty() ? std::string() : ": " + reason;
}

// A rect that is no array or has fewer than four entries is left out, so RecognizeSheet can read
// r[0] to r[3] of each box without checking again.
void AddBox(Json::Value &boxes, int page, const char *kind, const Json::Value &rect) {
  if (!rect.isArray() || rect.size() < 4)
    return;
  Json::Value box;
  box["page"] = page;
  box["kind"] = kind;
  box["rect"] = rect;
  boxes.append(box);
}

// Every single box the result document names, page by page.
Json::Value SingleBoxes(const Json::Value &document) {
  Json::Value boxes(Json::arrayValue);
  if (!document.isArray())
    return boxes;
  // The index in the document becomes the box's page number, 0 or 1, so entries past the second
  // are not looked at.
  for (Json::ArrayIndex i = 0; i < document.size() && i < 2; ++i) {
    // The const reference matters: reading an absent key then gives null and adds nothing. The
    // isObject and isArray tests come first because jsoncpp does not allow a key lookup on a
    // number or a string.
    const Json::Value &page = document[i];
    if (!page.isObject())
      continue;
    const int p = static_cast<int>(i);
    for (const char *kind : {"absent", "offder", "volumn"})
      if (page[kind].isObject())
        AddBox(boxes, p, kind, page[kind]["rect"]);
    if (page["course"].isObject() && page["course"]["rect"].isArray())
      for (const Json::Value &rect : page["course"]["rect"])
        AddBox(boxes, p, "course", rect);
    if (page["option"].isArray())
      for (const Json::Value &group : page["option"])
        if (group.isObject() && group["items"].isArray())
          for (const Json::Value &item : group["items"])
            if (item.isObject())
              AddBox(boxes, p, "option", item["rect"]);
  }
  return boxes;
}

// A file that cannot be opened also ends as false, since writing to a failed stream leaves it
// failed.
bool WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace

bool LoadSheetTemplate(const std::string &jsonPath, const std::string &frontPath,
                       const std::string &backPath, SheetTemplate &sheetTemplate,
                       std::string &error) {
  if (!ReadTextFile(jsonPath, "the template file", sheetTemplate.text, error))
    return false;
  Json::Value pages;
  std::string problem;
  // Parsed only to refuse text that is not JSON and to find the colour flag; config_setup later
  // gets the text as it was read.
  if (!quillon::ParseJsonText(sheetTemplate.text, pages, problem)) {
    error = "the template file is not JSON (" + problem + "): " + jsonPath;
    return false;
  }
  // Only a JSON true counts: 1 or "true" leaves the flag false. A document of another shape is not
  // refused here but left to config_setup.
  sheetTemplate.bColour = pages.isArray() && pages.size() > 0 && pages[0].isObject() &&
                          pages[0]["iscolorScan"].isBool() && pages[0]["iscolorScan"].asBool();
  return ReadPageImage(frontPath, sheetTemplate.front, error) &&
         ReadPageImage(backPath, sheetTemplate.back, error);
}

Json::Value RecognizeSheet(TZQuillon &recognizer, const SheetTemplate &sheetTemplate,
                           PageImageFile &scan1, PageImageFile &scan2,
                           const SheetOptions &options) {
  LibraryTimer timed;
  Json::Value sheet;
  const IMAGE_INFO templatePages[2] = {sheetTemplate.front.info, sheetTemplate.back.info};
  // On refusal the function returns before anything is attached, so there is no detach on this
  // path.
  if (timed([&] { return recognizer.config_setup(sheetTemplate.text, 2, templatePages); }) != 0) {
    sheet["error"] = "the template was refused" + Reason();
    sheet["templateRefused"] = true;
    sheet["ms"] = timed.Milliseconds();
    return sheet;
  }
  const IMAGE_INFO scans[2] = {scan1.info, scan2.info};
  const int attach = timed([&] { return recognizer.recog_attach(2, scans, -1, -1, -1, -1); });
  sheet["attach"] = attach;
  if (attach < 0)
    sheet["error"] = "the sheet could not be attached" + Reason();
  // Read on, as the client does, but a sheet of another exam is no result of this one.
  if (attach == RECOG_ERR_TITLE_MISMATCH)
    sheet["error"] = "the sheet belongs to another exam: its title does not read as the "
                     "template's";
  // Set before the attach result is looked at, so a sheet that failed to attach still has both
  // members, as null and an empty list.
  sheet["numberCode"] = Json::nullValue;
  sheet["isolated"] = Json::Value(Json::arrayValue);
  Json::Value document;
  if (attach >= 0) {
    sheet["numberCode"] = timed([&] { return recognizer.recog_numberCode(options.bZxing); });
    if (timed([&] { return recognizer.recog_detect_objects(); }) < 0)
      sheet["error"] = "the choice options could not be read" + Reason();
    std::string text;
    timed([&] { return recognizer.recog_fetch(text); });
    ParseJson(text, document);
    Json::Value boxes = SingleBoxes(document);
    // Each box gets its value in place. A rect of [300, 300, 320, 314] on page 0 is passed as 0,
    // 300, 300, 320, 314.
    for (Json::Value &box : boxes) {
      const Json::Value &r = box["rect"];
      box["value"] = timed([&] {
        return recognizer.recog_detect_isolatedOption(box["page"].asInt(), r[0].asInt(),
                                                      r[1].asInt(), r[2].asInt(), r[3].asInt(), 1);
      });
    }
    sheet["isolated"] = boxes;
    // The flag of the first template page decides the quality of both pages.
    const std::vector<int> quality = {1, sheetTemplate.bColour ? 40 : 20};
    for (int page = 0; page < 2; ++page) {
      std::string encoded;
      // The pages are encoded even when no folder is set, so "ms" covers the same work either way;
      // writing the files is not timed.
      const int written =
          timed([&] { return recognizer.recog_image(page, ".jpg", encoded, quality); });
      if (written == 0 && !options.strImageFolder.empty()) {
        const std::string path = options.strImageFolder + "/" + options.strImageStem +
                                 (page == 0 ? "_front.jpg" : "_back.jpg");
        if (!WriteBytes(path, encoded))
          sheet["error"] = "cannot write " + path;
      }
    }
  }
  // Read before recog_detach, also after a failed attach, and outside the timer.
  sheet["barcode"] = QuillonTools::Barcode(recognizer);
  sheet["result"] = document;
  // Called after a failed attach too, and before "ms" is taken, so its time is counted.
  timed([&] { return recognizer.recog_detach(); });
  sheet["ms"] = timed.Milliseconds();
  return sheet;
}
