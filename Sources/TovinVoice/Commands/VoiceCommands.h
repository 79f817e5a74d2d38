#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace tovin {

// What a spoken phrase asks for: text to pass on, or one of the commands that act at once.
struct VoiceIntent {
    enum class Kind { say, stop, confirm, cancel, nothing };

    Kind kind = Kind::nothing;
    // The phrase to pass on (for `say` only), trimmed of white space and line breaks.
    std::string text;

    static VoiceIntent say(std::string text) { return {Kind::say, std::move(text)}; }
    static VoiceIntent stop() { return {Kind::stop, {}}; }
    static VoiceIntent confirm() { return {Kind::confirm, {}}; }
    static VoiceIntent cancel() { return {Kind::cancel, {}}; }
    static VoiceIntent nothing() { return {Kind::nothing, {}}; }

    bool operator==(const VoiceIntent&) const = default;
};

// Decides whether a spoken phrase is a command (stop every task, approve or decline the approval
// on screen) in English, Italian, German, French or Spanish, or text to pass on. Pure.
namespace VoiceCommands {

using WordSet = std::set<std::string, std::less<>>;

// The command words, lower-case and composed, compared whole with the normalised phrase.
const WordSet& stopWords();
const WordSet& confirmWords();
const WordSet& cancelWords();

// The phrase lower-cased, typographic apostrophes made plain, everything but letters, marks and
// the apostrophe turned into spaces, and the words joined with single spaces.
std::string normalize(std::string_view text);

// The intent of `text`; confirm and cancel words act only while an approval is on screen.
VoiceIntent intent(std::string_view text, bool approvalVisible);

}  // namespace VoiceCommands

}  // namespace tovin
