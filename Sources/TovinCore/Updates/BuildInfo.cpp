#include "TovinCore/Updates/BuildInfo.h"

// The build system defines these for this file only, so that a new version number recompiles one
// file and not the whole module.
#ifndef TOVIN_RELEASE_BUILD
#define TOVIN_RELEASE_BUILD 0
#endif

namespace tovin {

const BuildInfo& BuildInfo::main() {
    static const BuildInfo info = [] {
        BuildInfo made;
#ifdef TOVIN_APP_VERSION
        if (std::string version = TOVIN_APP_VERSION; !version.empty()) {
            made.shortVersion = std::move(version);
        }
#endif
#ifdef TOVIN_APP_BUILD
        if (std::string build = TOVIN_APP_BUILD; !build.empty()) {
            made.buildNumber = std::move(build);
        }
#endif
        made.release = TOVIN_RELEASE_BUILD != 0;
        return made;
    }();
    return info;
}

}  // namespace tovin
