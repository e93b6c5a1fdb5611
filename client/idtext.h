// New identifiers as text for object names and keys.
#pragma once

#include <string>

// A new GUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case) followed by the suffix
// when one is given; returns 0.
int MakeGuidText(std::string *result, const char *suffix);
int MakeGuidText(std::string &result, const char *suffix);
// A new UUID as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower case).
std::string MakeUuidText();
