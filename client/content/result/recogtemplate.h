// The recognition template the editor remembers for re-recognition and question outlines:
// the template text, its page count (2 or 4) and its page images. Recognition threads set
// it after every sheet while the UI thread reads it, so readers get a snapshot that keeps
// its images alive for as long as they hold it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <win/global_memory.h>

struct RecogTemplate {
  std::string config; // empty until a template was remembered
  int count = 0;      // 2 or 4; 0 until images were remembered
  // The template page images by page index; the snapshot owns these copies.
  std::shared_ptr<const std::vector<win::UniqueHGlobal>> images;

  // The image of a page index, or null.
  HGLOBAL Image(int index) const;
};

// Remembers the text when it differs from the remembered one; then, only for a count of 2
// or 4, the count and copies of the first count images (borrowed here). Other counts keep
// the images remembered before.
void SetRecogTemplate(const std::string &config, int count, const HGLOBAL images[]);
// The remembered template as it stands now.
RecogTemplate GetRecogTemplate();
