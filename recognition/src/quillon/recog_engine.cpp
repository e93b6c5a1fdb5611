// The engine's methods: each hands its record's members to the stage that does the work.
#include <quillon/recog_engine.h>

#include <quillon/buffer_init.h>
#include <quillon/corrected_attach.h>
#include <quillon/debug_folders.h>
#include <quillon/isolated_option.h>
#include <quillon/number_code.h>
#include <quillon/option_dumps.h>
#include <quillon/option_judgement.h>
#include <quillon/page_loop.h>
#include <quillon/result_output.h>
#include <quillon/sheet_attach.h>
#include <quillon/template_setup.h>
#include <quillon/test_entries.h>

using namespace quillon;

int RecogEngine::SetupTemplate(const std::string &templateText, int count,
                               const IMAGE_INFO images[]) {
  // The quillon:: prefix is needed here and in the methods below. Inside a member function the
  // plain name finds the member first, which hides the free function of the same name.
  return quillon::SetupTemplate(templateText, count, images, m_vecPages, m_jsConfig, m_szPoolBase);
}

int RecogEngine::IdentifyPageWithTitle(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                                       int rotation1) {
  // Default steps select the grey attach. AttachSheet has no member of the same name, so it needs
  // no prefix.
  const AttachOutcome outcome =
      AttachSheet({count, scans, hint, rotation0, rotation1}, AttachSteps{}, m_vecPages, m_jsConfig,
                  m_papers, m_jsResult, m_titleCorrelator);
  // The outcome carries two facts but the return value only one. The flag is kept in the record
  // because the caller weighs it only after the page loop has run.
  m_bTitleMismatchFirst = outcome.bTitleMismatchFirst;
  return outcome.code;
}

int RecogEngine::AttachPages(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                             int rotation1) {
  // Only the colour step differs from the grey call. The mismatch flag is not updated here; its
  // reader tests it together with the mismatch code, which the colour path does not return.
  return AttachSheet({count, scans, hint, rotation0, rotation1}, AttachSteps{.bColour = true},
                     m_vecPages, m_jsConfig, m_papers, m_jsResult, m_titleCorrelator)
      .code;
}

int RecogEngine::RegisterPages(Json::Value &images) {
  // The last argument selects the grey or the colour form of one shared page loop.
  return quillon::RegisterPages(m_vecPages, m_papers, images, false);
}

int RecogEngine::RegisterPagesColor(Json::Value &images) {
  return quillon::RegisterPages(m_vecPages, m_papers, images, true);
}

int RecogEngine::AttachPagesCorrection(int count, const IMAGE_INFO scans[],
                                       std::string &templateText, std::string &secretAreaText,
                                       std::string &locationText, int &angle, int &swapped,
                                       int hint, int rotation0, int rotation1,
                                       std::array<cv::Mat, 2> &sheetScales) {
  // The braces bundle the three texts in the order template, secret areas, locations. They share
  // one type, so a swapped pair would compile; RegisterPagesCorrection must use the same order.
  return quillon::AttachPagesCorrection(
      {count, scans, hint, rotation0, rotation1}, m_vecPages, m_jsConfig, m_papers, m_jsResult,
      m_titleCorrelator, {templateText, secretAreaText, locationText}, angle, swapped, sheetScales);
}

int RecogEngine::RegisterPagesCorrection(Json::Value &images, std::string &templateText,
                                         std::string &secretAreaText, std::string &locationText,
                                         const std::array<cv::Mat, 2> &sheetScales) {
  // Runs after AttachPagesCorrection, with the texts and scales that it left. The scales are const
  // here, since this stage only reads them.
  return quillon::RegisterPagesCorrection(
      m_vecPages, m_papers, images, {templateText, secretAreaText, locationText}, sheetScales);
}

int RecogEngine::ReadNumberCode(int useZxing) {
  // The stage gets both the result document and the barcode string, which recog_fetch and
  // GetBarcode read later.
  return quillon::ReadNumberCode(m_vecPages, m_papers, useZxing, m_jsResult, m_strBarcode);
}

// Works on the attached slots and the result document of the same sheet, so an attach must come
// first.
int RecogEngine::JudgeObjects() { return quillon::JudgeObjects(m_vecPages, m_papers, m_jsResult); }

int RecogEngine::JudgeIsolatedOption(int page, const TemplateRect &box, int mode) {
  // Only the fill value of the returned record is passed on. The limits and debug settings are
  // gathered from the members at each call, so the latest values apply.
  return quillon::JudgeIsolatedOption(
             m_vecPages, m_papers, page, box, mode, {m_dFillLow, m_dFillHigh},
             {m_nDebugMode, m_strDebugFolder, m_strFrontStem, m_strBackStem})
      .fill;
}

int RecogEngine::JudgeSingleOptionTest() {
  // Takes no page or box from the caller. Besides the limits and debug settings it gets the back
  // image's name, which SetImageNames stores.
  return quillon::JudgeSingleOptionTest(
      m_vecPages, m_papers, {m_dFillLow, m_dFillHigh},
      {m_nDebugMode, m_strDebugFolder, m_strFrontStem, m_strBackStem}, m_strBackName);
}

int RecogEngine::EncodePageImage(int page, const std::string &extension, std::string &out,
                                 const std::vector<int> &parameters) {
  return quillon::EncodePageImage(m_vecPages, m_papers, page, extension, out, parameters);
}

void RecogEngine::CollectAnswers(Answer_ &answer) const {
  // Only the slots are handed over, so the answers have to be collected while the sheet is still
  // attached.
  quillon::CollectAnswers(m_papers, answer);
}

// Only the slots go to this stage. The template, the result document and the barcode stay in the
// record, so recog_fetch still works after a detach and the next sheet needs no new set-up.
int RecogEngine::DetachPages() { return quillon::DetachPages(m_papers); }

// Concerns the template pages only; the slots of an attached sheet are not passed.
void RecogEngine::ClearPageCache() { quillon::ClearPageCache(m_vecPages); }

int RecogEngine::IdentifyFrontTest(int count, const IMAGE_INFO scans[], int &scanIndex,
                                   int &angle) {
  // Unlike the full attaches, this entry is not given the title correlator.
  return quillon::IdentifyFrontTest(m_vecPages, m_jsConfig, m_papers, m_jsResult, count, scans,
                                    scanIndex, angle);
}

int RecogEngine::AttachPagesTest(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                                 int rotation1) {
  // The outcome is returned without touching m_bTitleMismatchFirst, which keeps the value of the
  // last grey attach.
  return quillon::AttachPagesTest({count, scans, hint, rotation0, rotation1}, m_vecPages,
                                  m_jsConfig, m_papers, m_jsResult, m_titleCorrelator);
}

int RecogEngine::DumpCorrectionTest(Json::Value &document, std::string &out,
                                    const std::string &frontPath, const std::string &backPath) {
  // Reads the slots of a sheet attached earlier; AttachPagesTest is the call that goes before it.
  return quillon::DumpCorrectionTest(m_vecPages, m_papers, document, out, frontPath, backPath);
}

int RecogEngine::DumpOptionRects(const std::string &frontPath, const std::string &backPath,
                                 int count, const IMAGE_INFO scans[]) {
  // This entry and the next take scans of their own, so they receive all the state that an attach
  // needs, down to the title correlator.
  return quillon::DumpOptionRects(m_vecPages, m_jsConfig, m_papers, m_jsResult, m_titleCorrelator,
                                  frontPath, backPath, count, scans);
}

int RecogEngine::DumpOptionResults(const std::string &picturePath, const std::string &layoutText,
                                   std::string &out, int count, const IMAGE_INFO scans[]) {
  return quillon::DumpOptionResults(m_vecPages, m_jsConfig, m_papers, m_jsResult, m_titleCorrelator,
                                    picturePath, layoutText, out, count, scans);
}

int RecogEngine::InitTemplateEncoded(const std::string &templateText, const char *front,
                                     unsigned frontLength, const char *back, unsigned backLength) {
  // Each buffer travels as a pointer with its length, so a length must belong to the pointer
  // beside it. The temporary folder goes along only in the encoded form.
  return quillon::InitTemplateEncoded(templateText, {front, frontLength}, {back, backLength},
                                      m_strTempDir, m_vecPages, m_jsConfig, m_szPoolBase);
}

int RecogEngine::InitTemplateSized(const std::string &templateText, const char *front,
                                   unsigned frontLength, int frontRows, int frontCols,
                                   int frontType, const char *back, unsigned backLength,
                                   int backRows, int backCols, int backType) {
  // The braces keep the order of the arguments: data, length, rows, columns, type.
  return quillon::InitTemplateSized(
      templateText, {front, frontLength, frontRows, frontCols, frontType},
      {back, backLength, backRows, backCols, backType}, m_vecPages, m_jsConfig, m_szPoolBase);
}

int RecogEngine::InitImagesEncoded(const char *first, unsigned firstLength,
                                   const std::string &firstName, const char *second,
                                   unsigned secondLength, const std::string &secondName,
                                   const std::string &debugFolder) {
  // The names are stored before the images are taken, so they change even when the call then
  // fails.
  SetImageNames(firstName, secondName, debugFolder);
  return quillon::InitImagesEncoded({first, firstLength}, {second, secondLength}, m_strTempDir,
                                    m_vecPages, m_jsConfig, m_papers, m_jsResult);
}

int RecogEngine::InitImagesSized(const char *first, unsigned firstLength, int firstRows,
                                 int firstCols, int firstType, const std::string &firstName,
                                 const char *second, unsigned secondLength, int secondRows,
                                 int secondCols, int secondType, const std::string &secondName,
                                 const std::string &debugFolder, int conversion) {
  // Names are kept only for a call that goes on, and only when it gives them.
  if (second && !firstName.empty())
    SetImageNames(firstName, secondName, debugFolder);
  // The conversion code stands once, after both buffers, and serves the pair.
  return quillon::InitImagesSized({first, firstLength, firstRows, firstCols, firstType},
                                  {second, secondLength, secondRows, secondCols, secondType},
                                  conversion, m_vecPages, m_jsConfig, m_papers, m_jsResult);
}

void RecogEngine::SetImageNames(const std::string &frontName, const std::string &backName,
                                const std::string &debugFolder) {
  // All five names are made before a member changes, so an exception while making them leaves the
  // record's earlier set whole. The single-option judgements read these names later, so they must
  // belong together.
  SheetImageNames names = NameSheetImages(frontName, backName, debugFolder);
  m_strFrontName = std::move(names.frontName);
  m_strBackName = std::move(names.backName);
  m_strFrontStem = std::move(names.frontStem);
  m_strBackStem = std::move(names.backStem);
  m_strDebugFolder = std::move(names.debugFolder);
}
