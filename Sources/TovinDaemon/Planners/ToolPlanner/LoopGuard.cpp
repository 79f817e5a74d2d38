#include "TovinDaemon/Planners/ToolPlanner/LoopGuard.h"

#include <nlohmann/json.hpp>

#include "TovinCore/Engine/ToolCall.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

const LoopGuard::Names& LoopGuard::lookups() {
    static const Names names{"research",    "web_search", "web_fetch",      "read_file",
                             "list_folder", "find_files", "find_app_tools", "use_skill"};
    return names;
}

const LoopGuard::Names& LoopGuard::fileLookups() {
    static const Names names{"read_file", "list_folder", "find_files"};
    return names;
}

LoopGuard::Verdict LoopGuard::check(const ToolCall& call) {
    const int number = ++calls_;
    if (!lookups().contains(call.name)) {
        // After a write, a click or any other act, reading a file or folder again is fresh.
        std::erase_if(seen_, [](const auto& entry) {
            const std::string_view key = entry.first;
            for (const std::string& name : fileLookups()) {
                if (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '|') {
                    return true;
                }
            }
            return false;
        });
        return Verdict::proceed;
    }
    std::string key = signature(call);
    const auto found = seen_.find(key);
    const bool recent = found != seen_.end() && number - found->second <= window;
    seen_[std::move(key)] = number;
    if (!recent) {
        return Verdict::proceed;
    }
    ++repeats_;
    return repeats_ < repeatsBeforeStop ? Verdict::warn : Verdict::stop;
}

std::string LoopGuard::signature(const ToolCall& call) {
    nlohmann::json arguments = tryParseJson(call.arguments).value_or(nlohmann::json());
    if (!arguments.is_object()) {
        arguments = nlohmann::json::object();
    }
    arguments.erase("status");
    for (auto& [key, value] : arguments.items()) {
        if (value.is_string()) {
            value = text::lowercased(text::trimWhitespaceAndNewlines(value.get<std::string>()));
        }
    }
    std::string written;
    try {
        written = arguments.dump();
    } catch (const nlohmann::json::exception&) {
        written.clear();
    }
    return call.name + "|" + written;
}

bool LoopGuard::wrapUpDue() {
    if (warned_ || calls_ < wrapUpCalls) {
        return false;
    }
    warned_ = true;
    return true;
}

}  // namespace tovin
