// Stands in for the Assistant part's own view until it exists; that view's file replaces this one.
#include "TovinMac/Settings/SettingsContents.h"

namespace tovin {

QWidget* makeAssistantSettings(const SettingsServices&) {
    return settingsStandIn();
}

}  // namespace tovin
