#pragma once

#include <string>
#include <vector>

#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The unpacked result of one tool call.
struct DriverReply {
    // The JSON text of the result's "structuredContent" (an object or an array); "{}" without one.
    std::string structured = "{}";
    // The texts of the result's text items, in order, joined with "\n".
    std::string text;
    // The decoded data of the result's image items, in order; items that are not Base64 are left
    // out.
    std::vector<Bytes> images;
    // The result's "isError": the tool reports a failure, which is the caller's to judge.
    bool isError = false;

    // `structured` as a JSON object; an empty object when it is anything else. Never throws.
    Json object() const;

    bool operator==(const DriverReply&) const = default;
};

// One tool a server offers.
struct DriverTool {
    std::string name;
    std::string description;  // the name when the server gave none
    std::string schema;       // the JSON text of the input schema
    bool readOnly = false;

    bool operator==(const DriverTool&) const = default;
};

}  // namespace tovin
