// Folders and files of the scanning client: its own folder, where it writes its logs,
// file tests, writing whole files and the program's embedded text resources.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The folder of the running program, ending in '/'.
std::string GetModuleDir();
// Creates the "logs/" folder where the program writes beside itself (its own folder when
// writable, else its state folder) and returns that folder, ending in '/', not the logs
// folder. Failures are ignored.
std::string MakeLogsDir();

// A fresh folder "varnel-XXXXXX" under root that only this user can enter (0700), so that
// nobody can plant files or links in it; nothing when it cannot be made.
std::optional<std::filesystem::path> MakePrivateFolder(const std::filesystem::path &root);

bool FileExists(const std::string &path);
bool IsFileReadable(const std::string &path);

// Creates or truncates the file and writes the bytes: their count, or minus a Win32 error.
int WriteFileBytes(const std::string &path, const void *data, std::size_t size);

// The bytes of the "TEXT" resource with the id, exactly as embedded: 0; -1 with the error
// text "获取初始化资源失败" when there is no such resource.
int LoadTextResource(int id, std::string &text, std::string &error);
