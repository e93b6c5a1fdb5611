// Reading a request's parameters and filling its reply, shared by the request handlers.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The member, or nothing when it is missing or null (or the value is no object).
const nlohmann::json *member(const nlohmann::json &object, const char *key);

// The position of the id (a text) in the client's images; nothing for another value or an id
// that is not there.
std::optional<int> imagePosition(const std::vector<std::string> &images, const nlohmann::json *id);

// An image of the client named by a request.
struct NamedImage {
  std::string id;
  int position; // in the client's images
};

// The images the request's param of image ids (an array of texts) names, in order; nothing,
// and the reply failed, when the param is no array, an element no text or an id not one of
// the images.
std::optional<std::vector<NamedImage>> namedImages(const nlohmann::json &request,
                                                   const std::vector<std::string> &images,
                                                   nlohmann::json &reply);

// Sets the reply's code and message.
void fail(nlohmann::json &reply, int code, const std::string &message);

// Code 0, an empty message and the data.
void succeed(nlohmann::json &reply, nlohmann::json data);
