#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splitting text into pieces. Pieces are copies. Safe to call from any thread.
namespace tovin::text {

// The pieces of `text` between occurrences of `separator` (matched byte for byte, left to right,
// without overlap). With `keepEmpty`, empty pieces stay, so n separators always give n + 1 pieces
// and "" gives one empty piece; without it they are dropped. An empty separator does not split:
// the whole text is the only piece.
std::vector<std::string> split(std::string_view text, std::string_view separator,
                               bool keepEmpty = true);

// The lines of `text`, split at every line break: "\r\n" (as one break), "\n", "\r", U+000B,
// U+000C, U+0085, U+2028 and U+2029. Empty lines stay, but a break at the very end does not start
// one more line: "a\nb\n" gives "a", "b"; "" gives no lines; "\n" gives one empty line.
std::vector<std::string> splitLines(std::string_view text);

// The pieces one after another with `separator` between each two (split's inverse).
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

}  // namespace tovin::text
