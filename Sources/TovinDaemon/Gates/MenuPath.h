#pragma once

#include <string>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The menu titles of a use_app_menu argument, however the model wrote them: a list of texts as
// it is; a text holding a JSON list of texts as that list; any other text cut at "›", ">", "/"
// and ",", each piece trimmed of blanks, quotes and square brackets, empty pieces dropped. No
// value (null) or any other kind gives no titles.
std::vector<std::string> menuPath(const Json& value);

}  // namespace tovin
