#include "TovinCore/Connectors/ConnectorTool.h"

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

}  // namespace

std::string ConnectorTool::toolName() const {
    // Replacing is one character for one, so cutting first gives the same name and bounds the
    // work however long a server's names are.
    const std::string head = text::prefix(connector + "__" + name, kMaxToolNameLength);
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

}  // namespace tovin
