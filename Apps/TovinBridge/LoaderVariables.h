#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// The variables by which the dynamic loader and the C library load code from a place they name.
// The bridge refuses a client whose program, the app's own, was started with one (it would run
// another's code as the app); the app says so where the person links their Chrome, so that a
// refusal is never silent. Header-only and outside the app's namespace: the bridge carries
// nothing of the app.
namespace bridge {

inline constexpr std::string_view loaderVariables[] = {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH",
                                                       "GCONV_PATH"};

// The first of them that this process's environment sets to something; none when none is.
inline std::optional<std::string_view> loaderVariableSet() {
    for (const std::string_view name : loaderVariables) {
        const char* value = std::getenv(std::string(name).c_str());
        if (value != nullptr && *value != '\0') {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace bridge
