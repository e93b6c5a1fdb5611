// Every password the client sends travels encrypted: AES-128 (ECB, PKCS #7 padding) under
// the deployment's 16-character key, then Base64 in lines of 64 characters.
#pragma once

#include <string>

// Non-negative on success; -87 when the key is not 16 characters, -13 when the cipher fails.
int EncryptPassword(const std::string &key, const char *text, int length, std::string &out);
