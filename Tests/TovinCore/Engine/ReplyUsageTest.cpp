#include "TovinCore/Engine/ReplyUsage.h"

#include <gtest/gtest.h>

#include "Support/CommaDecimalLocale.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

ReplyUsage usage(std::string assistant, std::int64_t read, std::int64_t wrote, double seconds) {
    ReplyUsage value;
    value.assistant = std::move(assistant);
    value.read = read;
    value.wrote = wrote;
    value.seconds = seconds;
    return value;
}

struct SummaryCase {
    const char* name;
    ReplyUsage usage;
    const char* summary;
};

std::vector<SummaryCase> summaryCases() {
    std::vector<SummaryCase> cases;
    {
        auto u = usage("Local model", 2048, 120, 4.8);
        u.reused = 1024;
        u.readSeconds = 0.8;
        u.loadSeconds = 1.0;
        cases.push_back({"every part", u,
                         "Local model \u00B7 read 2048 (1024 already read) in 0.8 s \u00B7 wrote "
                         "120 at 40/s \u00B7 got ready in 1.0 s \u00B7 4.8 s"});
    }
    cases.push_back({"empty name", usage("", 10, 5, 1.0),
                     "Assistant \u00B7 read 10 \u00B7 wrote 5 at 5/s \u00B7 1.0 s"});
    {
        auto u = usage("A", 10, 0, 2.0);
        u.reused = 0;
        cases.push_back(
            {"nothing reused, nothing written", u, "A \u00B7 read 10 \u00B7 wrote 0 \u00B7 2.0 s"});
    }
    {
        auto u = usage("A", 10, 0, 2.0);
        u.reused = 1;
        cases.push_back(
            {"one reused", u, "A \u00B7 read 10 (1 already read) \u00B7 wrote 0 \u00B7 2.0 s"});
    }
    {
        auto u = usage("A", 1, 3, 1.0);
        u.loadSeconds = 0.05;
        cases.push_back(
            {"loading at the threshold", u, "A \u00B7 read 1 \u00B7 wrote 3 at 3/s \u00B7 1.0 s"});
    }
    {
        auto u = usage("A", 1, 3, 1.06);
        u.loadSeconds = 0.06;
        cases.push_back(
            {"loading just over it", u,
             "A \u00B7 read 1 \u00B7 wrote 3 at 3/s \u00B7 got ready in 0.1 s \u00B7 1.1 s"});
    }
    {
        auto u = usage("A", 1, 50, 3.0);
        u.readSeconds = 1.0;
        u.loadSeconds = 2.0;
        cases.push_back(
            {"reading and loading use up the time", u,
             "A \u00B7 read 1 in 1.0 s \u00B7 wrote 50 \u00B7 got ready in 2.0 s \u00B7 3.0 s"});
    }
    {
        auto u = usage("A", 1, 1, 0.5);
        u.cost = 0.0;
        cases.push_back(
            {"free reply", u, "A \u00B7 read 1 \u00B7 wrote 1 at 2/s \u00B7 0.5 s \u00B7 $0.0000"});
    }
    {
        auto u = usage("Online", 1234567, 2500, 12.25);
        u.cost = 0.012345;
        cases.push_back(
            {"large counts, no grouping", u,
             "Online \u00B7 read 1234567 \u00B7 wrote 2500 at 204/s \u00B7 12.2 s \u00B7 $0.0123"});
    }
    return cases;
}

TEST(ReplyUsageTest, SummaryReadsTheSameInEveryLocale) {
    for (const auto& c : summaryCases()) {
        EXPECT_EQ(c.usage.summary(), c.summary) << c.name;
    }
    test::CommaDecimalLocale comma;
    for (const auto& c : summaryCases()) {
        EXPECT_EQ(c.usage.summary(), c.summary) << c.name << " (comma locale)";
    }
}

TEST(ReplyUsageTest, WriteSpeedCountsOnlyTheWritingTime) {
    auto u = usage("A", 0, 120, 4.0);
    u.readSeconds = 1.0;
    u.loadSeconds = 1.0;
    ASSERT_TRUE(u.writeSpeed());
    EXPECT_DOUBLE_EQ(*u.writeSpeed(), 60.0);

    u.loadSeconds = 5.0;  // more than the whole reply took
    EXPECT_FALSE(u.writeSpeed());
    EXPECT_FALSE(usage("A", 0, -1, 4.0).writeSpeed());
}

TEST(ReplyUsageTest, JsonRoundTripsWithOptionalKeysOnlyWhenSet) {
    auto full = usage("Local model", 2048, 120, 4.8);
    full.onThisComputer = true;
    full.readSeconds = 0.8;
    full.loadSeconds = 1.0;
    full.reused = 1024;
    full.cost = 0.5;
    EXPECT_EQ(decodeJson<ReplyUsage>(encodeJson(full)), full);

    const auto bare = usage("", 1, 2, 3.5);
    const Json json = encodeJson(bare);
    EXPECT_EQ(json, Json::parse(
                        R"({"assistant":"","onThisMac":false,"read":1,"wrote":2,"seconds":3.5})"));
    EXPECT_EQ(decodeJson<ReplyUsage>(json), bare);
}

TEST(ReplyUsageTest, DecodingRequiresTheAlwaysPresentKeys) {
    const auto withoutCost = decodeJsonText<ReplyUsage>(
        R"({"assistant":"A","onThisMac":true,"read":1,"wrote":2,"seconds":3})");
    EXPECT_FALSE(withoutCost.cost);
    EXPECT_EQ(withoutCost.seconds, 3.0);

    try {
        decodeJsonText<ReplyUsage>(R"({"assistant":"A","onThisMac":true,"read":1,"wrote":2})");
        FAIL() << "decoded without seconds";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.path(), "seconds");
    }
    EXPECT_THROW(decodeJsonText<ReplyUsage>(
                     R"({"assistant":"A","onThisMac":true,"read":1.5,"wrote":2,"seconds":3})"),
                 DecodingError);
    EXPECT_THROW(
        decodeJsonText<ReplyUsage>(
            R"({"assistant":"A","onThisMac":true,"read":1,"wrote":2,"seconds":3,"cost":"1"})"),
        DecodingError);
}

// Records keep the place under "onThisMac"; a few builds wrote "onThisComputer", and what they
// stored reads as well. Neither key at all is still a missing key, named as records name it.
TEST(ReplyUsageTest, ThePlaceReadsUnderEitherName) {
    struct Case {
        const char* json;
        bool onThisComputer;
    };
    for (const Case& c : {
             Case{R"({"assistant":"A","onThisMac":true,"read":1,"wrote":2,"seconds":3})", true},
             Case{R"({"assistant":"A","onThisComputer":true,"read":1,"wrote":2,"seconds":3})",
                  true},
             Case{R"({"assistant":"A","onThisMac":false,"onThisComputer":true,"read":1,"wrote":2,)"
                  R"("seconds":3})",
                  false},
         }) {
        EXPECT_EQ(decodeJsonText<ReplyUsage>(c.json).onThisComputer, c.onThisComputer) << c.json;
    }
    try {
        decodeJsonText<ReplyUsage>(R"({"assistant":"A","read":1,"wrote":2,"seconds":3})");
        FAIL() << "decoded without a place";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.path(), "onThisMac");
    }
}

}  // namespace
}  // namespace tovin
