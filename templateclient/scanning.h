// The scanner library's page callbacks: each page is stored in the image store as a PNG file
// under a new image id and handed to the scan in progress; the stop callback never stops.
#pragma once

#include <win/guid.h>

#include <map>
#include <optional>
#include <string>

class AppContext;

// Where the callbacks store pages and report them; set before a scan starts.
void setScanContext(AppContext *context);

void scanCallback(const unsigned char *data, unsigned int length);
bool stopCallback();

// The index of the image encoder of the MIME type and its class id; -1 when there is none.
int GetEncoderClsid(const char *mimeType, CLSID *clsid);

// The scanner list the library reported (a JSON array of {"Id", "ProductName"}), by id; a
// later element of an id replaces an earlier one. Nothing (logged) when the text is no JSON
// array.
std::optional<std::map<int, std::string>> parseScannerList(const std::string &text);

// The index to select among the names in id order: the last one equal to the chosen name,
// else 0.
int scannerIndex(const std::map<int, std::string> &scanners, const std::string &chosen);
