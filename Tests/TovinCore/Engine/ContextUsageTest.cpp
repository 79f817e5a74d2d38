#include "TovinCore/Engine/ContextUsage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Support/CommaDecimalLocale.h"
#include "TovinCore/Engine/EngineLine.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin {
namespace {

// Puts a language in force for one test and English back afterwards.
class InterfaceLanguageGuard {
  public:
    explicit InterfaceLanguageGuard(std::string_view language) { setInterfaceLanguage(language); }
    ~InterfaceLanguageGuard() { setInterfaceLanguage("en"); }
};

// Whatever language the machine running the tests prefers, these tests read English texts.
class ContextUsageTest : public ::testing::Test {
    InterfaceLanguageGuard english_{"en"};
};

const struct {
    std::int64_t tokens;
    const char* text;
} shortCases[] = {
    {-1500, "-1500"},
    {0, "0"},
    {999, "999"},
    {1000, "1K"},
    {1049, "1K"},
    {1050, "1K"},
    {1051, "1.1K"},
    {1150, "1.2K"},
    {1500, "1.5K"},
    {9949, "9.9K"},
    {9950, "10K"},
    {9999, "10K"},
    {10000, "10K"},
    {10499, "10K"},
    {10500, "11K"},
    {123456, "123K"},
    {INT64_MAX, "9223372036854776K"},
};

TEST_F(ContextUsageTest, ShortCountsUseTheLocalesDecimalMark) {
    for (const auto& c : shortCases) {
        EXPECT_EQ(ContextUsage::short_(c.tokens, "en_US"), c.text) << c.tokens;
        std::string comma = c.text;
        std::replace(comma.begin(), comma.end(), '.', ',');
        EXPECT_EQ(ContextUsage::short_(c.tokens, "de_DE"), comma) << c.tokens;
    }
    // A locale with digits of its own writes the whole number in them, not only its mark.
    EXPECT_EQ(ContextUsage::short_(1500, "ar_EG"), "١٫٥K");
    EXPECT_EQ(ContextUsage::short_(2000, "ar_EG"), "٢K");
    EXPECT_EQ(text::decimalSeparator("en_US"), ".");
    EXPECT_EQ(text::decimalSeparator("de_DE"), ",");
    // The test programs run in en_US; a comma locale of the C++ library changes nothing.
    test::CommaDecimalLocale comma;
    EXPECT_EQ(ContextUsage::short_(1500), "1.5K");
    EXPECT_EQ(ContextUsage::tokens(1500), "1.5K tokens");
    EXPECT_EQ(EngineLine::readingShareLine(12345, 40), "Reading 12K tokens \u00B7 40%");
}

TEST_F(ContextUsageTest, TokenTextsGoThroughTheInterfaceLanguage) {
    EXPECT_EQ(ContextUsage::tokens(999), "999 tokens");
    EXPECT_EQ(EngineLine::readingLine(2048), "Reading 2K tokens");
    EXPECT_EQ(EngineLine::readingShareLine(15000, 0), "Reading 15K tokens \u00B7 0%");
    EXPECT_EQ(EngineLine::writingLine(1200), "Writing \u00B7 1.2K tokens");

    InterfaceLanguageGuard italian("it");
    EXPECT_EQ(ContextUsage::tokens(1500), "1.5K token");
    EXPECT_EQ(EngineLine::readingShareLine(15000, 90), "Lettura di 15K token \u00B7 90%");
}

TEST_F(ContextUsageTest, UnitsAndWords) {
    for (auto [characters, tokens] : {std::pair{0, 0}, {1, 1}, {3, 1}, {4, 2}, {3000, 1000}}) {
        EXPECT_EQ(ContextUsage::units(characters), tokens) << characters;
    }
    EXPECT_EQ(ContextUsage::words(4), 3);
    EXPECT_EQ(ContextUsage::words(5), 3);
    EXPECT_EQ(ContextUsage::words(1000), 750);
}

TEST_F(ContextUsageTest, UsedAndFraction) {
    ContextUsage usage{.instructions = 100,
                       .skills = 20,
                       .tools = 300,
                       .apps = 40,
                       .memory = 5,
                       .conversation = 535};
    EXPECT_EQ(usage.used(), 1000);
    const std::int64_t inDisplayOrder[] = {100, 20, 300, 40, 5, 535};
    for (std::size_t i = 0; i < ContextUsage::allParts.size(); ++i) {
        EXPECT_EQ(usage[ContextUsage::allParts[i]], inDisplayOrder[i])
            << caseName(ContextUsage::allParts[i]);
    }
    EXPECT_FALSE(usage.fraction());

    usage.limit = 4000;
    EXPECT_EQ(usage.used(), 1000);  // the limit is not a part
    EXPECT_DOUBLE_EQ(*usage.fraction(), 0.25);
    usage.limit = 500;
    EXPECT_EQ(*usage.fraction(), 1.0);
    usage.limit = 0;
    EXPECT_EQ(*usage.fraction(), 1.0);
}

TEST_F(ContextUsageTest, JsonKeepsLimitOptionalAndEveryPartRequired) {
    const ContextUsage usage{.instructions = 1,
                             .skills = 2,
                             .tools = 3,
                             .apps = 4,
                             .memory = 5,
                             .conversation = 6,
                             .limit = 8192};
    EXPECT_EQ(decodeJson<ContextUsage>(encodeJson(usage)), usage);

    const auto noLimit = decodeJsonText<ContextUsage>(
        R"({"instructions":1,"skills":2,"tools":3,"apps":4,"memory":5,"conversation":6})");
    EXPECT_FALSE(noLimit.limit);
    EXPECT_FALSE(encodeJson(noLimit).contains("limit"));

    EXPECT_THROW(decodeJsonText<ContextUsage>(
                     R"({"instructions":1,"skills":2,"tools":3,"memory":5,"conversation":6})"),
                 DecodingError);
    EXPECT_THROW(
        decodeJsonText<ContextUsage>(
            R"({"instructions":1,"skills":2,"tools":3,"apps":"4","memory":5,"conversation":6})"),
        DecodingError);
}

}  // namespace
}  // namespace tovin
