#include <gtest/gtest.h>

#include <set>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {
namespace {

TEST(UuidTest, ParsesEitherCaseAndWritesUpperCase) {
    const auto id = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(id->string()), id);
    for (const char* bad :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb469fa16570867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-70867728950}"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    EXPECT_TRUE(Uuid::zero().isZero());
    EXPECT_EQ(Uuid::zero().string(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.string()[14], '4');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(DateTest, Iso8601) {
    EXPECT_EQ(Date(0).iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date(700000000.75).iso8601(), "2023-03-08T20:26:40Z");
    EXPECT_EQ(Date(-1.5).iso8601(), "2000-12-31T23:59:58Z");
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases{
        {"2023-03-08T20:26:40Z", 700000000},     {"2023-03-08T22:26:40+02:00", 700000000},
        {"2023-03-08T19:26:40-0100", 700000000}, {"2023-03-08T20:26:40.5Z", std::nullopt},
        {"2023-02-30T00:00:00Z", std::nullopt},  {"2023-03-07 20:26:40Z", std::nullopt},
        {"2023-03-08T20:26:40", std::nullopt},   {"2023-03-08T20:26:40Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = Date::parseIso8601(c.text);
        EXPECT_EQ(date ? std::optional<double>(date->secondsSinceReference()) : std::nullopt,
                  c.seconds)
            << c.text;
    }
    EXPECT_EQ(Date::parseIso8601("2023-03-08T20:26:40.5Z", true)->secondsSinceReference(),
              700000000.5);
}

TEST(UrlTest, ParsesPartsAndRejectsInvalidText) {
    const auto url = Url::parse("HTTPS://user@Example.com:8443/a%20b/c?x=1&y=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a%20b/c");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->lastPathComponent(), "c");

    const auto v6 = Url::parse("http://[::1]:8080/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->port(), 8080);
    EXPECT_TRUE(Url::parse("mailto:ana@example.com"));

    for (const char* bad : {"", "not a url", "http://a b", "http://x/%zz", "http://x:99999/",
                            "https://ex\xc3\xa9.com"}) {
        EXPECT_FALSE(Url::parse(bad)) << bad;
    }
    EXPECT_EQ(Url::parseLenient("https://example.com/a b")->string(), "https://example.com/a%20b");
}

TEST(UrlTest, FileUrlsRoundTripTheirPath) {
    for (const char* path :
         {"/tmp/report.pdf", "/home/ana/My Files/50% done?#1.txt", "/tmp/caf\xc3\xa9"}) {
        const Url url = Url::fromFilePath(path);
        EXPECT_TRUE(url.isFile());
        EXPECT_EQ(url.string().rfind("file:///", 0), 0u);
        EXPECT_EQ(url.filePath(), path);
        EXPECT_EQ(Url::parse(url.string()), url);
    }
    EXPECT_EQ(Url::fromFilePath("/tmp/a b").string(), "file:///tmp/a%20b");
}

}  // namespace
}  // namespace tovin
