#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace tovin::driver {

// What the page's accessibility tree says beyond the tree itself, found through the DOM.
struct PageFacts {
    std::set<std::int64_t> passwordNodes;     // backend node ids of password inputs
    std::optional<std::int64_t> focusedNode;  // backend node id of the focused element
};

// One page reading in the form the app's page mapper reads: element references for the controls
// and the root web area, content references for text blocks and images, and an indented outline
// (two blanks per depth, `- role "name" [ref=…]`) with ignored and generic nodes folded away.
struct PageOutline {
    nlohmann::json refs = nlohmann::json::array();
    nlohmann::json contentRefs = nlohmann::json::array();
    std::string outline;
    // Reference number → backend DOM node id, for acting on a reference later.
    std::map<int, std::int64_t> nodes;
};

// Outlines beyond this many lines are cut.
inline constexpr std::size_t pageOutlineLineLimit = 2000;

// Builds the reading from the "nodes" of Accessibility.getFullAXTree. References are
// "<snapshotId>:<n>", n counting from 1 in outline order. A password input's value is never
// copied. Never fails: malformed nodes are skipped.
PageOutline outlinePage(const nlohmann::json& axNodes, const std::string& snapshotId,
                        const PageFacts& facts);

}  // namespace tovin::driver
