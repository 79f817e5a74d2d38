#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// A point in time, kept as seconds (with fraction) since 2001-01-01T00:00:00Z — the reference
// date of every stored record. Plain value; cheap to copy.
class Date {
  public:
    static constexpr double unixOffset = 978307200.0;  // seconds from 1970 to 2001

    constexpr Date() = default;
    explicit constexpr Date(double secondsSinceReference) : seconds_(secondsSinceReference) {}

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - unixOffset); }
    static Date fromTimePoint(std::chrono::system_clock::time_point time);

    constexpr double secondsSinceReference() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + unixOffset; }
    std::chrono::system_clock::time_point timePoint() const;

    constexpr Date adding(double seconds) const { return Date(seconds_ + seconds); }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    // ISO-8601 in UTC with whole seconds, "2024-05-06T07:08:09Z" (the fraction is dropped).
    std::string iso8601() const;
    // Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM" offset; a fraction of
    // seconds is accepted only when `allowFraction` is set.
    static std::optional<Date> parseIso8601(std::string_view text, bool allowFraction = false);

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
    friend constexpr bool operator==(const Date&, const Date&) = default;

  private:
    double seconds_ = 0;
};

}  // namespace tovin
