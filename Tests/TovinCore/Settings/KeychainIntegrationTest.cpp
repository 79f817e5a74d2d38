// Secrets through the real Secret Service. scripts/test-services.sh starts a keyring of its own on
// a private bus and names it in TOVIN_TEST_SECRET_BUS; without it the tests are skipped, so they
// never touch the person's own keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Secrets/SecretServiceStore.h"

// GLib keeps its type registrations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}

namespace tovin {
namespace {

class KeychainIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* bus = std::getenv("TOVIN_TEST_SECRET_BUS");
        if (bus == nullptr || *bus == '\0') {
            GTEST_SKIP() << "no test keyring (start it with scripts/test-services.sh)";
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    }

    // A service of its own for every run, so runs never see each other's items.
    const std::string service_ = "Tovin keychain check " + Uuid::random().string();
};

TEST_F(KeychainIntegrationTest, SavesReadsTestsForAndDeletesASecret) {
    Keychain keychain(std::make_shared<SecretServiceStore>());
    EXPECT_FALSE(keychain.exists(service_, "check"));
    EXPECT_EQ(keychain.read(service_, "check"), std::nullopt);

    const std::string bytes("\x01\x00\xff secret", 10);
    ASSERT_TRUE(keychain.save(bytes, service_, "check")) << keychain.lastProblem();
    EXPECT_EQ(keychain.lastStatus(), 0);
    EXPECT_TRUE(keychain.exists(service_, "check"));
    EXPECT_EQ(keychain.read(service_, "check"), bytes);
    EXPECT_FALSE(keychain.exists(service_, "other"));

    // Saving again replaces the item in one step.
    ASSERT_TRUE(keychain.save("second", service_, "check"));
    EXPECT_EQ(keychain.read(service_, "check"), "second");

    keychain.remove(service_, "check");
    EXPECT_FALSE(keychain.exists(service_, "check"));
    EXPECT_EQ(keychain.read(service_, "check"), std::nullopt);
    keychain.remove(service_, "check");
    EXPECT_EQ(keychain.lastProblem(), "");
}

TEST_F(KeychainIntegrationTest, WebSearchKeysLiveInTheKeyring) {
    Keychain keychain(std::make_shared<SecretServiceStore>());
    ASSERT_TRUE(WebSearchKey::save(" tvly-key\n", WebSearchProvider::tavily, keychain));
    EXPECT_EQ(WebSearchKey::load(WebSearchProvider::tavily, keychain), "tvly-key");
    WebSearchKey::remove(WebSearchProvider::tavily, keychain);
    EXPECT_FALSE(WebSearchKey::exists(WebSearchProvider::tavily, keychain));
}

TEST(KeychainWithoutKeyringTest, AMissingKeyringIsAClearFailure) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovin-test-bus", 1);
    Keychain keychain(std::make_shared<SecretServiceStore>());
    EXPECT_FALSE(keychain.save("x", "Tovin keychain check", "check"));
    EXPECT_NE(keychain.lastStatus(), 0);
    EXPECT_NE(keychain.lastProblem(), "");
    EXPECT_EQ(keychain.read("Tovin keychain check", "check"), std::nullopt);
}

}  // namespace
}  // namespace tovin
