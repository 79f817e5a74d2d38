#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <unordered_map>

namespace tovin {

// The map the keyed parts of the kit (Broadcast's coalescing, SingleFlight) keep their entries
// in: a hash map when the key type can be hashed, else an ordered map. This lets callers key by
// whatever their identifiers support without the kit demanding both.
template <class Key>
concept HashableKey = requires(const Key& key) {
    { std::hash<Key>{}(key) } -> std::convertible_to<std::size_t>;
};

template <class Key, class Value>
using KeyedMap =
    std::conditional_t<HashableKey<Key>, std::unordered_map<Key, Value>, std::map<Key, Value>>;

}  // namespace tovin
