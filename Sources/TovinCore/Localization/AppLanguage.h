#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

class UserDefaults;

// The person's choice of interface language in the settings window. The assistant's replies do
// not follow it (they follow the language the person writes in). The choice lives only in the
// user defaults under "AppleLanguages" and takes effect at the next start (loc() keeps the
// language it started with).
class AppLanguage {
  public:
    enum Value { system, en, it, es, fr };

    constexpr AppLanguage(Value value) : value_(value) {}  // NOLINT: implicit on purpose
    constexpr Value value() const { return value_; }

    // In the order of the settings picker.
    static constexpr std::array<Value, 5> allCases{system, en, it, es, fr};

    // "system", "en", "it", "es", "fr"; none for any other text.
    static std::optional<AppLanguage> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    // Each language's own name in its own language; only `system` is looked up ("Same as the
    // system").
    std::string label() const;

    // The choice stored in the persistent user defaults (launch arguments are not read): the first
    // two characters of the first text of the "AppleLanguages" list; `system` when the entry is
    // missing, not a list of texts, empty, or names a language not offered. Nothing is corrected.
    static AppLanguage current(const UserDefaults& defaults);
    static AppLanguage current();  // in the app's standard defaults

    // `system` removes "AppleLanguages"; any other language stores a list holding its raw value.
    // Never fails: a change the defaults cannot write to disk stays in force for this run.
    void save(UserDefaults& defaults) const;
    void save() const;  // to the app's standard defaults

    friend constexpr bool operator==(AppLanguage, AppLanguage) = default;

  private:
    Value value_;
};

}  // namespace tovin

// Hashes the stored text, as equality follows the case.
template <>
struct std::hash<tovin::AppLanguage> {
    std::size_t operator()(tovin::AppLanguage language) const noexcept {
        return std::hash<std::string_view>{}(language.rawValue());
    }
};
