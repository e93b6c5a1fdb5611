// The papers of a scan page's batch: those not yet filed in a list, the filed ones by exam
// number in the room map. A paper may stand in both for a while, so each is handled once.
#pragma once

#include <records.h>

#include <list>
#include <map>
#include <set>
#include <string>

using PaperList = std::list<_RESULT_NODE *>;
using RoomPapers = std::map<std::string, _RESULT_NODE *>;

// Empties both, returning every paper once.
std::set<_RESULT_NODE *> TakeBatchPapers(PaperList &unfiled, RoomPapers &filed);
// Files the paper under its exam number unless another paper holds the number; only a paper
// the map now holds leaves the list, so none is lost. True when it was filed.
bool FileRoomPaper(_RESULT_NODE *node, PaperList &unfiled, RoomPapers &filed);
// Takes the paper out of both (out of the map by value: it may have been renumbered since it
// was filed); papers that named it as their earlier duplicate forget it.
void ForgetBatchPaper(_RESULT_NODE *node, PaperList &unfiled, RoomPapers &filed);

// The other papers of the batch with this paper's exam number (`skip` left out): the one
// filed under it and the first unfiled one.
struct NumberHolders {
  _RESULT_NODE *filed = nullptr;
  _RESULT_NODE *unfiled = nullptr;
};
NumberHolders FindNumberHolders(const PaperList &unfiled, const RoomPapers &filed,
                                const _RESULT_NODE *node, const _RESULT_NODE *skip);
// The paper becomes a duplicate of the other, taking its examinee.
void MarkDuplicateOf(_RESULT_NODE *node, const _RESULT_NODE *other);
