#include "TovinPlatform/Paths/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The XDG rules: only an absolute value counts; anything else means the default.
std::optional<fs::path> absoluteVariable(const AppPaths::Environment& environment,
                                         const std::string& name) {
    const std::optional<std::string> value = environment(name);
    if (!value || value->empty() || !fs::path(*value).is_absolute()) {
        return std::nullopt;
    }
    return fs::path(*value);
}

std::optional<fs::path> accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

std::mutex currentMutex;
std::optional<AppPaths> currentPaths;  // guarded by currentMutex; empty until first asked

}  // namespace

AppPaths AppPaths::underHome(const fs::path& home) {
    return fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") {
            return home.string();
        }
        return std::nullopt;
    });
}

AppPaths AppPaths::fromEnvironment(const Environment& environment) {
    AppPaths paths;
    if (auto home = absoluteVariable(environment, "HOME")) {
        paths.home_ = *home;
    } else if (auto account = accountHome()) {
        paths.home_ = *account;
    } else {
        throw Error("Tovin couldn’t find your home folder.");
    }
    const auto base = [&](const char* variable, const char* fallback) {
        return absoluteVariable(environment, variable).value_or(paths.home_ / fallback);
    };
    paths.applicationSupport_ = base("XDG_DATA_HOME", ".local/share") / "Tovin";
    paths.config_ = base("XDG_CONFIG_HOME", ".config") / "tovin";
    paths.logs_ = base("XDG_STATE_HOME", ".local/state") / "Tovin";
    paths.caches_ = base("XDG_CACHE_HOME", ".cache") / "Tovin";
    paths.portalRestoreToken_ =
        base("XDG_DATA_HOME", ".local/share") / "TovinDriver" / "portal-restore-token";
    return paths;
}

AppPaths AppPaths::fromEnvironment() {
    return fromEnvironment([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

AppPaths AppPaths::current() {
    std::lock_guard lock(currentMutex);
    if (!currentPaths) {
        currentPaths = fromEnvironment();
    }
    return *currentPaths;
}

fs::path AppPaths::helper(const std::string& name) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        // Without the program's own path, only the installed place: never the current folder,
        // which may hold anyone's program of that name.
        return fs::path("/usr/libexec/tovin") / name;
    }
    const fs::path folder = program.parent_path();
    const fs::path installed = (folder / ".." / "libexec" / "tovin" / name).lexically_normal();
    if (fs::is_regular_file(installed, error)) {
        return installed;
    }
    return folder / name;
}

AppPaths::Override::Override(const AppPaths& paths) {
    std::lock_guard lock(currentMutex);
    previous_ = currentPaths;
    currentPaths = paths;
}

AppPaths::Override::~Override() {
    std::lock_guard lock(currentMutex);
    currentPaths = previous_;
}

}  // namespace tovin
