/*
 * Reads and writes the client's settings in two stores, the registry and an ini file. The typed
 * registry readers and writers all go through ReadRegistryValue and WriteRegistryValue, which open
 * the key afresh on each call and turn a Win32 error into a negative result. Defaults come from
 * the two tables in the header, so a caller gets a usable value even when the store has none. No
 * state is kept between calls.
 */
#include "settings.h"

#include <cstring>
#include <vector>

#include <win/error_codes.h>
#include <win/folders.h>
#include <win/ini_file.h>
#include <win/registry.h>

namespace {

constexpr std::size_t kIniBufferSize = 512;

// Opens (creating when absent) the settings key: 0 or the Win32 error.
DWORD OpenSettingsKey(win::RegistryKey &key) {
  return win::RegistryKey::Open(win::RegistryRoot::CurrentUser, kSettingsKey, true, key);
}

// A pair that is not in the table gets an empty default, the same as a listed key without one.
const char *IniDefault(std::string_view section, std::string_view key) {
  for (const IniSetting &setting : kIniSettings)
    if (section == setting.section && key == setting.key)
      return setting.defaultValue;
  return "";
}

} // namespace

int ReadRegistryValue(const char *name, void *buffer, int size) {
  if (name == nullptr || buffer == nullptr || size < 0)
    return win::Negated(ERROR_INVALID_PARAMETER);
  win::RegistryKey key;
  if (const DWORD error = OpenSettingsKey(key); error != ERROR_SUCCESS)
    return win::Negated(error);
  // Goes in as the buffer's capacity and comes back as the number of bytes read.
  DWORD bytes = static_cast<DWORD>(size);
  if (const DWORD error = key.QueryValue(name, buffer, &bytes); error != ERROR_SUCCESS)
    return win::Negated(error);
  return static_cast<int>(bytes);
}

int WriteRegistryValue(const char *name, const void *data, int size) {
  if (name == nullptr || size < 0)
    return win::Negated(ERROR_INVALID_PARAMETER);
  win::RegistryKey key;
  if (const DWORD error = OpenSettingsKey(key); error != ERROR_SUCCESS)
    return win::Negated(error);
  // Null data alone means delete; a size of 0 with a non-null pointer stores a zero-length value.
  const DWORD error = data == nullptr
                          ? key.DeleteValue(name)
                          : key.SetValue(name, REG_BINARY, data, static_cast<DWORD>(size));
  return error == ERROR_SUCCESS ? 0 : win::Negated(error);
}

const RegistrySetting *FindRegistrySetting(std::string_view name) {
  for (const RegistrySetting &setting : kRegistrySettings)
    if (name == setting.name)
      return &setting;
  return nullptr;
}

int ReadRegistryInt(const char *name, int fallback) {
  std::int32_t value = fallback;
  // Only a read of exactly 4 bytes counts. A shorter value may have overwritten part of the
  // variable, so the fallback is returned and not the variable.
  return ReadRegistryValue(name, &value, sizeof(value)) == sizeof(value) ? value : fallback;
}

int ReadSettingInt(const char *name, bool writeBackDefault) {
  const RegistrySetting *setting = FindRegistrySetting(name);
  const int fallback = setting != nullptr ? setting->defaultInteger : 0;
  std::int32_t value = fallback;
  const int read = ReadRegistryValue(name, &value, sizeof(value));
  if (read == sizeof(value))
    return value;
  // Only a missing value is written back. One that has the wrong size or fails to read for another
  // reason stays as it is in the registry.
  if (read == win::Negated(ERROR_FILE_NOT_FOUND) && writeBackDefault)
    WriteRegistryInt(name, fallback);
  return fallback;
}

int WriteRegistryInt(const char *name, int value) {
  const std::int32_t stored = value;
  return WriteRegistryValue(name, &stored, sizeof(stored));
}

std::optional<std::string> ReadRegistryText(const char *name, int maxBytes) {
  if (maxBytes < 0)
    return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(maxBytes) + 1, '\0');
  const int read = ReadRegistryValue(name, buffer.data(), maxBytes);
  if (read < 0)
    return std::nullopt;
  // The search for a NUL stops at the bytes read, so both stored forms work: "ab" with its NUL
  // reads 3 bytes and gives 2 characters, without it reads 2 and gives the same.
  return std::string(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(read)));
}

int WriteRegistryText(const char *name, std::string_view text, bool withNul) {
  std::string bytes(text);
  if (withNul)
    bytes.push_back('\0');
  // The pointer of an empty string is not null, so an empty text is stored as a value and does not
  // delete it.
  return WriteRegistryValue(name, bytes.data(), static_cast<int>(bytes.size()));
}

std::string DataRootFolder() {
  const RegistrySetting *setting = FindRegistrySetting("LocalDirt");
  // The row is used without a null check: LocalDirt must stay in kRegistrySettings.
  std::optional<std::string> root = ReadRegistryText(setting->name, setting->maxBytes);
  if (root && !root->empty())
    return *root;
  return win::LocalAppDataFolder().string();
}

std::filesystem::path IniFilePath() { return win::IniPathForProgram(win::ModuleFileName()); }

std::string ReadIniSetting(const char *section, const char *key) {
  return ReadIniSetting(section, key, IniFilePath());
}

std::string ReadIniSetting(const char *section, const char *key,
                           const std::filesystem::path &iniFile) {
  return win::ReadIniString(section, key, IniDefault(section, key), iniFile, kIniBufferSize);
}
