#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"

namespace tovin {

std::vector<std::string> ToolPlanner::sharedPaths(std::string_view text) {
    constexpr std::string_view separators = " \n\t()`*\"'<>";
    constexpr std::string_view shared = "~/Shared/";
    constexpr std::string_view punctuation = ".,;:!?";
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.size() <= shared.size() || !piece.starts_with(shared)) {
            continue;
        }
        const std::size_t first = piece.find_first_not_of(punctuation);
        const std::size_t last = piece.find_last_not_of(punctuation);
        paths.emplace_back(piece.substr(first, last - first + 1));
    }
    return paths;
}

}  // namespace tovin
