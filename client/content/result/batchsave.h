// A batch of papers leaving the scan page: the check that every page reached object storage,
// and the save that writes the page files and the batch's result.json and, when asked,
// submits the batch to the platform.
#pragma once

#include <list>
#include <string>

#include <records.h>

#include "pagefiles.h"

inline constexpr int kResultEmptyBatch = -4306;
// The folder's result.json is there but cannot be read: it is left as it is.
inline constexpr int kResultFileUnreadable = -4307;

inline constexpr char kEmptyBatchText[] = "结果为空";
inline constexpr char kWriteImagesFailedText[] = "写文件失败，本地磁盘空间可能不足，请检查。";
inline constexpr char kWriteResultFailedText[] = "保存本地结果失败，本地磁盘空间可能不足，请检查。";
inline constexpr char kResultFileUnreadableText[] =
    "该文件夹中已有无法读取的本地结果文件(result.json)，为免覆盖已保存的结果，本批未保存。";

// What saving needs of its page.
struct BatchContext {
  PageFolders folders;
  std::string ids[3];  // exam, course and template ids
  bool single = false; // single-sided template: back pages are never uploaded
};

// 0 when every page of every paper that is not online has a URL (back pages of a
// single-sided template excepted), -1 at the first gap, -2 for an empty batch.
int CheckBatchUploaded(const std::list<_RESULT_NODE *> &papers, bool single);

// Writes the papers' page files under the folder, then result.json (the local submission
// text, page files relative to their folder) beside them, merged with the papers a result.json
// already there holds (refused, kResultFileUnreadable, when that file cannot be read), then with
// submit posts the batch with its object-storage URLs. >= 0, or negative with the message; whatever
// was written before a failure stays written. New page files are appended to `written`.
int SaveBatch(const std::list<_RESULT_NODE *> &papers, const std::string &folder, bool submit,
              const BatchContext &context, std::list<std::string> &written, std::string &message);
