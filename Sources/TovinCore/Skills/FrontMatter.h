#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// The front matter of a SKILL.md text, read with the small YAML-like grammar that skill files
// use: one "key: value" per line, ">" and "|" folded values, quoted values, and nested blocks
// (an empty value or one that begins with "{") kept as raw text for list() and string().
// Keys are lower-cased; a key that comes again replaces the earlier one. A plain value; every
// function here is pure and safe from any thread.
struct FrontMatter {
    // The scalar value of each key.
    std::map<std::string, std::string> fields;
    // The raw nested text of each key whose value is empty or begins with "{": the value, then
    // its indented lines as they stand.
    std::map<std::string, std::string> blocks;

    // Never fails: lines it cannot read are skipped.
    static FrontMatter parse(std::string_view text);

    // The list under `key` in nested text: the flow form (`key: [a, "b"]`, found anywhere, the key
    // in quotes or not) or else the block form (a `key:` line followed by "- item" lines); empty
    // when neither is there. The key is compared exactly as written.
    static std::vector<std::string> list(std::string_view key, std::string_view nested);
    // The quoted text under `key` in nested text (`"key": "value"`), or nothing.
    static std::optional<std::string> string(std::string_view key, std::string_view nested);

    friend bool operator==(const FrontMatter&, const FrontMatter&) = default;
};

}  // namespace tovin
