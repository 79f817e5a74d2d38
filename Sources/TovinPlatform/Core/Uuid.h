#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// A 128-bit identifier. Written as 36 characters, upper-case hexadecimal grouped 8-4-4-4-12;
// read in either case. The all-zero value is the "no task" identifier.
class Uuid {
  public:
    constexpr Uuid() = default;
    explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier from the system's secure generator.
    static Uuid random();
    static constexpr Uuid zero() { return Uuid(); }
    // Parses the 36-character form in upper or lower case; anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;  // upper case
    bool isZero() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tovin

template <>
struct std::hash<tovin::Uuid> {
    std::size_t operator()(const tovin::Uuid& id) const noexcept;
};
