#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// The variables by which the dynamic loader, the C library and the libraries the app loads
// modules with (OpenSSL's providers, which its configuration file names; GIO's modules) load code
// from a place whoever started the program names. The bridge refuses a client whose program, the
// app's own, was started with one (it would run another's code as the app); the app says so where
// the person links their Chrome, so that a refusal is never silent. Qt's plugin variables are not
// among them: the app sets them itself before Qt reads them, and what it started with stays in
// /proc, where it would refuse an app that reads no plugin by them. Header-only and outside the
// app's namespace: the bridge carries nothing of the app.
namespace bridge {

inline constexpr std::string_view loaderVariables[] = {
    "LD_PRELOAD",   "LD_AUDIT",        "LD_LIBRARY_PATH", "GCONV_PATH",
    "OPENSSL_CONF", "OPENSSL_MODULES", "GIO_MODULE_DIR",  "GIO_EXTRA_MODULES"};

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
