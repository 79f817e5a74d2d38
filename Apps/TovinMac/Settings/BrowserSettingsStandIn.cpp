// Stands in for the Browser part's own view until it exists; that view's file replaces this one.
// Until then the part shows its last section, quick decisions.
#include "TovinMac/Browser/QuickDecisionsSection.h"
#include "TovinMac/Settings/SettingsContents.h"
#include "TovinMac/Settings/SettingsServices.h"
#include "TovinUI/Form/GroupedForm.h"

namespace tovin {

QWidget* makeBrowserSettings(const SettingsServices& services) {
    if (!services.main || !services.downloads) {
        return settingsStandIn();
    }
    auto* form = new GroupedForm;
    QuickDecisionsModel::Services quick;
    quick.main = services.main;
    quick.downloads = services.downloads;
    quick.worker = services.worker;
    quick.openAddress = services.openAddress;
    form->addSection(new QuickDecisionsSection(std::move(quick)));
    return form;
}

}  // namespace tovin
