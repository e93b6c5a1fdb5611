/*
 * Flattens a paper into a result record and lists the distinct papers of a map. The record is
 * reset, gets its answers from AnswerToResultData, and then its examinee, status and page images.
 */
#include "resultdata.h"

#include "answertexts.h"

#include <set>
#include <string_view>

namespace {

// The path relative to the first folder it lies in, or the path unchanged.
std::string RelativeToFolder(const std::string &path, const std::vector<std::string> &folders) {
  for (std::string folder : folders) {
    if (folder.empty())
      continue;
    if (folder.back() != '/')
      folder += '/';
    // The closing slash makes only whole folder names match: with the folder "d/scan",
    // "d/scan/p1.jpg" becomes "p1.jpg" while "d/scan2/p1.jpg" stays as it is.
    if (path.size() > folder.size() && std::string_view(path).starts_with(folder))
      return path.substr(folder.size());
  }
  return path;
}

// A page list may be shorter than the page count. The static empty text gives a missing entry
// something lasting to refer to.
const std::string &EntryOr(const std::vector<std::string> &entries, std::size_t index) {
  static const std::string none;
  return index < entries.size() ? entries[index] : none;
}

} // namespace

int ResultStatus(int nodeStatus, std::uint32_t errorMask) {
  // (bit, status) in the order they apply.
  constexpr std::pair<int, int> kRules[] = {{10, 1}, {9, 1}, {20, 6}, {21, 3}, {12, 0}, {13, 0}};
  int status = nodeStatus;
  // There is no early exit: bits 10 and 20 together give 1, then 6, and bit 13 on top of them
  // gives 0. With none of the listed bits the paper's own status stays.
  for (const auto &[bit, value] : kRules)
    if (errorMask & (1u << bit))
      status = value;
  return status;
}

int NodeToResultData(const _RESULT_NODE &node, int mode, RESULT_DATA &out,
                     const std::vector<std::string> &pageFolders) {
  out = RESULT_DATA{};
  AnswerToResultData(out, node.answer);
  out.originalValue = node.objectiveText;
  out.originalChooseValue = node.chosenText;

  const _STUDENT_INFO &student = node.student;
  out.name = student.name;
  out.schoolId = student.schoolId;
  out.examRoom = student.examRoomNo;
  out.seatNo = student.seatNo;
  out.schoolName = student.schoolName;
  out.className = student.className;
  out.classId = student.classId;
  out.nCategory = student.nCategory;

  out.status = ResultStatus(node.status, node.errorMask);

  for (std::size_t page = 0; page < node.pageImages.size(); ++page) {
    _PAGE_IMAGE image;
    image.volumeType = node.answer.volumeType;
    image.pageNum = static_cast<int>(page) + 1;
    image.url = mode == kPageLocalPaths
                    ? RelativeToFolder(EntryOr(node.pagePaths, page), pageFolders)
                    : EntryOr(node.pageUrls, page);
    // A platform paper's page is never posted without an address over the one it has.
    if (mode != kPageLocalPaths && image.url.empty() && node.online)
      image.url = EntryOr(node.onlineUrls, page);
    out.images.push_back(std::move(image));
  }
  return 0;
}

int CollectNodes(std::list<_RESULT_NODE *> &out, std::map<std::string, _RESULT_NODE *> &papers) {
  out.clear();
  std::set<const _RESULT_NODE *> taken;
  for (auto entry = papers.begin(); entry != papers.end();) {
    // A failed insert means the paper was listed under an earlier key. With A and C both pointing
    // to one paper, C is erased; only the map entry goes, not the paper. The iterator returned by
    // erase is already the next entry, so it is not advanced again.
    if (!taken.insert(entry->second).second) {
      entry = papers.erase(entry);
      continue;
    }
    out.push_back(entry->second);
    ++entry;
  }
  return 0;
}
