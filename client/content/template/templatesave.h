// Saving a template: every page written and checked, the course's marking state and the
// objective questions confirmed against the platform, on the template page the recognition set
// up with what would be stored, the page images put to object storage and the data folder, the
// configuration stored on the platform and as "template.json". The template page and the check
// dialog run this one procedure; a TemplateSaveJob carries their differences.
#pragma once

#include "templatecheck.h"

#include <control/controlpager.h>
#include <imagehelpers.h>

#include <win/types.h>

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The sheet options written into every page object.
struct TemplateSaveOptions {
  bool isSingle = false;
  bool iscolor = false;
  bool iscolorScan = false;
  bool isRotate = false;
  bool noanchor = false;
};

struct TemplateSaveJob {
  TemplateEditor editor = TemplateEditor::Page;
  // The editor's pages by key. Only the UI thread touches them: the save hands each call
  // over to it.
  std::map<PageKey, ControlPager *> pages;
  std::string examId;
  std::string courseId; // up to its first ':' it names the object-storage folder
  std::string templateId;
  std::string dataDir; // ends with a separator
  // "course" "id" of the pages: the page's course text, or the dialog's course id.
  std::string courseText;
  // The template page names its course in the marking-state questions.
  std::string courseName;
  TemplateSaveOptions options;
  SaveQuestion ask;

  // Template page only (each may stay empty):
  // shows the anchor help when a side has too few anchors;
  std::function<void()> onAnchorShortage;
  // true while the page still computes anchors;
  std::function<bool()> anchorsComputing;
  // the scanned sheet kept for the key: 1 with the image, 0 none, negative when it cannot
  // be decoded;
  std::function<int(PageKey, SharedBitmap &)> rawImage;
  // copies the last loaded template's secret areas into the page array;
  std::function<void(Json::Value &pages)> mergeSecretAreas;
  // marks the question columns of the duplicate numbers.
  std::function<void(const std::vector<unsigned> &)> markDuplicates;

  // Check dialog only: the lists its secret-area and location boxes are written into and
  // sent from.
  Json::Value *secretAreas = nullptr;
  Json::Value *locations = nullptr;
};

// Runs the save: 0 with "保存模板成功", 1 when the user declined a question, negative with
// the message. The configuration text written goes to `configText`. A save that does not
// end with 0 leaves the pages' modified flags set.
int RunTemplateSave(TemplateSaveJob &job, std::string &message, std::string &configText);

// Encodes the image as PNG and puts it under the environment word, the exam id and the
// course id: the put's result, or a negative value when it cannot be encoded or put.
int UploadPageImage(const SharedBitmap &image, const std::string &examId,
                    const std::string &courseId);

// The template page's questions: the two-button box of mode 2 over the owner, shown on the UI
// thread; "继续保存" goes on.
SaveQuestion AskWithSaveBox(HWND owner);

// The data-folder file name of a page image: "template-%08x.png".
std::string TemplateImageName(PageKey key);
