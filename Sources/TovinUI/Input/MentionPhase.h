#pragma once

#include <string>
#include <string_view>

// The state of a file-mention search, which the mention search sets and the mention list shows,
// and the list's title line for it. Pure values; any thread.
namespace tovin {

struct MentionPhase {
    enum class Kind {
        searching,  // a search for `term` is under way
        empty,      // the search for `term` ended without any file
        idle,       // no search is running
        done,       // the search has files to offer
    };

    Kind kind = Kind::idle;
    std::string term;  // only for searching and empty

    static MentionPhase searching(std::string term) { return {Kind::searching, std::move(term)}; }
    static MentionPhase empty(std::string term) { return {Kind::empty, std::move(term)}; }
    static MentionPhase idle() { return {Kind::idle, {}}; }
    static MentionPhase done() { return {Kind::done, {}}; }

    friend bool operator==(const MentionPhase&, const MentionPhase&) = default;
};

// The mention list's title, shown as written (never looked up): what the search is doing, or,
// once there are files, how to choose one.
std::string mentionTitle(const MentionPhase& phase, bool hasResults);

}  // namespace tovin
