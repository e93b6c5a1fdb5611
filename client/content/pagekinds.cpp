/*
 * Derives per-page settings from the runtime class of a page: where its last selection is
 * remembered, which course list it uses, and whether it scans papers. The tests use dynamic_cast,
 * which also accepts derived classes, so their order and exclusions matter when a page class is
 * added.
 */
#include <content/pagekinds.h>

#include <content/contentbase.h>
#include <content/contentlocal.h>
#include <content/contentprogress.h>
#include <content/contentstatist.h>
#include <content/contenttemplate.h>
#include <content/result/contentanswer.h>
#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <content/result/contentrescan.h>

#include <globals.h>

// Kinds are tested in this order: the batch-recognition page derives from the paper-scan
// page, so it must be recognised first.
RememberedSelection SelectionMemoryOf(const ContentBase &page) {
  if (dynamic_cast<const ContentRescan *>(&page))
    return {&g_strLastExamRescan, &g_strLastCourseRescan};
  if (dynamic_cast<const ContentStatist *>(&page))
    return {&g_strLastExamStatist, &g_strLastCourseStatist};
  if (dynamic_cast<const ContentQuantity *>(&page))
    return {&g_strLastExamQuantity, &g_strLastCourseQuantity};
  if (dynamic_cast<const ContentPattern *>(&page))
    return {&g_strLastExamPattern, &g_strLastCoursePattern};
  if (dynamic_cast<const ContentProgress *>(&page))
    return {&g_strLastExamProgress, &g_strLastCourseProgress};
  if (dynamic_cast<const ContentTemplate *>(&page))
    return {&g_strLastExamTemplate, &g_strLastCourseTemplate};
  // This page has no remembered course, so users of the result must test the second pointer before
  // following it.
  if (dynamic_cast<const ContentLocal *>(&page))
    return {&g_strLastExamLocal, nullptr};
  return {};
}

// A ContentQuantity page also gets 3, because it passes the ContentPattern test; pages that match
// no test get 0.
int CourseListKindOf(const ContentBase &page) {
  if (dynamic_cast<const ContentTemplate *>(&page) || dynamic_cast<const ContentAnswer *>(&page))
    return 1;
  if (dynamic_cast<const ContentRescan *>(&page))
    return 2;
  if (dynamic_cast<const ContentPattern *>(&page))
    return 3;
  return 0;
}

// The second test excludes the batch-recognition page, which would pass the first one through its
// base class.
bool IsPaperScanPage(const ContentBase &page) {
  return dynamic_cast<const ContentPattern *>(&page) &&
         !dynamic_cast<const ContentQuantity *>(&page);
}
