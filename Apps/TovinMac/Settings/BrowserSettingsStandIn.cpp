// Stands in for the Browser part's own view until it exists; that view's file replaces this one.
#include "TovinMac/Settings/SettingsContents.h"

namespace tovin {

QWidget* makeBrowserSettings(const SettingsServices&) {
    return settingsStandIn();
}

}  // namespace tovin
