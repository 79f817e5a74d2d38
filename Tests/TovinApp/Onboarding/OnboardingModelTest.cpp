#include "TovinApp/Onboarding/OnboardingModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using Step = OnboardingModel::Step;

class OnboardingModelTest : public ::testing::Test {
  protected:
    OnboardingModel& make() {
        OnboardingModel::Services services;
        services.main = main;
        services.defaults = defaults;
        services.keys = &keys;
        services.worker = [this](std::function<void()> job) {
            ++jobs;
            job();
        };
        services.onlineBase = [](const AssistantSettings& settings) {
            return settings.onlineBase();
        };
        services.microphone = [this] { return sound; };
        services.accessibility = [this] { return assistive; };
        services.enableAccessibility = [this] {
            ++consents;
            assistive = desktopAllows;
            return assistive;
        };
        model = std::make_unique<OnboardingModel>(std::move(services));
        main->runReady();
        return *model;
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
    Keychain keychain{secrets};
    OnlineAssistantKey keys{keychain};
    bool sound = false;
    bool assistive = false;
    bool desktopAllows = true;
    int consents = 0;
    int jobs = 0;
    std::unique_ptr<OnboardingModel> model;
};

TEST_F(OnboardingModelTest, TheStartingPageComesFromTheStoredStep) {
    const struct {
        std::optional<nlohmann::json> stored;
        Step step;
    } cases[] = {
        {std::nullopt, Step::assistant},
        {0, Step::assistant},
        {1, Step::permissions},
        {3, Step::sample},
        {4, Step::assistant},
        {-1, Step::assistant},
        {"2", Step::chrome},
        {"x", Step::assistant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        defaults = std::make_shared<MemoryUserDefaults>();
        if (c.stored) {
            defaults->set("onboardingStep", *c.stored);
        }
        EXPECT_EQ(make().step(), c.step);
        EXPECT_EQ(defaults->get("onboardingStep"), c.stored);
    }
}

TEST_F(OnboardingModelTest, AKeyIsKnownForTheStoredService) {
    ASSERT_TRUE(keys.save("sk-or", OnlineService::openRouter));
    EXPECT_TRUE(make().hasKey());
    TovinSettings settings;
    settings.assistant.service = OnlineService::openAI;
    TovinSettingsStore::save(settings, *defaults);
    EXPECT_FALSE(make().hasKey());
}

TEST_F(OnboardingModelTest, ABlankKeyOrAnAddressThatMayNotCarryOneSendsNothing) {
    make();
    const int before = jobs;
    model->setKey(" \n\t ");
    model->saveKey(AssistantSettings{});
    EXPECT_FALSE(model->checking());
    EXPECT_FALSE(model->keyProblem());
    EXPECT_EQ(jobs, before);

    for (const std::string address :
         {"http://example.com/v1", "not an address", "", "http://192.168.1.4/v1"}) {
        SCOPED_TRACE(address);
        AssistantSettings custom;
        custom.service = OnlineService::custom;
        custom.customURL = address;
        model->setKeyProblem(std::nullopt);
        model->setKey("sk-test");
        model->saveKey(custom);
        EXPECT_EQ(model->keyProblem(), "Add the server’s address (https://…)");
        EXPECT_FALSE(model->checking());
    }
    EXPECT_EQ(jobs, before);
    EXPECT_EQ(model->step(), Step::assistant);
}

TEST_F(OnboardingModelTest, ThePermissionsAreReadAndAskedFor) {
    sound = true;
    make();
    EXPECT_TRUE(model->microphoneGranted());
    EXPECT_FALSE(model->microphoneMissing());
    EXPECT_FALSE(model->accessibilityGranted());
    EXPECT_FALSE(model->askedAccessibility());

    // The sound server went away; asking reads it again, and says that none was found (there is
    // no prompt to answer here, so "Allow…" would otherwise do nothing a person sees). Reading
    // again keeps saying it; a microphone that answers takes it away.
    sound = false;
    model->requestMicrophone();
    main->runReady();
    EXPECT_FALSE(model->microphoneGranted());
    EXPECT_TRUE(model->microphoneMissing());
    model->refreshPermissions();
    main->runReady();
    EXPECT_TRUE(model->microphoneMissing());
    sound = true;
    model->refreshPermissions();
    main->runReady();
    EXPECT_TRUE(model->microphoneGranted());
    EXPECT_FALSE(model->microphoneMissing());
    sound = false;
    model->refreshPermissions();
    main->runReady();
    // Unplugged later without being asked: nothing is said until the person asks.
    EXPECT_FALSE(model->microphoneMissing());

    // The desktop keeps assistive technologies off: still not allowed, and the reset line shows.
    desktopAllows = false;
    model->requestAccessibility();
    EXPECT_TRUE(model->askedAccessibility());
    main->runReady();
    EXPECT_FALSE(model->accessibilityGranted());
    desktopAllows = true;
    model->resetAccessibility();
    main->runReady();
    EXPECT_EQ(consents, 2);
    EXPECT_TRUE(model->accessibilityGranted());

    // Turned off in the desktop's settings: the next refresh shows it, without asking.
    assistive = false;
    model->refreshPermissions();
    main->runReady();
    EXPECT_FALSE(model->accessibilityGranted());
    EXPECT_EQ(consents, 2);
}

TEST_F(OnboardingModelTest, RefreshesDoNotPileUp) {
    std::vector<std::function<void()>> held;
    OnboardingModel::Services services;
    services.main = main;
    services.defaults = defaults;
    services.keys = &keys;
    services.worker = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    services.microphone = [] { return true; };
    services.accessibility = [] { return true; };
    OnboardingModel slow(std::move(services));
    slow.refreshPermissions();
    slow.refreshPermissions();
    ASSERT_EQ(held.size(), 1U);
    held[0]();
    main->runReady();
    EXPECT_TRUE(slow.microphoneGranted());
    slow.refreshPermissions();
    EXPECT_EQ(held.size(), 2U);
}

}  // namespace
}  // namespace tovin
