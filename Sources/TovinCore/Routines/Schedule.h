#pragma once

#include <array>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// How often a routine repeats. Stored by case name ("weekly"); the routine form offers the cases
// in this order. Case names, parsing and the list of cases come from the codec's named-enum
// helpers: caseName(), caseNamed<Schedule>() (exact, case-sensitive) and allCases<Schedule>().
enum class Schedule { daily, weekly, monthly };

template <>
struct EnumCases<Schedule> {
    static constexpr std::array<std::string_view, 3> names{"daily", "weekly", "monthly"};
};

// The person-facing label in the interface language: "Every day", "Every week", "Every month".
std::string label(Schedule schedule);

}  // namespace tovin
