#include "TovinCore/Localization/TextFormat.h"

#include <gtest/gtest.h>

#include "Support/CommaDecimalLocale.h"

namespace tovin {
namespace {

TEST(TextFormatTest, FillsTheSpecifiersOfInterfaceTexts) {
    const struct {
        std::string format;
        std::string expected;
    } cases[] = {
        {formatText("Reading %@ tokens \u00B7 %d%%", {"12K", 40}), "Reading 12K tokens \u00B7 40%"},
        {formatText("%lld skills", {12LL}), "12 skills"},
        {formatText("Needs %.0f GB free; this Mac has %.0f GB", {7.5, 3.2}),
         "Needs 8 GB free; this Mac has 3 GB"},
        {formatText("Download %.1f GB", {1.25}), "Download 1.2 GB"},
        {formatText("%2$@ then %1$@", {"first", "second"}), "second then first"},
        {formatText("%@ and %@", {"only one"}), "only one and "},
        {formatText("50% off %", {}), "50% off %"},
        {formatText("%d", {"text"}), "text"},
        {formatText("%@", {2.5}), "2.5"},
        {formatText("%f", {1}), "1.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.format, c.expected);
    }
}

TEST(TextFormatTest, NumbersIgnoreTheLocale) {
    test::CommaDecimalLocale comma;
    EXPECT_EQ(formatText("%.1f s, %d", {1234.56, 1234567}), "1234.6 s, 1234567");
}

}  // namespace
}  // namespace tovin
