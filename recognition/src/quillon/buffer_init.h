// Set-up and attach from encoded image bytes (PNG, JPEG and the like), for tools: the front is
// told from the back by the title's text block.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// Encoded image bytes, decoded through a temporary file.
struct EncodedImage {
  const char *bytes = nullptr;
  unsigned length = 0;
};

// Encoded image bytes with the size the caller announces and its type (for the first image of
// an attach, 0 means the bytes are decoded unchanged).
struct SizedImage {
  const char *bytes = nullptr;
  unsigned length = 0;
  int rows = 0;
  int cols = 0;
  int type = 0;
};

// Parses the template text into pages and config and takes the two decoded images as the
// template pages (byte 0 of a pixel as red); tempDir is the folder of the decode's temporary
// file. 0 or -1.
int InitTemplateEncoded(const std::string &templateText, EncodedImage front, EncodedImage back,
                        const std::string &tempDir, std::vector<TemplatePage> &pages,
                        Json::Value &config, int (&poolBase)[2]);
// The same from images that must decode to the sizes given.
int InitTemplateSized(const std::string &templateText, SizedImage front, SizedImage back,
                      std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]);

// Attaches two encoded scans: the front is the first whose title block shows (turned as the
// page's orientation asks, or a half turn more); the back is turned to match and scaled to the
// front's size. Without second, only the first can be the front. 0 or -1.
int InitImagesEncoded(EncodedImage first, EncodedImage second, const std::string &tempDir,
                      const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result);
// Attaches two sized scans, converted to grey with conversion: the title blocks of both decide
// front and turn. 0 or -1.
int InitImagesSized(SizedImage first, SizedImage second, int conversion,
                    const std::vector<TemplatePage> &pages, const Json::Value &config,
                    std::vector<PaperSlot> &papers, Json::Value &result);

} // namespace quillon
