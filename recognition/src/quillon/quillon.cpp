// The exported recognizer class: argument contracts, exception handling and locking at the
// library boundary; the work lives in the engine.
#include "Quillon.h"

#include <array>
#include <climits>
#include <new>

#include <json/value.h>
#include <json/writer.h>
#include <opencv2/core.hpp>

#include <quillon/image_pool.h>
#include <quillon/json_text.h>
#include <quillon/library_log.h>
#include <quillon/recog_engine.h>
#include <quillon/region_remap.h>
#include <quillon/template_check.h>

namespace {

std::string CompactJson(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

// For example, 3,000,000,000 bytes come back as 2,147,483,647, where a plain cast would give a
// negative number.
int Saturated(long long value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

// No exception leaves the library: a call that meets one fails with -1 and its reason. Every
// entry starts with the thread's last refusal cleared.
template <typename Call> int Guarded(Call call) {
  // This must run before the call, because Attach and AttachCorrection take an empty Refusal() to
  // mean that no stage has given a reason during this call.
  quillon::ClearRefusal();
  // All the types named below derive from std::exception, so their handlers must stand before the
  // general one, or it would take their exceptions first.
  try {
    // The call's own result passes through unchanged, so a positive code or a -1 that the engine
    // returned reaches the host as it is.
    return call();
  } catch (const std::bad_alloc &) {
    quillon::Refuse("not enough memory");
  } catch (const Json::Exception &error) {
    quillon::Refuse(std::string("a value of the wrong kind: ") + error.what());
  } catch (const cv::Exception &error) {
    // Its what() is a source path, a line number and an expression.
    quillon::Refuse("internal failure: the image library failed in " + error.func + " (" +
                    error.err + ")");
  } catch (const std::exception &error) {
    quillon::Refuse(std::string("internal failure: ") + error.what());
  }
  return -1;
}

// The template and the two area lists of template checking must be what the rewrite reads.
std::string CorrectionTextFault(const std::string &templateText, const std::string &secretAreas,
                                const std::string &locations) {
  // The checks run in order and stop at the first fault, which is returned with the name of the
  // text it belongs to. An empty string means that no fault was found. The encoding is checked
  // before the parser runs, and the document check needs the parsed root. The root is then
  // dropped, since the later stages take the text itself.
  Json::Value root;
  std::string problem;
  if (std::string fault = quillon::TextEncodingFault(templateText); !fault.empty())
    return "template: " + fault;
  if (!quillon::ParseJsonText(templateText, root, problem))
    return "template: not JSON: " + problem;
  if (std::string fault = quillon::TemplateDocumentFault(root); !fault.empty())
    return "template: " + fault;
  if (std::string fault = quillon::AreaListFault(secretAreas); !fault.empty())
    return "secret areas: " + fault;
  if (std::string fault = quillon::AreaListFault(locations); !fault.empty())
    return "locations: " + fault;
  return {};
}

// The colour or grey path, then its page loop (see recog_attach).
int Attach(RecogEngine &engine, int count, const IMAGE_INFO scans[], int hint, int rotation0,
           int rotation1) {
  // The first template page decides for both pages. Without a template the list is empty, so the
  // size test must come before the index, and the grey path is taken.
  const bool colour = !engine.m_vecPages.empty() && engine.m_vecPages[0].m_bColorScan;
  int path = 0;
  try {
    path = colour ? engine.AttachPages(count, scans, hint, rotation0, rotation1)
                  : engine.IdentifyPageWithTitle(count, scans, hint, rotation0, rotation1);
  } catch (const cv::Exception &error) {
    // An image library failure while attaching is reported and does not end the call: path becomes
    // 0, and the page loop below decides the result.
    quillon::NotifyMessage("InitPaperImageV2", error.what());
    path = 0;
  }
  if (path < 0)
    return -1;
  // The loops need somewhere to write this document, but nothing reads it here, and it is dropped
  // on return.
  Json::Value images;
  // The loop has to match the attach that filled the slots, so the same flag selects both.
  const int loop = colour ? engine.RegisterPagesColor(images) : engine.RegisterPages(images);
  // The generic reason is set only when the loop left none, because a second Refuse here would
  // cover a more precise one.
  if (loop < 0 && quillon::Refusal().empty())
    quillon::Refuse("a page could not be registered");
  if (loop < 0)
    return -1;
  // Here the order of the tests sets the priority. Suppose that path is a title mismatch and the
  // loop returns an anchor code: with the flag set the host gets the mismatch, without it the
  // anchor code. If the loop returns 0, the mismatch is reported either way.
  if (path == RECOG_ERR_TITLE_MISMATCH && engine.m_bTitleMismatchFirst)
    return RECOG_ERR_TITLE_MISMATCH;
  if (loop != 0)
    return loop;
  return path == RECOG_ERR_TITLE_MISMATCH ? RECOG_ERR_TITLE_MISMATCH : 0;
}

// Attach for template checking: the caller's texts and values change only when the whole
// operation succeeds.
int AttachCorrection(RecogEngine &engine, int count, const IMAGE_INFO scans[],
                     std::string &templateText, std::string &secretAreas, std::string &locations,
                     int &angle, int &swapped, int hint, int rotation0, int rotation1) {
  // The caller's texts and values change only when the whole operation succeeds, so a failure
  // never hands back a half-rewritten template.
  std::string texts[3] = {templateText, secretAreas, locations};
  int turned = angle;
  int sides = swapped;
  // One entry for the front and one for the back, handed to the attach and then on to the page
  // loop, which must get the same array.
  std::array<cv::Mat, 2> sheetScales;
  int path = 0;
  try {
    path = engine.AttachPagesCorrection(count, scans, texts[0], texts[1], texts[2], turned, sides,
                                        hint, rotation0, rotation1, sheetScales);
  } catch (const cv::Exception &error) {
    quillon::NotifyMessage("InitPaperImageV2", error.what());
    path = 0;
  }
  if (path < 0)
    return -1;
  Json::Value images;
  // This second stage continues on the working copies that the attach has already brought to the
  // sheet's size, so it has to run after the attach and on the same three strings.
  const int loop =
      engine.RegisterPagesCorrection(images, texts[0], texts[1], texts[2], sheetScales);
  if (loop < 0) {
    if (quillon::Refusal().empty())
      quillon::Refuse("a page could not be registered");
    return -1;
  }
  // From here on the caller's values change. A loop result of zero or above gets this far, so a
  // positive code also hands over the new texts, angle and side order.
  templateText = std::move(texts[0]);
  secretAreas = std::move(texts[1]);
  locations = std::move(texts[2]);
  angle = turned;
  swapped = sides;
  return loop;
}

} // namespace

// Each TZQuillon owns its own engine record, so template, slots and settings are separate for each
// object.
TZQuillon::TZQuillon() : m_pEngine(std::make_unique<RecogEngine>()) {}

// Defaulted in this file, where RecogEngine is a complete type: destroying a std::unique_ptr to it
// requires that.
TZQuillon::~TZQuillon() = default;

// Only the sign of the engine's result is passed on: a negative one gives -1 and the rest give 0.
int TZQuillon::config_setup(const std::string &templateText, int count, const IMAGE_INFO images[]) {
  return Guarded(
      [&] { return m_pEngine->SetupTemplate(templateText, count, images) < 0 ? -1 : 0; });
}

// The parameter between rotation0 and rotation1 is unnamed and ignored, but it holds its place in
// the argument list: a caller that left it out would pass rotation1 in the wrong position.
int TZQuillon::recog_attach(int count, const IMAGE_INFO scans[], int hint, int rotation0, int,
                            int rotation1) {
  return Guarded([&] { return Attach(*m_pEngine, count, scans, hint, rotation0, rotation1); });
}

int TZQuillon::recog_numberCode(int useZxing) {
  // No lock: each read makes its own decoders, and the image pool guards itself.
  return Guarded([&] {
    // This inner handler meets a cv::Exception before Guarded can, so an image library failure
    // here is reported and returns 0. Other exceptions still go to Guarded and give -1.
    try {
      return m_pEngine->ReadNumberCode(useZxing);
    } catch (const cv::Exception &error) {
      quillon::NotifyMessage("RecognizeBarcode", error.what());
      return 0;
    }
  });
}

// -1 when a page's options could not be located or measured: its answers would read as blank.
int TZQuillon::recog_detect_objects() {
  return Guarded([&] {
    try {
      return m_pEngine->JudgeObjects() < 0 ? -1 : 0;
    } catch (const cv::Exception &error) {
      quillon::NotifyMessage("RecognizeObjects", error.what());
    }
    return 0;
  });
}

int TZQuillon::recog_fetch(std::string &out) {
  return Guarded([&] {
    // The text is complete before it is assigned, so an exception while writing it leaves out as
    // it was. Before the first attach the document is a null value, and out becomes the word null
    // and a newline.
    out = CompactJson(m_pEngine->m_jsResult);
    return 0;
  });
}

// The box is built in the order left, top, right, bottom. All four are plain ints, so swapped
// arguments would compile and describe another area.
int TZQuillon::recog_detect_isolatedOption(int page, int left, int top, int right, int bottom,
                                           int mode) {
  return Guarded([&] {
    return m_pEngine->JudgeIsolatedOption(page, {left, top, right, bottom}, mode);
  });
}

int TZQuillon::recog_image(int page, const std::string &extension, std::string &out,
                           const std::vector<int> &parameters) {
  return Guarded([&] { return m_pEngine->EncodePageImage(page, extension, out, parameters); });
}

int TZQuillon::recog_detach() {
  return Guarded([&] { return m_pEngine->DetachPages(); });
}

void TZQuillon::recog_clearCache() { m_pEngine->ClearPageCache(); }

// The two limits are stored unchecked and read at the time of each single-option judgement, so a
// change applies from the next call without a new attach. JudgeObjects is not given them.
int TZQuillon::recog_Paras(double low, double high) {
  m_pEngine->m_dFillLow = low;
  m_pEngine->m_dFillHigh = high;
  return 0;
}

int TZQuillon::recog_attach_correction(int count, const IMAGE_INFO scans[],
                                       std::string &templateText, std::string &secretAreas,
                                       std::string &locations, int &angle, int &swapped, int hint,
                                       int rotation0, int, int rotation1) {
  return Guarded([&] {
    // The texts are checked before the engine is touched, so a refused text leaves the attached
    // sheet and all the caller's values as they were.
    if (const std::string fault = CorrectionTextFault(templateText, secretAreas, locations);
        !fault.empty()) {
      quillon::Refuse(fault);
      return -1;
    }
    return AttachCorrection(*m_pEngine, count, scans, templateText, secretAreas, locations, angle,
                            swapped, hint, rotation0, rotation1);
  });
}

// Bytes held by the image pool; a total beyond the int range reads as INT_MAX.
int TZQuillon::recog_memory() { return Saturated(quillon::PoolTotalBytes()); }

// The log starts on first use; these two only keep the host's calling order working.
int TZQuillon::InitGlog(const std::string &) { return 0; }

int TZQuillon::CloseGlog() { return 0; }

int TZQuillon::test_recog_front(int count, const IMAGE_INFO scans[], int &frontScan, int &angle) {
  return m_pEngine->IdentifyFrontTest(count, scans, frontScan, angle);
}

int TZQuillon::test_recog_correct(Json::Value &document, std::string &out, std::string path1,
                                  std::string path2, int count, const IMAGE_INFO scans[], int hint,
                                  int rotation0, int, int rotation1) {
  return Guarded([&] {
    // The dump works on the slots that this attach fills, so a failed attach ends the call before
    // document or out is handed on.
    if (m_pEngine->AttachPagesTest(count, scans, hint, rotation0, rotation1) < 0)
      return -1;
    return m_pEngine->DumpCorrectionTest(document, out, path1, path2);
  });
}

int TZQuillon::test_recog_opts_rect(std::string frontPath, std::string backPath, int count,
                                    const IMAGE_INFO scans[]) {
  return Guarded([&] { return m_pEngine->DumpOptionRects(frontPath, backPath, count, scans); });
}

int TZQuillon::test_recog_opts_res(std::string picturePath, std::string layoutText,
                                   std::string &out, int count, const IMAGE_INFO scans[]) {
  return Guarded(
      [&] { return m_pEngine->DumpOptionResults(picturePath, layoutText, out, count, scans); });
}

// The member is handed only to the number code stage, so it is empty until recog_numberCode has
// run.
std::string TZQuillon::GetBarcode() { return m_pEngine->m_strBarcode; }

// Answers are gathered from the paper slots, so this belongs after the judgement and before
// recog_detach.
void TZQuillon::GetResult(Answer_ &answer) { m_pEngine->CollectAnswers(answer); }

// This count and the next come from the image pool and not from this object's record.
int TZQuillon::GetUsedNodesSize() { return quillon::PoolUsedNodes(); }

int TZQuillon::GetValidNodesSize() { return quillon::PoolValidNodes(); }

int TZQuillon::JudgeSingleOption_Test() { return m_pEngine->JudgeSingleOptionTest(); }

int TZQuillon::QuillonInitTemplate(const std::string &templateText, const char *front,
                                   unsigned frontLength, const char *back, unsigned backLength) {
  return m_pEngine->InitTemplateEncoded(templateText, front, frontLength, back, backLength);
}

// This overload also takes rows, columns and type for each image. Rows come before columns, as in
// cv::Mat.
int TZQuillon::QuillonInitTemplate(const std::string &templateText, const char *front,
                                   unsigned frontLength, int frontRows, int frontCols,
                                   int frontType, const char *back, unsigned backLength,
                                   int backRows, int backCols, int backType) {
  return m_pEngine->InitTemplateSized(templateText, front, frontLength, frontRows, frontCols,
                                      frontType, back, backLength, backRows, backCols, backType);
}

int TZQuillon::QuillonInitImg(const char *front, unsigned frontLength, const std::string &frontName,
                              const char *back, unsigned backLength, const std::string &backName,
                              const std::string &debugFolder) {
  return m_pEngine->InitImagesEncoded(front, frontLength, frontName, back, backLength, backName,
                                      debugFolder);
}

int TZQuillon::QuillonInitImg(const char *front, unsigned frontLength, int frontRows, int frontCols,
                              int frontType, const std::string &frontName, const char *back,
                              unsigned backLength, int backRows, int backCols, int backType,
                              const std::string &backName, const std::string &debugFolder,
                              int conversion) {
  return m_pEngine->InitImagesSized(front, frontLength, frontRows, frontCols, frontType, frontName,
                                    back, backLength, backRows, backCols, backType, backName,
                                    debugFolder, conversion);
}

// This takes the grey page loop whatever the template's colour flag says, and works on the slots
// that QuillonInitImg filled, so that call has to come first.
int TZQuillon::RedressImage() {
  Json::Value images;
  return m_pEngine->RegisterPages(images);
}

// The mode is only stored here; the single-option judgements read it when they run.
void TZQuillon::SetDebugInformationMode(int mode) { m_pEngine->m_nDebugMode = mode; }

// Only the set-up and attach from encoded bytes are given this folder, so it must be set before
// them to have an effect. Until then it is the current directory.
void TZQuillon::SetTempDir(const std::string &folder) { m_pEngine->m_strTempDir = folder; }
