#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin::text {

// A pattern that does not compile, or a replacement template that refers to a group the pattern
// does not have. The message is ICU's error name with where it happened.
class RegexError : public Error {
  public:
    using Error::Error;
};

// A search ran past its time limit (see RegexLimits) and was stopped.
class RegexTimedOut : public RegexError {
  public:
    using RegexError::RegexError;
};

// A search needed more backtracking memory than its stack limit allows and was stopped.
class RegexStackOverflow : public RegexError {
  public:
    using RegexError::RegexError;
};

// What bounds one search, so that a pattern run over outside text (a web page, a model reply)
// cannot hang the thread or exhaust memory, however unlucky the text.
struct RegexLimits {
    // The default time limit: about a quarter of a second of backtracking on a current machine.
    static constexpr std::int32_t kDefaultTimeLimit = 2000;
    // ICU's own default for the backtracking stack.
    static constexpr std::int32_t kDefaultStackLimit = 8 * 1024 * 1024;

    enum class OnLimit {
        fail,     // throw RegexTimedOut or RegexStackOverflow
        noMatch,  // the search that hit the limit finds nothing
    };

    // In ICU's units: each is 10,000 backtracking steps, roughly a millisecond of work on the
    // hardware ICU was tuned on and less today. Only backtracking counts, so a plain scan over a
    // long text never runs out. The limit covers one whole call (all the searches of allMatches
    // or replaceAll together). 0 means no limit: only for patterns and texts we wrote ourselves.
    std::int32_t timeLimit = kDefaultTimeLimit;
    // Bytes of heap for ICU's backtracking stack (ICU never recurses on the thread's stack).
    // 0 means no limit.
    std::int32_t stackLimit = kDefaultStackLimit;
    OnLimit onLimit = OnLimit::fail;

    bool operator==(const RegexLimits&) const = default;
};

struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false;        // ^ and $ match at line starts and ends too
    bool dotAll = false;           // . matches line breaks too
    bool allowWhitespace = false;  // white space in the pattern is ignored, # starts a comment
    bool unicodeWord = false;      // \b follows Unicode word boundaries (UAX #29)
    RegexLimits limits;

    bool operator==(const RegexOptions&) const = default;
};

// One part of a match: where it is (byte offsets into the searched text, end excluded) and a copy
// of its text.
struct RegexCapture {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;

    bool operator==(const RegexCapture&) const = default;
};

struct RegexMatch {
    // [0] is the whole match and always set; [i] is capture group i, unset when the group took no
    // part in the match (as opposed to a group that matched empty text).
    std::vector<std::optional<RegexCapture>> captures;

    const std::string& text() const { return captures.front()->text; }
    std::size_t begin() const { return captures.front()->begin; }
    std::size_t end() const { return captures.front()->end; }
    // Group i (0 is the whole match); throws std::out_of_range past the last group.
    const std::optional<RegexCapture>& group(std::size_t i) const { return captures.at(i); }

    bool operator==(const RegexMatch&) const = default;
};

// A compiled regular expression in ICU's dialect (look-behind, \p{...} classes, named groups,
// possessive quantifiers, \b, \d...), searched over UTF-8 text.
//
// Compile once and reuse: the compiled pattern is immutable and shared by copies, and every call
// makes its own matcher, so one Regex may be used from any number of threads at once.
// Every search obeys the Regex's limits; on reaching one it throws (or finds nothing, as the
// limits say). Ill-formed UTF-8 in the searched text is read as U+FFFD; offsets still refer to the
// original bytes.
class Regex {
  public:
    // Throws RegexError when `pattern` does not compile.
    explicit Regex(std::string_view pattern, const RegexOptions& options = {});

    const std::string& pattern() const;
    const RegexOptions& options() const;
    std::size_t groupCount() const;
    // The number of the group named `name` in the pattern ("(?<name>...)"), if there is one.
    std::optional<std::size_t> groupNumber(std::string_view name) const;

    // The same compiled pattern with other limits, for one call that needs them.
    Regex withLimits(const RegexLimits& limits) const;

    // The first match, searching from the start.
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    // Every match, left to right, without overlap; after an empty match the search moves on by
    // one character. With OnLimit::noMatch, a search stopped by a limit keeps the earlier matches.
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    // The matches allMatches would find, handed to `visit` one by one until it returns false, so a
    // caller that needs only a few stops the search (and its cost) there.
    void forEachMatch(std::string_view text,
                      const std::function<bool(const RegexMatch&)>& visit) const;
    // True when the pattern matches somewhere in `text`.
    bool matches(std::string_view text) const;
    // True when the pattern matches the whole of `text`.
    bool fullMatch(std::string_view text) const;

    // `text` with every match replaced by `replacementTemplate`, in which "$1" (or "${name}")
    // stands for a group's text, "$0" for the whole match, and "\" makes the next character
    // literal (use escapeTemplate for literal text). A "$" that names no group of the pattern
    // (a number past the last group, an unknown name, or nothing at all) throws RegexError. The
    // result is well-formed UTF-8 (ill-formed input bytes become U+FFFD). With OnLimit::noMatch, a
    // search stopped by a limit leaves the rest of the text unchanged.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

    // A pattern that matches exactly `literal` (also with allowWhitespace and caseInsensitive).
    static std::string escape(std::string_view literal);
    // A replacement template that inserts exactly `literal`.
    static std::string escapeTemplate(std::string_view literal);

  private:
    struct Compiled;
    Regex(std::shared_ptr<const Compiled> compiled, const RegexOptions& options);

    std::shared_ptr<const Compiled> compiled_;
    RegexOptions options_;
};

}  // namespace tovin::text
