#pragma once

#include <string>
#include <string_view>

namespace tovin {

// A connector's name as the person reads it: the first character of each word upper case and the
// others lower case ("google calendar" → "Google Calendar"), and "Desktop Apps" for the
// desktop-apps connector ("mac-apps"). Words are split at blanks, tabs and line feeds, which stay
// as they were.
std::string appName(std::string_view connector);

}  // namespace tovin
