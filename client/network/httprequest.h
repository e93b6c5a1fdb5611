// The transport under the platform client: one request per call, its own connection each
// time. Results are byte counts of the reply, or negative: -87 for an address that is not
// allowed, minus the HTTP status when it is not 200, or a negated internet error number.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kSecureFlag = 0x800000; // INTERNET_FLAG_SECURE

// Splits an http or https URL (scheme compared without regard to case): host (at most 127
// characters), port (80, 443 or the one given), path (from the first "/" after the host, or
// "/") and kSecureFlag for https. 0, or -87.
int SplitUrl(const char *url, char host[128], std::uint16_t &port, const char *&path,
             std::uint32_t &flags);

// headers: "Name: value\r\n" lines, or null; method: null for GET.
int HttpRequest(const char *url, std::string *reply, const void *body, int bodyLength,
                const char *headers, const char *method = nullptr);

// GET of a full address; one starting with "//" is taken as https.
int HttpDownload(const char *url, std::string *reply);

// The client's text is UTF-8 already: both keep it and return its length.
int ToUtf8(std::string &text);
int ToAnsi(std::string &text);
