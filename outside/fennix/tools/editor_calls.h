// The template editor's side of the library calls, for the probe and the tests: the page set up
// as the editor sets it up, and its reading of the replies.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "fennix.h"
#include "fennix/page_rect.h"

namespace fennix {

// Grey, BGR or BGRA as 32-bit BGRA rows.
cv::Mat ToBgra(const cv::Mat &image);

// As the editor sets up a page: the grey PNG of the image decoded into the page's bitmap
// (BGRA, kept in page), and the analysis image initiated from that. The first negative result
// of the two calls, -8 when the PNG does not decode, or 0.
int SetUpAsEditor(interfaceP &fennix, const cv::Mat &image, cv::Mat &page);

// One of the area calls by its probe name ("black", "row", "col", "special", else the grid),
// as the editor makes it on the rect: its result, and its reply in reply.
int AreaCall(interfaceP &fennix, const std::string &call, const PageRect &r, std::string &reply);

// A reply's text as JSON; a discarded value when it does not parse.
nlohmann::json ParseReply(const std::string &reply);

// Element 0 of "anchors" and its "points", as rects.
std::vector<PageRect> PointsOf(const nlohmann::json &reply);
// A rect from the first four elements of an array.
PageRect RectOf(const nlohmann::json &array);

// The editor's regrouping of a side-by-side choice reply: the questions of group 1 first, then
// those of group 2 and so on, each group in reply order; questions without "group" are left
// out. Fails (false) on a reply of the wrong shape or a group number no question carries.
bool RegroupChoice(const nlohmann::json &reply, nlohmann::json &questions);

// The questions of a choice area as the editor lays them out for its layout (0 side by side,
// regrouped; 1 one under another; 2 special): the reply's "choice", or an empty array when the
// call fails or the reply has the wrong shape.
nlohmann::json LaidOutQuestions(interfaceP &fennix, const PageRect &area, int layout);

} // namespace fennix
