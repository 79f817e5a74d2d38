#include "TovinCore/Connectors/ConnectorTool.h"

#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {

namespace {

// A character counts as a letter or a number by its first code point, as a person reading the
// name would: "é" written as "e" plus a combining accent is a letter.
bool isLetterOrNumber(std::string_view character) {
    static const text::Regex pattern(R"(^[\p{Alphabetic}\P{Numeric_Type=None}])");
    return pattern.matches(character);
}

// "<prefix>__<name>" in the characters a tool-calling model accepts.
std::string offeredName(std::string_view prefix, const std::string& name) {
    // Replacing is one character for one, so cutting first gives the same name and bounds the
    // work however long a server's names are.
    const std::string head =
        text::prefix(std::string(prefix) + "__" + name, ConnectorTool::kMaxToolNameLength);
    std::string out;
    out.reserve(head.size());
    std::size_t start = 0;
    for (std::size_t n = 1; start < head.size(); ++n) {
        const std::size_t end = text::characterBoundary(head, n);
        const std::string_view character = std::string_view(head).substr(start, end - start);
        if (character == "_" || character == "-" || isLetterOrNumber(character)) {
            out += character;
        } else {
            out += '_';
        }
        start = end;
    }
    return out;
}

}  // namespace

std::string ConnectorTool::toolName() const {
    return offeredName(connector == ConnectorName::desktopAppsId ? ConnectorName::desktopAppsTools
                                                                 : std::string_view(connector),
                       name);
}

bool ConnectorTool::isCalled(std::string_view called) const {
    return called == toolName() ||
           (connector == ConnectorName::desktopAppsId && called == offeredName(connector, name));
}

}  // namespace tovin
