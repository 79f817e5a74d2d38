#include "TovinCore/Localization/BrowserWords.h"

#include <gtest/gtest.h>

#include "TovinCore/Task/Approval.h"

namespace tovin {
namespace {

// The texts name the browser of this computer: Chromium where only it is installed, asked of the
// source once until another is set, and Chrome without one.
TEST(BrowserWordsTest, TextsNameTheInstalledBrowser) {
    int asked = 0;
    BrowserWords::setSource([&asked] {
        ++asked;
        return std::string("Chromium");
    });
    EXPECT_EQ(BrowserWords::named(Approval::settingsLabel(Approval::Kind::useChrome)),
              "Using a new site in your Chromium");
    EXPECT_EQ(
        BrowserWords::named("Tovin only opens web pages in your Chrome, see chrome://version"),
        "Tovin only opens web pages in your Chromium, see chrome://version");
    EXPECT_EQ(BrowserWords::named("Your Chrome\u2019s tabs on a Chromebook"),
              "Your Chromium\u2019s tabs on a Chromebook");
    EXPECT_EQ(asked, 1);

    BrowserWords::setSource([] { return std::string(); });
    EXPECT_EQ(BrowserWords::named("Opening your Chrome"), "Opening your Chrome");
    BrowserWords::setSource(nullptr);
    EXPECT_EQ(BrowserWords::name(), "Chrome");
}

}  // namespace
}  // namespace tovin
