#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tovin {

// One value to fill into a looked-up format. Texts are viewed, not copied: make arguments in the
// call to formatText itself.
class FormatArgument {
  public:
    FormatArgument(std::string_view text) : value_(text) {}  // NOLINT: implicit on purpose
    FormatArgument(const std::string& text) : value_(std::string_view(text)) {}  // NOLINT
    FormatArgument(const char* text) : value_(std::string_view(text)) {}         // NOLINT
    template <std::integral I>
    requires(!std::same_as<I, bool>) FormatArgument(I value)
        : value_(static_cast<std::int64_t>(value)) {}  // NOLINT
    template <std::floating_point F>
    FormatArgument(F value) : value_(static_cast<double>(value)) {}  // NOLINT

    const std::variant<std::string_view, std::int64_t, double>& value() const { return value_; }

  private:
    std::variant<std::string_view, std::int64_t, double> value_;
};

// Fills the printf-style format of an interface text, after loc() has translated it:
//   %@        the next argument as text
//   %d %i %ld %lld %u %lu %llu   the next argument as a whole number
//   %f %.Nf   the next argument as a real with N decimals (6 when not given)
//   %%        a percent sign
// "%2$@" and the like take the argument by position, so a translation may reorder them. Numbers
// are written the same whatever the process's locale ("." decimal mark, no grouping). A text
// argument under a number specifier, or a number under %@, is written as it is; a specifier with
// no argument left writes nothing; anything else after "%" is kept as it stands. Never fails.
std::string formatText(std::string_view format, std::initializer_list<FormatArgument> arguments);

}  // namespace tovin
