// What a recovery learns of a save the program did not see end: which cached sheets that save
// put away for certain, and which numbers the platform holds with the pages it posted while
// their result may be an earlier paper's.
#pragma once

#include <content/result/tempcachefiles.h>

#include <string>
#include <vector>

struct SavedSheetsCheck {
  // Sheets the save put away for certain: the local store names their page, or the platform
  // holds a result for a number it did not hold before. They leave the cache.
  std::vector<CachedSave> saved;
  // Numbers held before the save, or not checked then, that the platform now holds with this
  // save's pages: their result may be another sheet's until the sheet is saved again.
  std::vector<std::string> ownPagesHeld;
  // Why the platform or the store could not be asked; every sheet then stays.
  std::string failure;
  // A save's note was found.
  bool noted = false;
};

// Asks the local store and the platform about the note of the cache folder; blocks.
SavedSheetsCheck CheckSavedSheets(const std::string &folder, const std::string &store);

// Removes the sheets the check found saved and, when it was answered, the note.
void DropSavedSheets(const std::string &folder, const SavedSheetsCheck &check);

// The operator's word on the check: the numbers held with this save's pages, or why the
// sheets already saved come back too; empty when there is nothing to say.
std::string SavedSheetsNotice(const SavedSheetsCheck &check);
