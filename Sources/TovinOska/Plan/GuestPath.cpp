#include "TovinOska/Plan/GuestPath.h"

#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::GuestPath {
namespace {

// A home folder that models write, read as "~/" of their view; it names no folder of this machine.
constexpr std::string_view kGuestOtherHome = "/home/vade/";

std::string guestAfter(std::string_view path, std::string_view marker) {
    return std::string(path.substr(path.find(marker) + marker.size()));
}

}  // namespace

std::string canonical(std::string_view original, bool writing) {
    std::string trimmed = text::trimWhitespaceAndNewlines(original);
    std::string_view view = trimmed;
    const auto isQuote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
    while (!view.empty() && isQuote(view.front())) {
        view.remove_prefix(1);
    }
    while (!view.empty() && isQuote(view.back())) {
        view.remove_suffix(1);
    }
    if (view.empty()) {
        return std::string(original);
    }
    std::string path(view);

    if (path.starts_with("file://")) {
        path.erase(0, 7);
        if (auto decoded = text::percentDecode(path)) {
            path = std::move(*decoded);
        }
    }
    if (path.starts_with(kGuestOtherHome)) {
        path = "~/" + path.substr(kGuestOtherHome.size());
    }
    while (path.starts_with("./")) {
        path.erase(0, 2);
    }
    if (path.starts_with("~/.Trash") || path.find("/.Trash") != std::string::npos) {
        return path;
    }
    if (path == "~/Shared" || path == "/Shared" || path == "Shared" || path == "Shared/") {
        return "~/Shared";
    }
    if (path.starts_with("~/Shared/")) {
        return path;
    }
    if (path.starts_with("Shared/")) {
        return "~/" + path;
    }
    if (path.find("/Shared/") != std::string::npos) {
        return "~/Shared/" + guestAfter(path, "/Shared/");
    }
    const std::string task(taskFolder);
    if (path.starts_with("~/Workspace/")) {
        return task + "/" + path.substr(12);
    }
    if (path.starts_with("Workspace/")) {
        return task + "/" + path.substr(10);
    }
    if (path == "~/Workspace" || path == "Workspace") {
        return task;
    }
    if (path.starts_with("/") && path.find("/Workspace/") != std::string::npos) {
        return task + "/" + guestAfter(path, "/Workspace/");
    }
    if (path.starts_with("~/Downloads")) {
        return path;
    }
    if (!path.starts_with("/") && !path.starts_with("~")) {
        return task + "/" + path;
    }
    if (!writing) {
        return path;
    }
    // Outside the view: what is written lands in the task's folder under its own name.
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
    }
    if (name != "/") {
        const auto slash = name.rfind('/');
        if (slash != std::string_view::npos) {
            name.remove_prefix(slash + 1);
        }
    }
    if (name.empty() || name == "~" || name == "/") {
        return task;
    }
    return task + "/" + std::string(name);
}

}  // namespace tovin::GuestPath
