#include "TovinPlatform/Text/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin::text {

namespace {

bool isAsciiByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Character break iterators are costly to make and not safe to share, so each thread keeps the
// ones it has made for reuse; a walker borrows one for its lifetime.
class BreakIteratorLease {
  public:
    BreakIteratorLease() {
        auto& pool = idle();
        if (!pool.empty()) {
            iterator_ = std::move(pool.back());
            pool.pop_back();
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        iterator_.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator_) {
            throw Error(std::string("Cannot create a character break iterator: ") +
                        u_errorName(status));
        }
    }
    ~BreakIteratorLease() { idle().push_back(std::move(iterator_)); }
    BreakIteratorLease(const BreakIteratorLease&) = delete;
    BreakIteratorLease& operator=(const BreakIteratorLease&) = delete;

    icu::BreakIterator& get() { return *iterator_; }

  private:
    static std::vector<std::unique_ptr<icu::BreakIterator>>& idle() {
        thread_local std::vector<std::unique_ptr<icu::BreakIterator>> pool;
        return pool;
    }

    std::unique_ptr<icu::BreakIterator> iterator_;
};

// Walks the character boundaries of a text from the start.
//
// Between two ASCII characters there is always a boundary, except inside "\r\n"; no grapheme rule
// looks back across an ASCII character (regional-indicator pairs and emoji sequences are made of
// non-ASCII characters only). So at any boundary followed by an ASCII character, the rest of the
// text can be segmented as if it started there. The walker steps through ASCII itself and hands
// the stretches around non-ASCII text to ICU, starting ICU at such a boundary; it takes the work
// back once a long ASCII stretch begins, so a page with a few curly quotes stays cheap.
class GraphemeWalker {
  public:
    explicit GraphemeWalker(std::string_view text) : text_(text) {}
    ~GraphemeWalker() {
        if (lease_) {
            // Drop ICU's reference to our text before the iterator goes back to the pool.
            UErrorCode status = U_ZERO_ERROR;
            UText empty = UTEXT_INITIALIZER;
            utext_openUTF8(&empty, "", 0, &status);
            lease_->get().setText(&empty, status);
            utext_close(&empty);
        }
    }
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    std::size_t position() const { return position_; }

    // Moves to the next boundary; false (without moving) at the end of the text.
    bool next() {
        if (position_ >= text_.size()) {
            return false;
        }
        if (!inIcu_) {
            const char c = text_[position_];
            if (isAsciiByte(c)) {
                std::size_t end = position_ + 1;
                if (c == '\r' && end < text_.size() && text_[end] == '\n') {
                    ++end;
                }
                if (end == text_.size() || isAsciiByte(text_[end])) {
                    position_ = end;
                    return true;
                }
            }
            enterIcu();
        }
        const std::int32_t boundary = lease_->get().next();
        if (boundary == icu::BreakIterator::DONE) {
            position_ = text_.size();  // ICU ends at the end of its text; not reached in practice
        } else {
            position_ = icuBase_ + static_cast<std::size_t>(boundary);
        }
        if (position_ == text_.size() || longAsciiStretchAt(position_)) {
            inIcu_ = false;
        }
        return true;
    }

  private:
    static constexpr std::size_t kStretch = 16;

    void enterIcu() {
        const std::size_t remaining = text_.size() - position_;
        if (remaining > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw std::length_error("Text too long to segment into characters");
        }
        if (!lease_) {
            lease_ = std::make_unique<BreakIteratorLease>();
        }
        UErrorCode status = U_ZERO_ERROR;
        UText utext = UTEXT_INITIALIZER;
        utext_openUTF8(&utext, text_.data() + position_, static_cast<std::int64_t>(remaining),
                       &status);
        lease_->get().setText(&utext, status);  // keeps its own shallow clone of `utext`
        utext_close(&utext);
        if (U_FAILURE(status)) {
            throw Error(std::string("Cannot segment text into characters: ") + u_errorName(status));
        }
        icuBase_ = position_;
        inIcu_ = true;
    }

    bool longAsciiStretchAt(std::size_t at) {
        if (!asciiScanned_ || nonAsciiFrom_ < at) {
            nonAsciiFrom_ = at;
            while (nonAsciiFrom_ < text_.size() && isAsciiByte(text_[nonAsciiFrom_])) {
                ++nonAsciiFrom_;
            }
            asciiScanned_ = true;
        }
        return nonAsciiFrom_ == text_.size() || nonAsciiFrom_ - at >= kStretch;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    bool inIcu_ = false;
    std::size_t icuBase_ = 0;
    std::unique_ptr<BreakIteratorLease> lease_;
    // Bytes from the last scan start up to nonAsciiFrom_ are ASCII.
    bool asciiScanned_ = false;
    std::size_t nonAsciiFrom_ = 0;
};

}  // namespace

std::size_t characterCount(std::string_view text) {
    GraphemeWalker walker(text);
    std::size_t count = 0;
    while (walker.next()) {
        ++count;
    }
    return count;
}

std::size_t characterBoundary(std::string_view text, std::size_t n) {
    GraphemeWalker walker(text);
    for (std::size_t k = 0; k < n && walker.next(); ++k) {
    }
    return walker.position();
}

std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    boundaries.reserve(text.size() + 1);
    boundaries.push_back(0);
    GraphemeWalker walker(text);
    while (walker.next()) {
        boundaries.push_back(walker.position());
    }
    return boundaries;
}

std::string prefix(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, characterBoundary(text, n)));
}

std::string suffix(std::string_view text, std::size_t n) {
    const std::size_t count = characterCount(text);
    return n >= count ? std::string(text) : dropFirst(text, count - n);
}

std::string dropFirst(std::string_view text, std::size_t n) {
    return std::string(text.substr(characterBoundary(text, n)));
}

std::string dropLast(std::string_view text, std::size_t n) {
    const std::size_t count = characterCount(text);
    return n >= count ? std::string() : prefix(text, count - n);
}

}  // namespace tovin::text
