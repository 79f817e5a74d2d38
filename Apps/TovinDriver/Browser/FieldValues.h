#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovin::driver {

// The value a field that takes its value whole (an input of type date, time, datetime-local,
// month, week, number, range or color) gets from a text written as a person writes it:
// "15 January 2027", "15/01/2027" and "2027-01-15" all give the date "2027-01-15"; "2:30 pm" the
// time "14:30". The field's `locale` (a BCP 47 tag, the page's language; may be empty) decides
// the order of day and month in a date written in numbers only and the decimal sign of a number,
// and adds its month names to the English ones. A text that could mean two values (03/04/2027 on
// a page that names no language) is refused rather than guessed.
//
// Pure functions over ICU; any thread.
namespace FieldValues {

// Whether an input of this type (lower case) takes its value whole.
bool takesWhole(std::string_view type);

struct Reading {
    std::optional<std::string> value;  // in the form the field's value property holds
    std::string problem;               // when there is no value: why, as a sentence to act on
};

// `name` is the field's name, for the sentence; may be empty.
Reading read(std::string_view type, std::string_view text, std::string_view locale,
             std::string_view name);

}  // namespace FieldValues

}  // namespace tovin::driver
