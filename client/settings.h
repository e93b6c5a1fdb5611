// The scanning client's settings: raw binary values under the current user's registry key
// Software\VARNEL (4-byte little-endian integers, or text) and the read-only ini file
// beside the program. A missing value is never an error: each reader starts from its
// default.
//
// Registry values (writers -> readers):
//   LocalDirt            text with NUL, <= 4096 bytes (a path of any length); default: the local application-data
//                        folder, written back by the settings page when it opens.
//                        settings page -> page data folders, system check, settings,
//                        local-upload, paper-scan and batch-recognition pages
//   LocalNetwk           int, 1. settings page -> page base, local store folder, settings
//   LocalScan            int, 0. settings page -> settings page
//   ImageResolutionScale int, 2. settings page -> settings page, scanner front end
//   ImageGrayLevel       int, 0. settings page -> settings page
//   Thread               int, 0. settings page -> settings page, scan pipeline (value + 2
//                        recognition threads; 2 when below 1)
//   AnchorCheck          int, 1, written back when missing. settings page, template save
//                        check -> the same
//   MarkAnchorsInPage    int, 1, written back by the settings page. settings page -> same
//   ExamViewCheck        int, 0, written back by the exam-list request. settings page,
//                        platform client -> exam-list request, settings page
//   IsDogEar, IsMissExam int, 1, written back by the recognition bridge. settings page,
//                        recognition bridge -> the same
//   IsRotate             int, 0, written back by the template pages. settings page,
//                        template check dialog, template page -> the same
//   PrintLabels          text with NUL, <= 1024 bytes, JSON; no default. settings page ->
//                        settings page, label-printing page
//   LoginName            text without NUL, readers take <= 127 bytes; no default.
//                        sign-in dialog -> sign-in dialog
//   LoginPass            bytes without NUL, <= 127, or a zero-length value when not
//                        remembered; the sign-in dialog stores it encrypted, never in clear
//   LoginSave            int, 1 = remember the password; no default. sign-in dialog
//   ScannerPort          int, reader's own default. (none) -> scanner front end
//
// Ini keys (read when a page builds its content and at password sign-in):
//   [Setting] IsZxing, IsSaveColorImage: integer text, default "0"
//   [Server]  Login1, Login2, Affair, Exam: base URLs of the passport, platform, marking
//             and exam services; no default: an empty text means "not configured". The
//             platform client's further keys ([Server] and [Network]): network/platformsettings.h.
//   [Robot]   Webhook, AccessToken: the chat robot's https address and its access token
//             (the environment's VARNEL_ROBOT_WEBHOOK and VARNEL_ROBOT_TOKEN win); no
//             default: the log-upload notice is not sent (robotwebhook.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kSettingsKey[] = "Software\\VARNEL";

// Reads the value into the buffer: the number of bytes read, or the negated Win32 error
// (-2 missing value, -234 buffer too small); the buffer is left untouched on failure and
// gets no terminator.
int ReadRegistryValue(const char *name, void *buffer, int size);
// Sets the value to exactly these bytes (size 0: a zero-length value); null data deletes
// the value. 0, or the negated Win32 error.
int WriteRegistryValue(const char *name, const void *data, int size);

enum class SettingKind { Integer, Text };

struct RegistrySetting {
  const char *name;
  SettingKind kind;
  int maxBytes;       // the reader's buffer size (4 for integers)
  bool hasDefault;    // false: the reader keeps its own default
  int defaultInteger; // integers with a default
  bool textWithNul;   // texts written with their terminating NUL
};

inline constexpr RegistrySetting kRegistrySettings[] = {
    {"LocalDirt", SettingKind::Text, 4096, true, 0, true},
    {"LocalNetwk", SettingKind::Integer, 4, true, 1, false},
    {"LocalScan", SettingKind::Integer, 4, true, 0, false},
    {"ImageResolutionScale", SettingKind::Integer, 4, true, 2, false},
    {"ImageGrayLevel", SettingKind::Integer, 4, true, 0, false},
    {"Thread", SettingKind::Integer, 4, true, 0, false},
    {"AnchorCheck", SettingKind::Integer, 4, true, 1, false},
    {"MarkAnchorsInPage", SettingKind::Integer, 4, true, 1, false},
    {"ExamViewCheck", SettingKind::Integer, 4, true, 0, false},
    {"IsDogEar", SettingKind::Integer, 4, true, 1, false},
    {"IsMissExam", SettingKind::Integer, 4, true, 1, false},
    {"IsRotate", SettingKind::Integer, 4, true, 0, false},
    {"PrintLabels", SettingKind::Text, 1024, false, 0, true},
    {"LoginName", SettingKind::Text, 127, false, 0, false},
    {"LoginPass", SettingKind::Text, 127, false, 0, false},
    {"LoginSave", SettingKind::Integer, 4, false, 0, false},
    {"ScannerPort", SettingKind::Integer, 4, false, 0, false},
};

// The table's row of a value, or null.
const RegistrySetting *FindRegistrySetting(std::string_view name);

// The 4-byte integer value, or the fallback when it cannot be read.
int ReadRegistryInt(const char *name, int fallback);
// The integer value with the table's default; with writeBackDefault a missing value is
// stored with that default.
int ReadSettingInt(const char *name, bool writeBackDefault = false);
int WriteRegistryInt(const char *name, int value);

// The text of a value read into a buffer of maxBytes bytes, up to its first NUL; nothing
// when it cannot be read (a text longer than the buffer counts as missing).
std::optional<std::string> ReadRegistryText(const char *name, int maxBytes);
int WriteRegistryText(const char *name, std::string_view text, bool withNul);

// The data root: LocalDirt, or the local application-data folder when it is missing.
std::string DataRootFolder();

struct IniSetting {
  const char *section;
  const char *key;
  const char *defaultValue;
};

inline constexpr IniSetting kIniSettings[] = {
    {"Setting", "IsZxing", "0"}, {"Setting", "IsSaveColorImage", "0"},
    {"Server", "Login1", ""},    {"Server", "Login2", ""},
    {"Server", "Affair", ""},    {"Server", "Exam", ""},
    {"Robot", "Webhook", ""},    {"Robot", "AccessToken", ""},
};

// The program's ini file: its path with the extension replaced by ".ini".
std::filesystem::path IniFilePath();
// The key's text (at most 511 bytes) with the table's default.
std::string ReadIniSetting(const char *section, const char *key);
std::string ReadIniSetting(const char *section, const char *key,
                           const std::filesystem::path &iniFile);
