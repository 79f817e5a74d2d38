#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A text that its copies share: copying one copies a pointer, never the characters. For a field
// that may hold a whole reply (a task's status) while the runner's record, the update stream and
// the app each keep the task: the reply is held once however many copies of the task there are.
//
// The characters never change once made; assigning makes the value hold another text. Reads go
// through `str()` or the conversions to `const std::string&` and `std::string_view`, so a reader
// written for a string reads it unchanged.
//
// Threads: a value like std::string; copies of one text may be read and dropped on any threads at
// once.
class SharedText {
  public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT(google-explicit-constructor): a string is a text
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}  // NOLINT
    SharedText(const char* text) : SharedText(std::string(text)) {}       // NOLINT

    const std::string& str() const { return text_ ? *text_ : empty_(); }
    operator const std::string&() const { return str(); }  // NOLINT
    operator std::string_view() const { return str(); }    // NOLINT

    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    char operator[](std::size_t at) const { return str()[at]; }
    std::size_t find(std::string_view what, std::size_t from = 0) const {
        return str().find(what, from);
    }
    std::size_t find(char what, std::size_t from = 0) const { return str().find(what, from); }
    std::size_t rfind(std::string_view what, std::size_t from = std::string::npos) const {
        return str().rfind(what, from);
    }
    std::string substr(std::size_t at, std::size_t count = std::string::npos) const {
        return str().substr(at, count);
    }
    bool starts_with(std::string_view prefix) const { return str().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return str().ends_with(suffix); }

    // Whether both hold the very same characters (one was copied from the other).
    bool shares(const SharedText& other) const { return text_ == other.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

    friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
    friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }
    friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const SharedText& a, const char* b) { return a.str() + b; }

  private:
    static const std::string& empty_();

    std::shared_ptr<const std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

template <>
struct Codec<SharedText> {
    static void encode(Json& out, const SharedText& value, const CodecOptions& options);
    static SharedText decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
