#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

class UserDefaults;

// The app's light or dark choice, kept in the user defaults under "appearance" by its raw value
// ("system", "light", "dark"). System follows the desktop's colour scheme; Light and Dark hold
// whatever the desktop prefers.
class AppAppearance {
  public:
    enum Value { system, light, dark };

    static constexpr std::string_view defaultsKey = "appearance";
    static constexpr std::array<Value, 3> allCases{system, light, dark};

    constexpr AppAppearance(Value value) : value_(value) {}  // NOLINT: implicit on purpose
    constexpr Value value() const { return value_; }

    // Exactly "system", "light" or "dark"; none for any other text ("Dark" included).
    static std::optional<AppAppearance> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    // "System", "Light", "Dark", in the interface language.
    std::string label() const;

    // What "appearance" holds; System when nothing or another text is stored.
    static AppAppearance saved(const UserDefaults& defaults);
    // Stores the raw value under "appearance"; a store that cannot be written keeps the choice
    // for this run.
    void save(UserDefaults& defaults) const;

    // Puts this appearance in force for the whole app at once: every open window redraws.
    // Main thread only.
    void apply() const;
    // Applies the saved appearance. The app calls it once at start-up, before the first window.
    static void applySaved(const UserDefaults& defaults);

    friend constexpr bool operator==(AppAppearance, AppAppearance) = default;

  private:
    Value value_;
};

}  // namespace tovin
