#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HashBuilder;

// A record takes part in hashing by declaring `friend void hashInto(HashBuilder&, const Record&)`
// that adds the same fields, in the same order, that its equality compares.
template <class T>
concept HashableRecord = requires(HashBuilder& builder, const T& value) {
    hashInto(builder, value);
};

// Feeds the fields of a value one after the other into one hash, so that values that compare
// equal hash alike: an optional adds 0 when absent and 1 then its value when present, a list adds
// its length then its elements in order, a real number adds its numeric value (0 and -0 alike).
// For hash tables within one run only; the values are not stable across builds.
class HashBuilder {
  public:
    template <class T>
    HashBuilder& add(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            mix(value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            mix(static_cast<std::uint64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            const double real = value == 0 ? 0.0 : static_cast<double>(value);
            mix(std::hash<double>{}(real));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            mix(std::hash<std::string_view>{}(std::string_view(value)));
        } else if constexpr (std::is_same_v<T, Url>) {
            add(value.string());
        } else if constexpr (HashableRecord<T>) {
            hashInto(*this, value);
        } else {
            addContainer(value);
        }
        return *this;
    }

    std::size_t value() const { return static_cast<std::size_t>(state_); }

  private:
    template <class T>
    void addContainer(const std::optional<T>& value) {
        if (value) {
            mix(1);
            add(*value);
        } else {
            mix(0);
        }
    }

    template <class T>
    void addContainer(const std::vector<T>& values) {
        mix(values.size());
        for (const auto& value : values) {
            add(value);
        }
    }

    void mix(std::uint64_t piece) {
        state_ ^= piece + 0x9E3779B97F4A7C15ULL + (state_ << 6) + (state_ >> 2);
    }

    std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

}  // namespace tovin
