// Template set-up: reading the template text and images into the engine's pages, reusing the
// analysis of an earlier set-up with the same text and images.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include <quillon/template_model.h>

namespace quillon {

// Clears pages, parses the text into pages and config, takes the two template images (the pool
// base goes to poolBase), analyses the title and checks every region rectangle; the template
// images are given back however it ends. A set-up with the text and images of a recent one
// copies its analysis. 0, or -1 at the first failing step.
int SetupTemplate(const std::string &templateText, int count, const IMAGE_INFO images[],
                  std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]);

} // namespace quillon
