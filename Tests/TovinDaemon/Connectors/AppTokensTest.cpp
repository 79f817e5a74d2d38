#include "TovinDaemon/Connectors/AppTokens.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

AppTokens signedIn(std::optional<Date> expiresAt = std::nullopt) {
    return AppTokens{.accessToken = "at",
                     .expiresAt = expiresAt,
                     .clientID = "client",
                     .tokenEndpoint = "https://auth.example/token",
                     .resource = "https://app.example/mcp"};
}

TEST(AppTokens, ExpiresSixtySecondsEarly) {
    const Date now(800'000'000);
    EXPECT_FALSE(signedIn().isExpired(now));
    EXPECT_TRUE(signedIn(now.adding(59)).isExpired(now));
    EXPECT_FALSE(signedIn(now.adding(60)).isExpired(now));
    EXPECT_FALSE(signedIn(now.adding(61)).isExpired(now));
    EXPECT_TRUE(signedIn(now.adding(-5)).isExpired(now));
}

TEST(AppTokens, JsonForm) {
    const AppTokens bare = signedIn();
    const Json written = encodeJson(bare);
    EXPECT_FALSE(written.contains("refreshToken"));
    EXPECT_FALSE(written.contains("clientSecret"));
    EXPECT_FALSE(written.contains("expiresAt"));
    EXPECT_EQ(decodeJson<AppTokens>(written), bare);

    AppTokens full = signedIn(Date(789'123'456.25));
    full.refreshToken = "rt";
    full.clientSecret = "secret";
    const Json fullJson = encodeJson(full);
    EXPECT_EQ(fullJson["expiresAt"], 789'123'456.25);
    EXPECT_EQ(decodeJson<AppTokens>(fullJson), full);

    Json nullRefresh = written;
    nullRefresh["refreshToken"] = nullptr;
    nullRefresh["other"] = 1;
    EXPECT_EQ(decodeJson<AppTokens>(nullRefresh), bare);

    Json noResource = written;
    noResource.erase("resource");
    EXPECT_THROW(decodeJson<AppTokens>(noResource), DecodingError);
    Json numberClient = written;
    numberClient["clientID"] = 7;
    EXPECT_THROW(decodeJson<AppTokens>(numberClient), DecodingError);
}

}  // namespace
}  // namespace tovin
