#include "TovinCore/Browsing/BrowserTab.h"

namespace tovin {

std::optional<Bytes> BrowserTab::screenshot(std::stop_token) {
    return std::nullopt;
}

}  // namespace tovin
