// Stands in for the About part's own view until it exists; that view's file replaces this one.
#include "TovinMac/Settings/SettingsContents.h"

namespace tovin {

QWidget* makeAboutSettings(const SettingsServices&) {
    return settingsStandIn();
}

}  // namespace tovin
