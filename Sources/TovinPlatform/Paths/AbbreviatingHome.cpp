#include "TovinPlatform/Paths/AbbreviatingHome.h"

#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

std::string abbreviatingHome(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
    if (home.empty() || home == "/" || !path.starts_with(home)) {
        return std::string(path);
    }
    const std::string_view rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/') {
        return std::string(path);
    }
    return "~" + std::string(rest);
}

std::string abbreviatingHome(std::string_view path) {
    return abbreviatingHome(path, AppPaths::current().home().string());
}

}  // namespace tovin
