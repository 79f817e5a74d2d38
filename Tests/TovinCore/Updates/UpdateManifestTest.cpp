#include "TovinCore/Updates/UpdateManifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/LaunchArguments.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

UpdateManifest manifest(std::string version) {
    return UpdateManifest{.version = std::move(version),
                          .url = *Url::parse("https://downloads.example.com/Tovin-1.5.dmg"),
                          .sha256 = "ab12",
                          .size = std::nullopt,
                          .notes = std::nullopt};
}

TEST(UpdateManifestTest, ReadsTheFeed) {
    const auto full = decodeJsonText<UpdateManifest>(
        R"({"version":"1.5","url":"https://downloads.example.com/Tovin-1.5.dmg","sha256":"ab12",
            "size":123456789,"notes":"Faster.","channel":"beta"})");
    UpdateManifest expected = manifest("1.5");
    expected.size = 123456789;
    expected.notes = "Faster.";
    EXPECT_EQ(full, expected);

    const auto minimal = decodeJsonText<UpdateManifest>(
        R"({"version":"1.5","url":"https://downloads.example.com/Tovin-1.5.dmg","sha256":"ab12",
            "size":null})");
    EXPECT_EQ(minimal, manifest("1.5"));
    EXPECT_EQ(
        encodeJsonText(minimal),
        R"({"sha256":"ab12","url":"https://downloads.example.com/Tovin-1.5.dmg","version":"1.5"})");
    EXPECT_EQ(decodeJson<UpdateManifest>(encodeJson(expected)), expected);
}

TEST(UpdateManifestTest, RefusesAFeedWithoutItsRequiredValues) {
    const std::vector<std::pair<std::string, DecodingError::Kind>> cases{
        {R"({"version":"1.5","url":"https://d.example/x.dmg"})", DecodingError::Kind::keyNotFound},
        {R"({"version":"1.5","url":"https://d.example/x.dmg","sha256":null})",
         DecodingError::Kind::valueNotFound},
        {R"({"version":1.5,"url":"https://d.example/x.dmg","sha256":"a"})",
         DecodingError::Kind::typeMismatch},
        {R"({"version":"1.5","url":"not a url","sha256":"a"})", DecodingError::Kind::dataCorrupted},
        {R"({"version":"1.5","url":"https://d.example/x.dmg","sha256":"a","size":"12"})",
         DecodingError::Kind::typeMismatch},
        {R"({"version":"1.5","URL":"https://d.example/x.dmg","sha256":"a"})",
         DecodingError::Kind::keyNotFound},
        {R"(["1.5"])", DecodingError::Kind::typeMismatch},
    };
    for (const auto& [text, kind] : cases) {
        try {
            (void)decodeJsonText<UpdateManifest>(text);
            ADD_FAILURE() << "read " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << text << ": " << error.what();
        }
    }
}

TEST(UpdateManifestTest, IsNewerOnlyForALaterVersion) {
    EXPECT_TRUE(manifest("1.5").isNewer("1.4.9"));
    EXPECT_FALSE(manifest("1.5").isNewer("1.5"));
    EXPECT_FALSE(manifest("1.5").isNewer("1.5.0"));
    EXPECT_FALSE(manifest("1.5").isNewer("1.10"));
    EXPECT_TRUE(manifest("1.10").isNewer("1.9"));
}

TEST(UpdateManifestTest, TheFeedsAddressIsASetting) {
    MemoryUserDefaults none;
    EXPECT_EQ(UpdateManifest::address(none)->string(), UpdateManifest::defaultAddress);

    const char* argv[] = {"Tovin", "-tovin.updates.feed", "http://127.0.0.1:8123/latest.json"};
    MemoryUserDefaults launched(parseLaunchArguments(3, argv));
    EXPECT_EQ(UpdateManifest::address(launched)->string(), "http://127.0.0.1:8123/latest.json");

    MemoryUserDefaults broken;
    broken.set(std::string(UpdateManifest::addressKey), "not a url");
    EXPECT_EQ(UpdateManifest::address(broken), std::nullopt);
}

}  // namespace
}  // namespace tovin
