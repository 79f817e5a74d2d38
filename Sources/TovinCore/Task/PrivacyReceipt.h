#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What left the computer while a task ran, and which files stayed on it.
struct PrivacyReceipt {
    std::vector<std::string> sites;  // in the order recorded
    std::int64_t webSearches = 0;
    std::vector<std::string> apps;
    bool onlineAssistant = false;
    std::vector<std::string> files;

    // The one line for the person, in fixed English ("Visited a, b, c and 2 more · 1 web search").
    // Never empty.
    std::string summary() const;

    friend bool operator==(const PrivacyReceipt&, const PrivacyReceipt&) = default;
};

template <>
struct Codec<PrivacyReceipt> {
    static void encode(Json& out, const PrivacyReceipt& value, const CodecOptions& options);
    static PrivacyReceipt decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
