#include "TovinPlatform/Text/Regex.h"

#include <fmt/format.h>
#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

constexpr std::size_t kCheckpointSpacing = 256;

// Searched text in the UTF-16 form ICU's regex engine runs fastest on, with a sparse map back to
// byte offsets of the original UTF-8, so that mapping a match costs a short walk from the nearest
// checkpoint whatever order the offsets come in (look-behind groups can precede their match).
class SearchText {
  public:
    explicit SearchText(std::string_view text) : text_(text) {
        units_.reserve(text.size());
        checkpoints_.emplace_back(0, 0);
        std::size_t i = 0;
        while (i < text.size()) {
            if (units_.size() - checkpoints_.back().first >= kCheckpointSpacing) {
                checkpoints_.emplace_back(units_.size(), i);
            }
            const auto byte = static_cast<std::uint8_t>(text[i]);
            if (byte < 0x80) {
                units_.push_back(byte);
                ++i;
                continue;
            }
            const DecodedChar decoded = decodeUtf8(text, i);
            if (decoded.codePoint > 0xFFFF) {
                const char32_t v = decoded.codePoint - 0x10000;
                units_.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                units_.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                units_.push_back(static_cast<char16_t>(decoded.codePoint));
            }
            i += decoded.length;
        }
        if (units_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw std::length_error("Text too long for a regular expression search");
        }
        // A read-only alias: ICU reads our buffer in place, no copy.
        unicode_ =
            icu::UnicodeString(false, units_.data(), static_cast<std::int32_t>(units_.size()));
    }

    // `unicode_` points into `units_`, so a copy would point into the original.
    SearchText(const SearchText&) = delete;
    SearchText& operator=(const SearchText&) = delete;

    const icu::UnicodeString& unicode() const { return unicode_; }

    std::size_t toUtf8(std::int64_t utf16) const {
        const auto target = static_cast<std::size_t>(utf16);
        auto checkpoint = std::upper_bound(
            checkpoints_.begin(), checkpoints_.end(), target,
            [](std::size_t value, const auto& entry) { return value < entry.first; });
        --checkpoint;  // the first entry is (0, 0), so there is always one at or before target
        auto [units, bytes] = *checkpoint;
        while (units < target && bytes < text_.size()) {
            const DecodedChar decoded = decodeUtf8(text_, bytes);
            units += decoded.codePoint > 0xFFFF ? 2 : 1;
            bytes += decoded.length;
        }
        return bytes;
    }

    RegexCapture capture(std::int64_t begin16, std::int64_t end16) const {
        const std::size_t begin = toUtf8(begin16);
        const std::size_t end = toUtf8(end16);
        return {begin, end, std::string(text_.substr(begin, end - begin))};
    }

  private:
    std::string_view text_;
    std::u16string units_;
    icu::UnicodeString unicode_;
    std::vector<std::pair<std::size_t, std::size_t>> checkpoints_;  // (UTF-16 offset, byte offset)
};

icu::UnicodeString toUnicode(std::string_view text) {
    const std::u16string units = toUtf16(text);
    if (units.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Text too long for a regular expression");
    }
    return icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

std::string toUtf8(const icu::UnicodeString& text) {
    return fromUtf16(
        std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())));
}

std::uint32_t flagsOf(const RegexOptions& options) {
    std::uint32_t flags = 0;
    if (options.caseInsensitive) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if (options.multiline) {
        flags |= UREGEX_MULTILINE;
    }
    if (options.dotAll) {
        flags |= UREGEX_DOTALL;
    }
    if (options.allowWhitespace) {
        flags |= UREGEX_COMMENTS;
    }
    if (options.unicodeWord) {
        flags |= UREGEX_UWORD;
    }
    return flags;
}

// Characters that a backslash makes literal in a pattern. Letters and digits are left alone (a
// backslash would make most of them special), and so is everything beyond ASCII.
bool needsBackslash(char32_t c) {
    return c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || c == '_');
}

}  // namespace

struct Regex::Compiled {
    std::string pattern;
    std::unique_ptr<icu::RegexPattern> icu;
    std::size_t groupCount = 0;
};

namespace {

// One call's matcher over one text, applying the limits.
class Search {
  public:
    Search(const icu::RegexPattern& pattern, const std::string& source, const RegexLimits& limits,
           const SearchText& text)
        : source_(source), limits_(limits), text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(pattern.matcher(text.unicode(), status));
        if (U_SUCCESS(status)) {
            matcher_->setTimeLimit(limits.timeLimit, status);
        }
        if (U_SUCCESS(status)) {
            matcher_->setStackLimit(limits.stackLimit, status);
        }
        if (U_FAILURE(status)) {
            throw RegexError(fmt::format("Cannot search with the pattern “{}”: {}", source_,
                                         u_errorName(status)));
        }
    }

    icu::RegexMatcher& matcher() { return *matcher_; }

    // false at the end, or when a limit stopped the search and the limits say "no match".
    bool find() {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        return settle(status) && found;
    }

    bool matchesWhole() {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->matches(status);
        return settle(status) && found;
    }

    RegexMatch current() {
        UErrorCode status = U_ZERO_ERROR;
        RegexMatch match;
        const auto groups = static_cast<std::int32_t>(matcher_->groupCount());
        match.captures.reserve(static_cast<std::size_t>(groups) + 1);
        for (std::int32_t group = 0; group <= groups; ++group) {
            const std::int64_t begin = matcher_->start64(group, status);
            const std::int64_t end = matcher_->end64(group, status);
            if (U_FAILURE(status)) {
                throw RegexError(fmt::format("Cannot read a match of the pattern “{}”: {}", source_,
                                             u_errorName(status)));
            }
            if (begin < 0) {
                match.captures.emplace_back(std::nullopt);
            } else {
                match.captures.emplace_back(text_.capture(begin, end));
            }
        }
        return match;
    }

  private:
    // true when the search may go on; throws for a limit (unless the limits say "no match") and
    // for any other failure.
    bool settle(UErrorCode status) {
        if (U_SUCCESS(status)) {
            return true;
        }
        const bool timedOut = status == U_REGEX_TIME_OUT;
        const bool overflowed = status == U_REGEX_STACK_OVERFLOW;
        if ((timedOut || overflowed) && limits_.onLimit == RegexLimits::OnLimit::noMatch) {
            return false;
        }
        if (timedOut) {
            throw RegexTimedOut(fmt::format(
                "The pattern “{}” took too long on this text and was stopped", source_));
        }
        if (overflowed) {
            throw RegexStackOverflow(fmt::format(
                "The pattern “{}” needed too much memory on this text and was stopped", source_));
        }
        throw RegexError(fmt::format("Searching with the pattern “{}” failed: {}", source_,
                                     u_errorName(status)));
    }

    std::unique_ptr<icu::RegexMatcher> matcher_;
    const std::string& source_;
    const RegexLimits& limits_;
    const SearchText& text_;
};

}  // namespace

Regex::Regex(std::string_view pattern, const RegexOptions& options) : options_(options) {
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = std::string(pattern);
    const icu::UnicodeString source = toUnicode(pattern);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    compiled->icu.reset(icu::RegexPattern::compile(source, flagsOf(options), where, status));
    if (U_FAILURE(status) || !compiled->icu) {
        std::string place;
        if (where.offset >= 0) {
            place = fmt::format(" at offset {}",
                                utf8Offset(pattern, static_cast<std::size_t>(where.offset)));
        }
        throw RegexError(fmt::format("The pattern “{}” is not a valid regular expression: {}{}",
                                     compiled->pattern, u_errorName(status), place));
    }
    // Only a matcher knows how many groups its pattern has.
    const std::unique_ptr<icu::RegexMatcher> probe(compiled->icu->matcher(status));
    if (U_FAILURE(status) || !probe) {
        throw RegexError(fmt::format("Cannot search with the pattern “{}”: {}", compiled->pattern,
                                     u_errorName(status)));
    }
    compiled->groupCount = static_cast<std::size_t>(probe->groupCount());
    compiled_ = std::move(compiled);
}

Regex::Regex(std::shared_ptr<const Compiled> compiled, const RegexOptions& options)
    : compiled_(std::move(compiled)), options_(options) {}

const std::string& Regex::pattern() const {
    return compiled_->pattern;
}

const RegexOptions& Regex::options() const {
    return options_;
}

std::size_t Regex::groupCount() const {
    return compiled_->groupCount;
}

std::optional<std::size_t> Regex::groupNumber(std::string_view name) const {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t number = compiled_->icu->groupNumberFromName(toUnicode(name), status);
    if (U_FAILURE(status) || number <= 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(number);
}

Regex Regex::withLimits(const RegexLimits& limits) const {
    RegexOptions options = options_;
    options.limits = limits;
    return Regex(compiled_, options);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    const SearchText searched(text);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    if (!search.find()) {
        return std::nullopt;
    }
    return search.current();
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    const SearchText searched(text);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    std::vector<RegexMatch> found;
    while (search.find()) {
        found.push_back(search.current());
    }
    return found;
}

void Regex::forEachMatch(std::string_view text,
                         const std::function<bool(const RegexMatch&)>& visit) const {
    const SearchText searched(text);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    while (search.find()) {
        if (!visit(search.current())) {
            return;
        }
    }
}

bool Regex::matches(std::string_view text) const {
    const SearchText searched(text);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    return search.find();
}

bool Regex::fullMatch(std::string_view text) const {
    const SearchText searched(text);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    return search.matchesWhole();
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    const SearchText searched(text);
    const icu::UnicodeString replacement = toUnicode(replacementTemplate);
    Search search(*compiled_->icu, compiled_->pattern, options_.limits, searched);
    icu::UnicodeString out;
    std::int32_t copiedUpTo = 0;
    while (search.find()) {
        UErrorCode status = U_ZERO_ERROR;
        search.matcher().appendReplacement(out, replacement, status);
        if (U_FAILURE(status)) {
            throw RegexError(fmt::format("The replacement “{}” does not fit the pattern “{}”: {}",
                                         replacementTemplate, compiled_->pattern,
                                         u_errorName(status)));
        }
        copiedUpTo = search.matcher().end(status);
    }
    // The tail is copied by hand: after a search stopped by a limit, ICU refuses to append it.
    const icu::UnicodeString& input = searched.unicode();
    out.append(input, copiedUpTo, input.length() - copiedUpTo);
    return toUtf8(out);
}

std::string Regex::escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    std::size_t i = 0;
    while (i < literal.size()) {
        const DecodedChar decoded = decodeUtf8(literal, i);
        const char32_t c = decoded.codePoint;
        if (c < 0x20 || c == 0x7F ||
            (c >= 0x80 &&
             u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_PATTERN_WHITE_SPACE))) {
            // Control characters and the white space that allowWhitespace would skip are written
            // as code points, which no option reinterprets.
            out += fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(c));
        } else {
            if (needsBackslash(c)) {
                out.push_back('\\');
            }
            if (decoded.valid) {
                out.append(literal.substr(i, decoded.length));
            } else {
                appendUtf8(out, c);
            }
        }
        i += decoded.length;
    }
    return out;
}

std::string Regex::escapeTemplate(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() + 8);
    for (const char c : literal) {
        if (c == '$' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace tovin::text
