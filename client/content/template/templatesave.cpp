// The template save shared by the template page and the check dialog.
#include "templatesave.h"

#include "templatequestions.h"
#include "templatesetup.h"
#include "templateverifypage.h"

#include <filehelpers.h>
#include <framemessagebox.h>
#include <globals.h>
#include <netwkserver.h>
#include <replyvalues.h>
#include <textconvert.h>

#include <win/message_queue.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The pages' modified flags as they were before the save; put back unless it succeeds.
class ModifiedFlags {
public:
  explicit ModifiedFlags(const std::map<PageKey, ControlPager *> &pages) {
    InvokeOnUiThread([&] {
      for (const auto &[key, page] : pages)
        if (page)
          m_flags.emplace_back(page, page->IsModified());
    });
  }
  ~ModifiedFlags() {
    if (m_kept)
      return;
    try {
      InvokeOnUiThread([&] {
        for (const auto &[page, modified] : m_flags)
          page->SetModified(modified);
      });
    } catch (const std::exception &) {
      // The UI thread ended: nobody is left to ask before leaving the page.
    }
  }
  ModifiedFlags(const ModifiedFlags &) = delete;
  ModifiedFlags &operator=(const ModifiedFlags &) = delete;
  void Keep() { m_kept = true; }

private:
  std::vector<std::pair<ControlPager *, bool>> m_flags;
  bool m_kept = false;
};

// Writes through a temporary name beside the target, so that the target is either the old
// file or the whole new one. 0, or -1.
int ReplaceFile(const std::string &path, const std::function<bool(const std::string &)> &write) {
  const std::string temporary = path + ".part";
  std::error_code error;
  if (!write(temporary)) {
    std::filesystem::remove(temporary, error);
    return -1;
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return -1;
  }
  return 0;
}

int SaveImageFile(const SharedBitmap &image, const std::string &path) {
  return ReplaceFile(path, [&image](const std::string &temporary) {
    const std::wstring wide = AnsiToWide(temporary);
    return !wide.empty() && SaveImageToFile(image, wide.c_str(), "image/png", 0) == 0;
  });
}

int WriteTextFile(const std::string &text, const std::string &path) {
  return ReplaceFile(path, [&text](const std::string &temporary) {
    return WriteFileBytes(temporary, text.data(), text.size()) == static_cast<int>(text.size());
  });
}

// At most one question about the course's marking state: 0 to go on, 1 declined.
int AskMarkingState(const TemplateSaveJob &job, int marking, int objective) {
  const bool page = job.editor == TemplateEditor::Page;
  const std::string subject = page ? job.courseName + " 科目" : std::string("当前科目");
  std::string question;
  if (marking == 20)
    question = subject + "阅卷已结束。是否继续保存？";
  else if (marking == 10)
    question = subject +
               "已经开始阅卷，修改模板的“正反面识别标记、定位点标记”可能会导致阅卷的题组显示效果"
               "出现变化。是否继续保存？";
  else if (objective == 50)
    question = "客观题成绩已发布，模板中选择题框选若有变化，需进行重新识别。是否继续保存？";
  if (question.empty())
    return 0;
  return job.ask && job.ask(question) ? 0 : 1;
}

// Writes and checks every page into the page array: 0, or the first result that stops.
int WritePages(TemplateSaveJob &job, std::string &message, Json::Value &pageArray) {
  const bool dialog = job.editor == TemplateEditor::CheckDialog;
  TemplateCheckContext context{job.editor,           job.pages.count(kPageKeyBFront) != 0,
                               job.courseText,       job.ask,
                               job.onAnchorShortage, {}};
  for (const auto &[key, page] : job.pages) {
    message = "试卷未扫描完整";
    if (!page)
      return -1;
    if (!dialog && job.anchorsComputing && job.anchorsComputing()) {
      message = "科目模板定位点计算中，请稍等。";
      return -1;
    }
    message = "生成模板数据失败";
    Json::Value object(Json::objectValue);
    const int code = InvokeOnUiThread([&] {
      context.gridColumnsLeftOut = page->GridColumnsLeftOut();
      return page->ToJson(object);
    });
    if (const int result = CheckTemplateData(context, message, code, key, object); result != 0)
      return result;
    if (dialog) {
      auto *verify = dynamic_cast<TemplateVerifyPage *>(page);
      if (!verify || !job.secretAreas || !job.locations ||
          InvokeOnUiThread(
              [&] { return verify->StoreSecretAreas(*job.secretAreas, *job.locations); }) != 0)
        return -1;
      SharedBitmap image;
      InvokeOnUiThread([&] { return page->GetImage(image); });
      int width = 0, height = 0;
      GetImageSize(image, &width, &height);
      if (const int result = CheckAreaBounds(message, key, width, height, object, *job.secretAreas,
                                             *job.locations);
          result != 0)
        return result;
    }
    object["pagenum"] = static_cast<int>(key);
    object["isSingle"] = job.options.isSingle;
    object["iscolor"] = job.options.iscolor;
    object["iscolorScan"] = job.options.iscolorScan;
    object["isRotate"] = job.options.isRotate;
    object["noanchor"] = job.options.noanchor;
    pageArray.append(object);
  }
  return 0;
}

// The image stored for the page: the scanned sheet the editor keeps for the key, else the
// page's own. 0, or -1.
int PageImage(TemplateSaveJob &job, PageKey key, ControlPager *page, SharedBitmap &image) {
  const int kept = job.rawImage ? job.rawImage(key, image) : 0;
  if (kept < 0)
    return -1;
  if (kept == 0 && InvokeOnUiThread([&] { return page->GetImage(image); }) != 0)
    return -1;
  return IsImageEmpty(image) ? -1 : 0;
}

// The template page's save: the recognition's set-up of the page array with the images to be
// stored, 0 or -1 with the message. Pages whose images cannot be had are left to the store step,
// which says so.
int CheckSetUp(TemplateSaveJob &job, const Json::Value &pageArray, std::string &message) {
  if (job.editor != TemplateEditor::Page)
    return 0;
  std::vector<SharedBitmap> images;
  for (const auto &[key, page] : job.pages) {
    SharedBitmap image;
    if (!page || PageImage(job, key, page, image) != 0)
      return 0;
    images.push_back(image);
  }
  return CheckRecognitionSetUp(pageArray, images, message);
}

// Puts each page image to object storage and into the data folder: 0, or what stops.
int StorePageImages(TemplateSaveJob &job, std::string &message) {
  const std::string courseFolder = job.courseId.substr(0, job.courseId.find(':'));
  for (const auto &[key, page] : job.pages) {
    message = "试卷未扫描完整";
    if (!page)
      return -1;
    message = "保存图片到服务器失败";
    SharedBitmap image;
    if (PageImage(job, key, page, image) != 0)
      return -1;
    if (const int result = UploadPageImage(image, job.examId, courseFolder); result < 0)
      return result;
    message = "保存图片到本地失败";
    if (SaveImageFile(image, job.dataDir + TemplateImageName(key)) != 0)
      return -1;
  }
  return 0;
}

int SendSecretAreas(TemplateSaveJob &job, std::string &message) {
  if (job.editor != TemplateEditor::CheckDialog)
    return 0;
  if (job.secretAreas && job.secretAreas->isArray() && !job.secretAreas->empty())
    if (const int result = g_NetwkServer->CreateOrModifySecretArea(message, *job.secretAreas);
        result < 0)
      return result;
  if (job.locations && job.locations->isArray() && !job.locations->empty())
    if (const int result = g_NetwkServer->BatchUpdateLocationsForScan(message, *job.locations);
        result < 0)
      return result;
  return 0;
}

int SaveSteps(TemplateSaveJob &job, std::string &message, std::string &configText) {
  message = "未找到答题卡数据";
  if (job.pages.empty())
    return -1168;
  Json::Value pageArray(Json::arrayValue);
  if (const int result = WritePages(job, message, pageArray); result != 0)
    return result;
  if (job.mergeSecretAreas)
    job.mergeSecretAreas(pageArray);
  configText = CompactJson(pageArray);

  int marking = 0, objective = 0;
  if (const int result =
          g_NetwkServer->ListSingleCourses(message, job.examId, job.courseId, marking, objective);
      result < 0)
    return result;
  if (AskMarkingState(job, marking, objective) != 0)
    return 1;
  Json::Value questions;
  if (const int result = g_NetwkServer->ListObjectiveQuestions(message, job.templateId, questions);
      result < 0)
    return result;
  if (const int result = CheckTemplateQuestions(pageArray, PlatformQuestionMap(questions), job.ask,
                                                message, job.markDuplicates);
      result != 0)
    return result;

  // The template page stores nothing the recognition refuses: not one sheet would be read.
  if (const int result = CheckSetUp(job, pageArray, message); result != 0)
    return result;
  if (const int result = StorePageImages(job, message); result != 0)
    return result;
  if (const int result =
          g_NetwkServer->SetPaperTemplateConfig(message, job.templateId.c_str(), &configText);
      result < 0)
    return result;
  if (const int result = SendSecretAreas(job, message); result < 0)
    return result;
  if (WriteTextFile(configText, job.dataDir + "template.json") != 0) {
    message = "保存图片到本地失败";
    return -1;
  }
  message = "保存模板成功";
  return 0;
}

} // namespace

std::string TemplateImageName(PageKey key) {
  char name[32];
  std::snprintf(name, sizeof name, "template-%08x.png", static_cast<unsigned>(key));
  return name;
}

int UploadPageImage(const SharedBitmap &image, const std::string &examId,
                    const std::string &courseId) {
  HGLOBAL block = nullptr;
  const int size = SaveImageToMemory(image, &block, "image/png", 0);
  if (size < 0)
    return size;
  const win::UniqueHGlobal owned(block);
  const win::GlobalLockGuard lock(block);
  if (!lock.data())
    return -static_cast<int>(GetLastError());
  std::string env;
  g_NetwkServer->GetEnvName(env);
  std::string url;
  return g_NetwkServer->PutImage(url, static_cast<const char *>(lock.data()), size, env, examId,
                                 courseId);
}

SaveQuestion AskWithSaveBox(HWND owner) {
  return [owner](const std::string &question) {
    return InvokeOnUiThread([&] { return ShowMessageBox(owner, question, 2) == 1; });
  };
}

int RunTemplateSave(TemplateSaveJob &job, std::string &message, std::string &configText) {
  ModifiedFlags flags(job.pages);
  const int result = SaveSteps(job, message, configText);
  if (result == 0)
    flags.Keep();
  return result;
}
