// Connector secrets in the real Secret Service. scripts/test-services.sh starts a keyring of its
// own on a private bus and names it in TOVIN_TEST_SECRET_BUS; without it the test is skipped, so
// it never touches the person's own keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Secrets/SecretServiceStore.h"

// GLib keeps its type registrations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}

namespace tovin {
namespace {

TEST(ConnectorSecretsInTheKeyring, OneItemPerSecretUnderTheConnectorsService) {
    const char* bus = std::getenv("TOVIN_TEST_SECRET_BUS");
    if (bus == nullptr || *bus == '\0') {
        GTEST_SKIP() << "no test keyring (start it with scripts/test-services.sh)";
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    const std::string connector = "check " + Uuid::random().string();
    Keychain keychain(std::make_shared<SecretServiceStore>());

    ConnectorSecrets secrets(keychain);
    EXPECT_EQ(secrets.load(connector, "API_KEY"), std::nullopt);
    ASSERT_TRUE(secrets.save(connector, "API_KEY", "k-1 ü"));
    EXPECT_EQ(keychain.read("Tovin connector " + connector, "API_KEY"), "k-1 ü");

    ConnectorSecrets restarted(keychain);  // a new run reads the keyring
    EXPECT_EQ(restarted.load(connector, "API_KEY"), "k-1 ü");
    restarted.remove(connector, "API_KEY");
    EXPECT_EQ(keychain.read("Tovin connector " + connector, "API_KEY"), std::nullopt);
    EXPECT_EQ(ConnectorSecrets(keychain).load(connector, "API_KEY"), std::nullopt);
}

}  // namespace
}  // namespace tovin
