// The image store: PNG files named by lower-case GUID image ids in one folder, sent to the
// browser as data URLs. All of it runs on the worker thread (and the scanner's callback).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The local application-data folder "brisel".
std::filesystem::path imageStoreFolder();

// Makes the folder (for the user only) when missing and removes the stored images (PNG files
// named by an image id) older than the age; returns how many went.
int prepareImageStore(const std::filesystem::path &folder, std::chrono::hours maxAge);

// A new image id: a GUID as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case.
std::string newUuidString();

// The image file of an id: only ids of image-id form name a file, so an id never becomes
// some other path.
std::optional<std::filesystem::path> imageFile(const std::filesystem::path &folder,
                                               std::string_view id);

// The whole file; nothing (logged) when it cannot be opened.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path &path);

// The base64 text of the file's bytes (no data-URL prefix); empty when it cannot be read.
std::string convertPngToBase64(const std::filesystem::path &path);

// "data:image/png;base64," and the base64 text.
std::string pngDataUrl(std::string_view base64);

// Decodes PNG or JPEG bytes (known by their signature; other formats are refused before any
// decoding) and saves them as a PNG file at the path. False (logged) when they are neither,
// their header declares a picture larger than the analysis takes (a 600-dpi A3 page, see
// fennix/image_size_limit.h), they cannot be decoded, or the file cannot be written.
bool saveToPng(std::span<const std::uint8_t> bytes, const std::filesystem::path &path);

// Turns the stored image clockwise by the angle, in place, and returns the base64 text of the
// new file; nothing (and the file untouched) when the id names no stored image or the image
// cannot be read, turned or written.
std::optional<std::string> rotateImageFile(const std::filesystem::path &folder, std::string_view id,
                                           double angle);

// Stores the image of a data URL ("data:image/...;base64,...": exactly two comma-separated
// parts) as a PNG file under a new id; the id, or nothing when it cannot be stored.
std::optional<std::string> saveUploadedImages(const std::filesystem::path &folder,
                                              std::string_view dataUrl);
