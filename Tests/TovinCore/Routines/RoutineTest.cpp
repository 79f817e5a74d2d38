#include "TovinCore/Routines/Routine.h"

#include <gtest/gtest.h>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kId = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(RoutineTest, RoundTripsThroughJson) {
    const Routine routine(kId, "Sum up my unread mail", Schedule::weekly, Date(760'000'000.25));

    const Json json = encodeJson(routine);
    EXPECT_EQ(json, parseJson(R"({"id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
                                   "request": "Sum up my unread mail",
                                   "schedule": "weekly", "nextRun": 760000000.25})"));
    EXPECT_EQ(decodeJson<Routine>(json), routine);
}

TEST(RoutineTest, ReadingFailsForAnyBrokenKey) {
    const Json good = parseJson(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e",
                                    "request": "Water the plants", "schedule": "daily",
                                    "nextRun": 760000000})");
    EXPECT_EQ(decodeJson<Routine>(good).id(), kId);

    for (const char* key : {"id", "request", "schedule", "nextRun"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(decodeJson<Routine>(missing), DecodingError) << "without " << key;
        Json null = good;
        null[key] = nullptr;
        EXPECT_THROW(decodeJson<Routine>(null), DecodingError) << key << " null";
    }
    const std::pair<const char*, Json> wrong[] = {
        {"schedule", "Daily"},       {"schedule", "yearly"}, {"nextRun", "760000000"},
        {"id", "not-an-identifier"}, {"request", 12},
    };
    for (const auto& [key, value] : wrong) {
        Json broken = good;
        broken[key] = value;
        EXPECT_THROW(decodeJson<Routine>(broken), DecodingError) << key << " = " << value;
    }
}

TEST(RoutineTest, SchedulesInOrderWithLabelsInTheInterfaceLanguage) {
    EXPECT_EQ(allCases<Schedule>(),
              (std::array{Schedule::daily, Schedule::weekly, Schedule::monthly}));
    EXPECT_EQ(caseNamed<Schedule>("monthly"), Schedule::monthly);
    EXPECT_EQ(caseNamed<Schedule>("Monthly"), std::nullopt);

    const std::string before(interfaceLanguage());
    setInterfaceLanguage("en");
    EXPECT_EQ(label(Schedule::daily), "Every day");
    EXPECT_EQ(label(Schedule::weekly), "Every week");
    EXPECT_EQ(label(Schedule::monthly), "Every month");
    setInterfaceLanguage("it");
    EXPECT_EQ(label(Schedule::weekly), "Ogni settimana");
    setInterfaceLanguage(before);
}

}  // namespace
}  // namespace tovin
