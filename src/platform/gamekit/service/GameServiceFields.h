// Reading the JSON that comes from outside: the members of an object, each
// field with its type and bounds checked, and the base64 text that match data
// travels as. Requests to the service, the service's answers to the client and
// the rows the service stores as JSON are all read through these.
//
// Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/gamekit/service/GameServiceTypes.h"

namespace platform::gamekit::api {

using json = nlohmann::json;

// A member of a JSON object; a null value when it has none of that name (or
// is no object). Never inserts, never throws.
const json& member(const json& j, const char* key);

// The checked reader of a JSON object's fields, for every body that comes from
// outside (a request, an answer, a stored row): each field is read with its
// type and bounds checked, and the first problem is kept in `error` (later
// reads then answer their fallbacks). A field that is absent or null is a
// problem only when required.
class Fields {
public:
    explicit Fields(const json& j);
    std::optional<GameServiceError> error;

    // Text without NUL characters, at most `maxBytes` long.
    std::string string(const char* key, size_t maxBytes, bool required = true);
    int64_t integer(const char* key, int64_t min, int64_t max, int64_t fallback, bool required = true);
    double real(const char* key, double min, double max, double fallback, bool required = true);
    bool boolean(const char* key, bool fallback, bool required = true);
    // Base64 text of at most a match's data.
    Bytes data(const char* key, bool required = true);
    std::vector<int> integers(const char* key, size_t maxCount, int min, int max, bool required = true);
    std::vector<std::string> strings(const char* key, size_t maxCount, size_t maxBytes, bool required = true);
    // An array of at most `maxCount` items, always required.
    const json* array(const char* key, size_t maxCount);

private:
    const json* find(const char* key, bool required);
    void fail(const std::string& what);
    const json& j_;
};

std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(const std::string& text);

}  // namespace platform::gamekit::api
