#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tovin::test {

// `text` as plain printable ASCII for test names and messages: other bytes as \xNN, long text cut
// with its length noted. Table tests print their cases with it, so the names that test discovery
// makes from them stay readable and the same from run to run.
inline std::string printable(std::string_view text, std::size_t longest = 32) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte > 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            out += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    out += '"';
    if (text.size() > longest) {
        out += "..(" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

}  // namespace tovin::test
