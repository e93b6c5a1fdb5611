// A recognised paper as the result record it is saved and submitted as, and the papers of
// a room list taken once each.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "records.h"

// What the record's page images carry.
inline constexpr int kPageLocalPaths = 1; // the page files, relative to their folder
inline constexpr int kPageUrls = 2;       // the object-storage URLs

// Fills the record from the paper: its answers, examinee, status and one page image per
// page. With kPageLocalPaths a page file inside one of the folders (the page's data folder
// and its local folder, each ending in '/') is given relative to it; any other path (a
// restored paper's, already relative) stays as it is. 0.
int NodeToResultData(const _RESULT_NODE &node, int mode, RESULT_DATA &out,
                     const std::vector<std::string> &pageFolders);

// The record's status from the paper's status and error bits; later rules win.
int ResultStatus(int nodeStatus, std::uint32_t errorMask);

// The papers in key order, each once: entries of a paper already listed under an earlier
// key are removed from the map. 0.
int CollectNodes(std::list<_RESULT_NODE *> &out, std::map<std::string, _RESULT_NODE *> &papers);
