// Stands in for the Instructions part's own view until it exists; that view's file replaces this
// one.
#include "TovinMac/Settings/SettingsContents.h"

namespace tovin {

QWidget* makeInstructionsSettings(const SettingsServices&) {
    return settingsStandIn();
}

}  // namespace tovin
