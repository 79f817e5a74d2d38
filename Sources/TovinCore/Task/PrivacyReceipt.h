#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class ComputerAction;
class FileOperation;
class Url;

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

    // Notes what `action` involved: the host of an opened address or of a browse goal's start,
    // the host of the page `at` which it happened (localhost apart), the names of the files it
    // touched, a command that went online, a connected app (its name capitalised word by word;
    // the desktop apps as "Desktop Apps").
    // Hosts are kept as written; a leading "www." is dropped and nothing is listed twice. True
    // when the receipt changed.
    bool record(const ComputerAction& action, const std::optional<Url>& at);

    // The paths a file operation involves, as the receipt lists them.
    static std::vector<std::string> paths(const FileOperation& operation);

    friend bool operator==(const PrivacyReceipt&, const PrivacyReceipt&) = default;
};

template <>
struct Codec<PrivacyReceipt> {
    static void encode(Json& out, const PrivacyReceipt& value, const CodecOptions& options);
    static PrivacyReceipt decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
