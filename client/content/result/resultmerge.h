// A batch saved into a folder that already holds a result.json: the papers already there
// stay, a paper saved again replaces its own rows.
#pragma once

#include <optional>
#include <string>

// The submission text `added` merged into `existing` (both the local submission text:
// {"image": [...], "image1": [...], ..., "result2": [...]}). A paper is its course, exam
// number and volume; its rows in `existing` give way to its rows in `added`, rows of papers
// without an exam number are all kept, and a page row gives way to a new row of the same
// file. Nothing when `existing` is not a submission text.
std::optional<std::string> MergeSubmissionTexts(const std::string &existing,
                                                const std::string &added);
