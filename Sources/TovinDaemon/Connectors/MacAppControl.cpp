#include "TovinDaemon/Connectors/MacAppControl.h"

namespace tovin::MacAppControl {

const std::set<std::string, std::less<>>& windowTools() {
    static const std::set<std::string, std::less<>> tools{"look_at_app",  "click_in_app",
                                                          "type_in_app",  "press_keys_in_app",
                                                          "use_app_menu", "open_file_in_app"};
    return tools;
}

}  // namespace tovin::MacAppControl
