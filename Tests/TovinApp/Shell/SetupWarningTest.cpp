#include <gtest/gtest.h>

#include <QLabel>

#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Assistant/AssistantPickerModel.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(SetupWarningTest, TovinsOwnEngineWithoutItsModelShowsTheWarningOnTheHomePage) {
    testing::qtTestApp();
    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    ASSERT_FALSE(LocalModels::defaults().empty());
    const LocalModel model = LocalModels::defaults().front();
    TovinSettings settings = store.settings();
    settings.assistant.provider = AssistantSettings::Provider::local;
    settings.assistant.local =
        LocalAssistant::make(LocalAssistant::App::tovin, std::nullopt, model.id);
    store.setSettings(settings);

    HomeDraft draft;
    HomePage home(store, draft);
    // As the app connects it.
    home.setSetupProblem([&store] { return AssistantPickerModel::setupProblem(store); });
    EXPECT_FALSE(home.warning()->isHidden());
    QString shown;
    for (const QLabel* label : home.warning()->findChildren<QLabel*>()) {
        shown += label->text();
    }
    EXPECT_TRUE(shown.contains(QString::fromStdString("Download " + model.name)))
        << shown.toStdString();

    // Another app's server needs no download: the warning goes as the settings change.
    settings.assistant.local = LocalAssistant::make(LocalAssistant::App::ollama);
    store.setSettings(settings);
    EXPECT_TRUE(home.warning()->isHidden());
}

TEST(SetupWarningTest, ScriptedRepliesNeedNoAssistantAndTheChipNamesThem) {
    testing::qtTestApp();
    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    // Tovin's own engine without its model: a person's launch is warned.
    TovinSettings settings = store.settings();
    settings.assistant.provider = AssistantSettings::Provider::local;
    settings.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, std::nullopt,
                                                    LocalModels::defaults().front().id);
    store.setSettings(settings);
    Keychain keychain{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
    for (const bool scripted : {false, true}) {
        store.setScripted(scripted);
        HomeDraft draft;
        HomePage home(store, draft);
        home.setSetupProblem([&store] { return AssistantPickerModel::setupProblem(store); });
        EXPECT_EQ(home.warning()->isHidden(), scripted);
        const AssistantPickerModel picker(AssistantPickerModel::standard(store, nullptr, keys));
        EXPECT_EQ(picker.label() == "Scripted replies", scripted) << picker.label();
    }
}

}  // namespace
}  // namespace tovin
