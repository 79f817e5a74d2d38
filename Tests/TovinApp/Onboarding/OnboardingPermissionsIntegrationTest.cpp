// The two permissions as this desktop has them: a private sound server for the microphone, and a
// private session bus whose accessibility bus is the desktop's own launcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../Shell/PrivateBus.h"
#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "Support/PrivateSoundServer.h"
#include "Support/TempDir.h"
#include "TovinApp/Onboarding/OnboardingModel.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

class OnboardingPermissionsTest : public ::testing::Test {
  protected:
    // The desktop's own probes, run on the test's thread.
    std::unique_ptr<OnboardingModel> make() {
        OnboardingModel::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        services.keys = &keys;
        services.worker = [](std::function<void()> job) { job(); };
        auto model = std::make_unique<OnboardingModel>(std::move(services));
        main->runReady();
        return model;
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    Keychain keychain{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
};

TEST_F(OnboardingPermissionsTest, TheMicrophoneIsThereWhenASoundServerOffersOne) {
    test::TempDir folder;
    ::setenv("PULSE_SERVER", ("unix:" + (folder / "nobody-here").string()).c_str(), 1);
    auto model = make();
    EXPECT_FALSE(model->microphoneGranted());
    model->requestMicrophone();
    main->runReady();
    EXPECT_FALSE(model->microphoneGranted());
    {
        test::PrivateSoundServer sound(folder);
        model->requestMicrophone();
        main->runReady();
        EXPECT_TRUE(model->microphoneGranted());
    }
}

TEST_F(OnboardingPermissionsTest, AllowTurnsTheAccessibilityBusOn) {
    if (std::system("test -x /usr/libexec/at-spi-bus-launcher") != 0) {
        GTEST_SKIP() << "needs at-spi2-core's bus launcher";
    }
    // The launcher keeps the switch in memory, never in the machine's settings.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    auto model = make();
    EXPECT_FALSE(model->accessibilityGranted());
    EXPECT_FALSE(model->askedAccessibility());
    model->requestAccessibility();
    EXPECT_TRUE(model->askedAccessibility());
    main->runReady();
    EXPECT_TRUE(model->accessibilityGranted());
    // Read again without asking: it stays on.
    model->refreshPermissions();
    main->runReady();
    EXPECT_TRUE(model->accessibilityGranted());
}

}  // namespace
}  // namespace tovin
