// Stands in for the Assistant part's own view until it exists (with the choice of who thinks);
// that view's file replaces this one. Until then the part lists the assistants Tovin runs itself.
#include "TovinMac/Assistants/LocalModelsView.h"
#include "TovinMac/Settings/SettingsContents.h"
#include "TovinMac/Settings/SettingsServices.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinUI/Form/GroupedForm.h"

namespace tovin {

QWidget* makeAssistantSettings(const SettingsServices& services) {
    PrototypeStore* store = services.store;
    if (store == nullptr || !services.downloads) {
        return settingsStandIn();
    }
    auto* form = new GroupedForm;
    LocalModelsModel::Services models;
    models.downloads = services.downloads;
    models.get = [store] { return store->settings().assistant.local; };
    models.set = [store](const LocalAssistant& local) {
        TovinSettings settings = store->settings();
        settings.assistant.local = local;
        store->setSettings(std::move(settings));
    };
    models.observeSettings = [store](std::function<void()> observer) {
        return store->observe(PrototypeStore::Field::settings, std::move(observer));
    };
    form->addSection(new LocalModelsView(std::move(models), false));
    return form;
}

}  // namespace tovin
