/*
 * Keeps a batch's two collections of papers, the unfiled list and the map by exam number,
 * consistent as papers are filed, dropped or compared. Papers are told apart by pointer, and
 * nothing here frees one.
 */
#include <content/result/batchpapers.h>

#include <content/result/paperbits.h>

#include <algorithm>

std::set<_RESULT_NODE *> TakeBatchPapers(PaperList &unfiled, RoomPapers &filed) {
  // The set drops the second pointer to a paper that stands in both. After the clearing below, the
  // returned set is what the caller has left to reach them by.
  std::set<_RESULT_NODE *> papers(unfiled.begin(), unfiled.end());
  for (const auto &[examNo, node] : filed)
    papers.insert(node);
  unfiled.clear();
  filed.clear();
  return papers;
}

bool FileRoomPaper(_RESULT_NODE *node, PaperList &unfiled, RoomPapers &filed) {
  // emplace never replaces an entry, so a number already taken yields its present holder. Filing
  // the same paper again still succeeds.
  const auto entry = filed.emplace(node->answer.examNo, node).first;
  if (entry->second != node)
    return false;
  unfiled.remove(node);
  return true;
}

void ForgetBatchPaper(_RESULT_NODE *node, PaperList &unfiled, RoomPapers &filed) {
  std::erase_if(filed, [node](const auto &entry) { return entry.second == node; });
  unfiled.remove(node);
  // A later paper's pointer at this one would dangle once it is freed.
  for (_RESULT_NODE *other : unfiled)
    if (other->duplicateOf == node)
      other->duplicateOf = nullptr;
  for (const auto &[examNo, other] : filed)
    if (other->duplicateOf == node)
      other->duplicateOf = nullptr;
}

NumberHolders FindNumberHolders(const PaperList &unfiled, const RoomPapers &filed,
                                const _RESULT_NODE *node, const _RESULT_NODE *skip) {
  NumberHolders holders;
  const std::string &examNo = node->answer.examNo;
  // The map is searched by its key, the list by each paper's current number.
  if (const auto entry = filed.find(examNo);
      entry != filed.end() && entry->second != skip && entry->second != node)
    holders.filed = entry->second;
  for (_RESULT_NODE *other : unfiled)
    if (other != skip && other != node && other->answer.examNo == examNo) {
      holders.unfiled = other;
      break;
    }
  return holders;
}

void MarkDuplicateOf(_RESULT_NODE *node, const _RESULT_NODE *other) {
  // Other error bits stay set; duplicateOf is not touched here.
  node->errorMask |= kDuplicateBit;
  node->student = other->student;
}
