#include "TovinCore/Connectors/ConnectorToolTable.h"

#include <fmt/format.h>

#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

constexpr std::size_t kSuffixLength = 7;  // "_" and six hexadecimal digits

// FNV-1a: the same on every machine and in every build, unlike std::hash, so a tool keeps its
// name from one run to the next.
std::uint64_t stableHash(std::string_view bytes, std::uint64_t attempt) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto feed = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    };
    for (const char c : bytes) {
        feed(static_cast<unsigned char>(c));
    }
    for (int i = 0; attempt != 0 && i < 8; ++i) {
        feed(static_cast<unsigned char>(attempt >> (8 * i)));
    }
    return hash;
}

std::string suffixedName(const ConnectorTool& tool, const std::string& plain,
                         std::uint64_t attempt) {
    // The separator byte keeps ("a", "b_c") and ("a_b", "c") apart.
    const std::string identity = tool.connector + '\0' + tool.name;
    const auto digits = stableHash(identity, attempt) & 0xFFFFFF;
    return text::prefix(plain, ConnectorTool::kMaxToolNameLength - kSuffixLength) +
           fmt::format("_{:06x}", digits);
}

}  // namespace

ConnectorToolTable::ConnectorToolTable(std::vector<ConnectorTool> tools)
    : tools_(std::move(tools)) {
    names_.reserve(tools_.size());
    for (std::size_t index = 0; index < tools_.size(); ++index) {
        const std::string plain = tools_[index].toolName();
        std::string name = plain;
        // Another tool's suffixed name could in principle collide too; the next attempt changes
        // the digits, and 2^24 of them cannot all be taken by a real list.
        for (std::uint64_t attempt = 0; byName_.contains(name); ++attempt) {
            name = suffixedName(tools_[index], plain, attempt);
        }
        byName_.emplace(name, index);
        names_.push_back(std::move(name));
    }
}

ConnectorToolTable ConnectorToolTable::subset(const std::vector<ConnectorTool>& chosen) const {
    ConnectorToolTable part;
    for (const ConnectorTool& wanted : chosen) {
        for (std::size_t index = 0; index < tools_.size(); ++index) {
            const ConnectorTool& tool = tools_[index];
            if (tool.connector == wanted.connector && tool.name == wanted.name &&
                !part.byName_.contains(names_[index])) {
                part.byName_.emplace(names_[index], part.tools_.size());
                part.tools_.push_back(tool);
                part.names_.push_back(names_[index]);
                break;
            }
        }
    }
    return part;
}

const ConnectorTool* ConnectorToolTable::called(std::string_view name) const {
    if (const ConnectorTool* offered = tool(name)) {
        return offered;
    }
    for (const ConnectorTool& tool : tools_) {
        if (tool.isCalled(name)) {
            return &tool;
        }
    }
    for (const ConnectorTool& tool : tools_) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

const ConnectorTool* ConnectorToolTable::tool(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &tools_[it->second];
}

std::optional<ConnectorCall> ConnectorToolTable::call(std::string_view name,
                                                      std::string arguments) const {
    const ConnectorTool* found = tool(name);
    if (found == nullptr) {
        return std::nullopt;
    }
    return ConnectorCall{
        .connector = found->connector,
        .tool = found->name,
        .arguments = std::move(arguments),
        .readOnly = found->readOnly,
    };
}

}  // namespace tovin
