#include "TovinPlatform/Pdf/PdfText.h"

#include "Support/Fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace tovin {
namespace {

TEST(PdfTextTest, ReadsEachPageAndRefusesWhatDoesNotOpen) {
    const std::string document = test::fixture("TovinPlatform/Pdf/Fixtures/two-pages.pdf");
    const auto pages = pdf::pageTexts(document);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_NE((*pages)[0].find("Opening page words"), std::string::npos) << (*pages)[0];
    EXPECT_NE((*pages)[1].find("Closing page words"), std::string::npos) << (*pages)[1];

    const std::string joined = pdf::text(document);
    EXPECT_LT(joined.find("Opening page words"), joined.find("Closing page words")) << joined;

    for (const std::string broken : {"%PDF-1.4 broken", ""}) {
        EXPECT_FALSE(pdf::pageTexts(broken).has_value()) << broken;
        EXPECT_EQ(pdf::text(broken), "") << broken;
    }
}

}  // namespace
}  // namespace tovin
