/*
 * Sets two recognizers up from a course template and runs answer sheets through them, yielding
 * error bits, answers and re-encoded page images. config_setup fills a TemplateSetup or takes a
 * whole one from the cache; recog_image then tries volume 0 and, if the volume could not be read,
 * perhaps volume 1, each through QuillonInitImg. When the object ends or is set up again, the
 * set-up goes back to the cache, provided m_configured and m_key say it is whole. The two mutexes
 * are shared by the whole process and serialise the attach calls of colour scans.
 */
#include "imageresult.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include <json/writer.h>

#include "applogger.h"
#include "globalblocks.h"
#include "jsontext.h"
#include "pagekey.h"
#include "resultreaders.h"
#include "settings.h"

namespace {

constexpr int kGreyJpegQuality = 20;
constexpr int kColourJpegQuality = 40;
constexpr int kJpegQualityOption = 1;

// Colour scans are attached one at a time across all bridges.
std::mutex &ColourAttachMutex() {
  static std::mutex mutex;
  return mutex;
}
// A lock apart from the one above, so a colour correction waits for other corrections but not for
// a colour sheet being attached for recognition.
std::mutex &ColourCorrectionMutex() {
  static std::mutex mutex;
  return mutex;
}

// For a grey scan the returned lock owns no mutex, so callers hold it for a scope either way and
// grey sheets can attach in parallel.
std::unique_lock<std::mutex> LockIf(bool colour, std::mutex &mutex) {
  return colour ? std::unique_lock(mutex) : std::unique_lock<std::mutex>();
}

unsigned ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

// A hash of the thread id cut to unsigned: it tells log lines of different threads apart, but need
// not equal the system's thread id.
unsigned ThreadNumber() {
  return static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void LogFailure(const char *where, int line, int result) {
  AppLogger::Instance()->Log(kLogWarn, "%s:%d|[%u]|%d", where, line, ThreadNumber(), result);
}

std::string CompactJson(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Both marks start at -1, which differs from the 1 that QuillonInitImg takes for a filled mark, so
// an unread mark does not count as absence or violation.
void ResetAnswerTemplate(_RECOG_ANSWER &answers) {
  answers = _RECOG_ANSWER();
  answers.isAbsent = -1;
  answers.isOffender = -1;
}

// An empty map gives true, so a sheet without objective questions does not ask for the second pass
// on their account.
bool EveryObjectiveAnswered(const _RECOG_ANSWER &answers) {
  for (const auto &[question, item] : answers.objectiveAnswers)
    if (item.value.empty())
      return false;
  return true;
}

// A non-negative attach result can still name a problem with the sheet. Codes not listed, and a
// dog ear while its setting is off, add no bit.
RecogErrorMask AttachBits(int attach, bool dogEarOn) {
  switch (attach) {
  case RECOG_ERR_FRONT_ANCHOR:
    return kRecogFrontAnchors;
  case RECOG_ERR_BACK_ANCHOR:
    return kRecogBackAnchors;
  case RECOG_ERR_BOTH_ANCHOR:
    return kRecogBothAnchors;
  case RECOG_ERR_TITLE_MISMATCH:
    return kRecogTitleMismatch;
  case RECOG_ERR_DOG_EAR:
    return dogEarOn ? kRecogDogEar : 0;
  default:
    return 0;
  }
}

// Nulling each handle lets this run repeatedly on the same pair: recog_image calls it at the start
// of each pass and again on failure.
void FreeOutputs(HGLOBAL outputs[2]) {
  for (int i = 0; i < 2; ++i) {
    FreeHGlobal(outputs[i]);
    outputs[i] = nullptr;
  }
}

} // namespace

ImageResult::ImageResult()
    : ImageResult([] { return MakeQuillonRecognizer(); }, &SetupCache::Shared()) {}

ImageResult::ImageResult(const RecognizerFactory &makeRecognizer, SetupCache *cache)
    : m_makeRecognizer(makeRecognizer), m_cache(cache), m_setup(FreshSetup()) {}

// After KeepSetup returns true, m_setup has been handed away, so ClearCache, which walks its
// recognizers, may run only when it returned false.
ImageResult::~ImageResult() {
  if (!KeepSetup())
    ClearCache();
}

std::unique_ptr<TemplateSetup> ImageResult::FreshSetup() const {
  auto setup = std::make_unique<TemplateSetup>();
  setup->recognizers = {m_makeRecognizer(), m_makeRecognizer()};
  return setup;
}

// After true, m_setup must be replaced before any further use, as config_setup does with
// FreshSetup.
bool ImageResult::KeepSetup() {
  if (m_cache == nullptr || !m_configured || !m_key)
    return false;
  // The colour flag travels with the set-up, because an instance that takes it from the cache
  // skips the template parsing that would have found it.
  m_setup->iscolorScan = m_iscolorScan;
  m_cache->Give(m_key, std::move(m_setup));
  m_key.reset();
  m_configured = false;
  return true;
}

// Dropping the key makes KeepSetup refuse from here on. m_configured is left alone, so
// configured() answers as before.
int ImageResult::ClearCache() {
  for (const auto &recognizer : m_setup->recognizers)
    recognizer->recog_clearCache();
  m_key.reset(); // what is left is no whole set-up to keep
  return 0;
}

int ImageResult::config_setup(const std::string &templateText, int count, const HGLOBAL pages[]) {
  if (KeepSetup())
    m_setup = FreshSetup();
  // KeepSetup clears these two only when it hands something over. Clearing them here in any case
  // means that a failure below leaves the instance unconfigured.
  m_configured = false;
  m_key.reset();
  if (m_cache != nullptr && (count == 2 || count == 4)) {
    auto [setup, key] = m_cache->Take(templateText, count, pages);
    if (setup) {
      // The same text and page images were set up before: that set-up serves as it is.
      m_setup = std::move(setup);
      m_key = std::move(key);
      m_iscolorScan = m_setup->iscolorScan;
      m_configured = true;
      m_strConfig = templateText;
      return 0;
    }
  }
  // When nothing was handed over, m_setup is still the earlier one and may carry its flags. With 2
  // pages ready[1] then stays false, which keeps recog_image from trying a second volume.
  m_setup->ready = {false, false};
  // The callers pass __LINE__ themselves, since inside the lambda it would name the same line for
  // every failure.
  const auto fail = [](int line, int result) {
    LogFailure("ImageResult::config_setup", line, result);
    return result;
  };
  if (count != 2 && count != 4)
    return fail(__LINE__, -1);
  const std::optional<Json::Value> root = ParseJson(templateText);
  if (!root || !root->isArray() || static_cast<int>(root->size()) != count)
    return fail(__LINE__, -1);

  std::array<Json::Value, 4> slots;
  // Starts from the value held before. The last page that carries the flag decides, and the member
  // changes only after all pages have passed their checks.
  int colour = m_iscolorScan;
  for (const Json::Value &page : *root) {
    if (!page.isObject())
      return fail(__LINE__, -1);
    // find takes the name as a begin and an end pointer: 11 is the length of iscolorScan, as 7 is
    // that of pagenum below, so a renamed key needs a new length too.
    if (const Json::Value *flag = page.find("iscolorScan", "iscolorScan" + 11)) {
      if (!flag->isConvertibleTo(Json::booleanValue))
        return fail(__LINE__, -1);
      colour = flag->asBool() ? 1 : 0;
    }
    const Json::Value *key = page.find("pagenum", "pagenum" + 7);
    const int index = key != nullptr && key->isInt() ? PageKeyToIndex(key->asInt()) : -1;
    if (index < 0) // no slot of its own: refused rather than written elsewhere
      return fail(__LINE__, -1);
    slots[index] = page;
  }
  m_iscolorScan = colour;

  for (_RECOG_ANSWER &answers : m_setup->answerTemplates)
    ResetAnswerTemplate(answers);
  // One round per volume: with 4 pages, round 1 pairs slots 2 and 3 with pages[2] and pages[3].
  // Both sides of a volume fill the same answer template.
  for (int i = 0; i < count / 2; ++i) {
    Json::Value pair(Json::arrayValue);
    pair.append(slots[2 * i]);
    pair.append(slots[2 * i + 1]);
    PageHolder holder;
    if (const int result = holder.LoadPageImages(pages[2 * i], pages[2 * i + 1]); result < 0)
      return fail(__LINE__, result);
    AppLogger::Instance()->Log(kLogInfo, "config_setup start...");
    const int result = m_setup->recognizers[i]->config_setup(CompactJson(pair), 2, holder.Infos());
    AppLogger::Instance()->Log(kLogInfo, "config_setup end...");
    holder.UnlockPageImages();
    if (result < 0)
      return fail(__LINE__, result);
    m_setup->ready[i] = true;
    PrepareAnswers(slots[2 * i], m_setup->answerTemplates[i]);
    PrepareAnswers(slots[2 * i + 1], m_setup->answerTemplates[i]);
  }
  m_configured = true;
  m_strConfig = templateText;
  if (m_cache != nullptr)
    m_key = m_cache->KeyOf(templateText, count, pages);
  return 0;
}

// The caller sees the last pass only, because mask, answers and outputs start afresh in each. For
// example, if pass 0 leaves the volume unread and one objective answer empty, pass 1 replaces its
// result when ready[1] is set.
int ImageResult::recog_image(const HGLOBAL pages[2], RecogErrorMask &mask, _RECOG_ANSWER &answers,
                             HGLOBAL outputs[2], int useZxing, int hint) {
  outputs[0] = outputs[1] = nullptr;
  int result = -1;
  for (int pass = 0; pass < 2; ++pass) {
    FreeOutputs(outputs);
    mask = 0;
    // A copy: reading a sheet fills the caller's answers and leaves the template as prepared for
    // the next sheet.
    answers = m_setup->answerTemplates[pass];
    PageHolder &holder = m_setup->sheetPages;
    if (const int loaded = holder.LoadPageImages(pages[0], pages[1]); loaded < 0) {
      result = loaded;
      break;
    }
    result = QuillonInitImg(pass, holder, mask, answers, outputs, useZxing, hint);
    holder.UnlockPageImages();

    if ((mask & kRecogVolumeUnread) == 0)
      break;
    // An unread volume alone is no reason to try again: when every objective question got an
    // answer without an anomaly, the first result stands.
    if ((mask & kRecogObjectiveAnomaly) == 0 && EveryObjectiveAnswered(answers))
      break;
    // Only a second volume that was set up can read the sheet again; the paper keeps the
    // unread-volume bit otherwise.
    if (pass == 1 || !m_setup->ready[1])
      break;
  }
  // Page 0 may already be encoded when page 1 fails, so both are freed to keep the outputs null on
  // failure.
  if (result < 0)
    FreeOutputs(outputs);
  return result;
}

// Expects the holder's pages to stay loaded until it returns. Every path ends in recog_detach, a
// failed attach included, so the recognizer is released before the next pass or sheet.
int ImageResult::QuillonInitImg(int index, const PageHolder &holder, RecogErrorMask &mask,
                                _RECOG_ANSWER &answers, HGLOBAL outputs[2], int useZxing,
                                int hint) {
  Recognizer &recognizer = *m_setup->recognizers[index];
  const bool colour = m_iscolorScan == 1;
  auto start = std::chrono::steady_clock::now();
  int result;
  {
    // The lock spans the attach call alone, so detection and encoding of several colour sheets may
    // overlap.
    const auto lock = LockIf(colour, ColourAttachMutex());
    result = recognizer.recog_attach(2, holder.Infos(), hint, -1, -1, -1);
  }
  AppLogger::Instance()->Log(kLogInfo, "recog_attach ticks = %u ms", ElapsedMs(start));
  if (result < 0) {
    mask |= kRecogAttachFailed;
    recognizer.recog_detach();
    return result;
  }
  mask |= AttachBits(result, ReadSettingInt("IsDogEar", true) != 0);

  start = std::chrono::steady_clock::now();
  recognizer.recog_numberCode(useZxing);
  result = recognizer.recog_detect_objects();
  AppLogger::Instance()->Log(kLogInfo, "recog_numAndObjects ticks = %u ms", ElapsedMs(start));
  if (result >= 0) {
    std::string text;
    recognizer.recog_fetch(text);
    const std::optional<Json::Value> root = ParseJson(text);
    if (!root || !root->isArray()) {
      result = -1;
    } else {
      bool anyMark = false;
      for (Json::ArrayIndex page = 0; page < 2 && page < root->size(); ++page)
        ReadResultPage(recognizer, static_cast<int>(page), (*root)[page], answers, mask, anyMark);
      // A filled absence or violation mark explains unanswered questions, whichever page
      // it is on.
      if (answers.isAbsent == 1 || answers.isOffender == 1)
        mask &= ~kRecogBlankQuestion;
      // Encoding stops at the first failure, whose code becomes the result.
      for (int page = 0; page < 2 && result >= 0; ++page)
        result = EncodePageImage(index, page, outputs[page]);
      if (result >= 0) {
        answers.scanPlace = kRecogScanPlace;
        result = 1;
      }
    }
  }
  recognizer.recog_detach();
  return result;
}

// The block frees itself on an early return and passes to output only once it is filled, so a
// failure leaves output as it was.
int ImageResult::EncodePageImage(int index, int page, HGLOBAL &output) {
  std::string bytes;
  const int quality = m_iscolorScan == 1 ? kColourJpegQuality : kGreyJpegQuality;
  if (const int result = m_setup->recognizers[index]->recog_image(page, ".jpg", bytes,
                                                                  {kJpegQualityOption, quality});
      result < 0)
    return result;
  win::UniqueHGlobal block(GlobalAlloc(GHND, bytes.size()));
  if (!block)
    return -1;
  if (!bytes.empty()) {
    const win::GlobalLockGuard guard(block.get());
    if (guard.data() == nullptr)
      return -1;
    std::memcpy(guard.data(), bytes.data(), bytes.size());
  }
  output = block.release();
  return 0;
}

// Works with recognizer 0 whatever volume the sheet belongs to, and reads no answers. Detaching
// and unlocking follow a failed attach as well as a good one; a failed page load returns before
// either is due.
int ImageResult::RecogCorrection(const HGLOBAL pages[2], RecogErrorMask &mask,
                                 std::string &templateText, std::string &secretAreas,
                                 std::string &locations, int &angle, int &swapped) {
  mask = 0;
  PageHolder &holder = m_setup->sheetPages;
  if (const int loaded = holder.LoadPageImages(pages[0], pages[1]); loaded < 0)
    return loaded;
  Recognizer &recognizer = *m_setup->recognizers[0];
  int result;
  {
    const auto lock = LockIf(m_iscolorScan == 1, ColourCorrectionMutex());
    result = recognizer.recog_attach_correction(2, holder.Infos(), templateText, secretAreas,
                                                locations, angle, swapped, -1, -1, -1, -1);
  }
  if (result < 0)
    mask |= kRecogAttachFailed;
  recognizer.recog_detach();
  holder.UnlockPageImages();
  return result;
}
