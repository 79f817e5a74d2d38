#pragma once

#include <type_traits>
#include <variant>

namespace tovin {

// True when T is exactly one of the alternatives of the variant V. Lets a tagged union take any
// of its cases implicitly without also taking whatever a case could be made from.
template <class T, class V>
struct IsCaseOf : std::false_type {};

template <class T, class... Cases>
struct IsCaseOf<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {
};

template <class T, class V>
concept CaseOf = IsCaseOf<std::remove_cvref_t<T>, V>::value;

}  // namespace tovin
